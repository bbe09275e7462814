# Fuzz targets for the parsers of outside bytes.
#
#   rugolens_add_fuzz_target(<name> <source> [<library>...])
#
# <source> defines LLVMFuzzerTestOneInput; its seed corpus lives in
# corpus/<name>/ beside the CMakeLists.txt that calls the function.
#
# Every build gets <name>_corpus, the source linked with a small driver that
# feeds each seed through the entry function, registered as a test, so the
# seeds keep running with the ordinary suite. With RUGOLENS_FUZZ=ON (clang
# only) the build also gets the libFuzzer executable fuzz/<name> and the file
# fuzz/<name>.seeds naming its seed directory; scripts/fuzz.sh runs them all.

set(RUGOLENS_FUZZ_DRIVER ${CMAKE_CURRENT_LIST_DIR}/../tests/fuzz/CorpusDriver.cpp)

if(RUGOLENS_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "RUGOLENS_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  # Everything is instrumented for coverage and checked by the sanitizers; only
  # the fuzz executables link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(rugolens_fuzz_all)
endif()

function(rugolens_add_fuzz_target name source)
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})

  add_executable(${name}_corpus ${source} ${RUGOLENS_FUZZ_DRIVER})
  target_link_libraries(${name}_corpus PRIVATE ${ARGN})
  if(BUILD_TESTING)
    add_test(NAME ${name}_corpus COMMAND ${name}_corpus ${seeds})
  endif()

  if(RUGOLENS_FUZZ)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${ARGN})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.seeds "${seeds}\n")
    add_dependencies(rugolens_fuzz_all ${name} ${name}_corpus)
  endif()
endfunction()
