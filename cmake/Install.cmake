# Where the programs find their defaults, and what an install holds.
#
# A program finds the defaults a new data directory is seeded from at a fixed
# place relative to its own folder (bin/../share/rugolens in an install), so an
# installed copy needs nothing from the source or the build tree and may be
# moved. A program built here gets the same layout: after every build its
# defaults are copied to <its folder>/<that relative path>.
#
#   rugolens_program(<target>)   stage the defaults beside <target>; install it

include(GNUInstallDirs)
set(RUGOLENS_DEFAULTS_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/rugolens)
file(RELATIVE_PATH RUGOLENS_DEFAULTS_RELATIVE /${CMAKE_INSTALL_BINDIR} /${RUGOLENS_DEFAULTS_INSTALL_DIR})
set(RUGOLENS_DEFAULTS_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../data)

install(DIRECTORY ${RUGOLENS_DEFAULTS_SOURCE}/ DESTINATION ${RUGOLENS_DEFAULTS_INSTALL_DIR})
# Installed programs find the project's shared libraries (the PDF engine and
# the printer's libraries) in the prefix's own library folder.
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

function(rugolens_program target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${RUGOLENS_DEFAULTS_SOURCE}
            $<TARGET_FILE_DIR:${target}>/${RUGOLENS_DEFAULTS_RELATIVE}
    VERBATIM)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
