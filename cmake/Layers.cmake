# The folder ladder. Every source folder has a level; a file may include
#   - its own folder,
#   - a folder of a lower level,
#   - a folder of its own level, as long as those includes form no circle.
# A folder with names after its level includes only those (and itself).
# An #include "folder/..." line is what counts; the check reads every .h, .hpp,
# .c, .cc and .cpp file under the folders of the table.
#
# Configuring runs the check (an error stops the configuration), and the test
# FolderLadder runs it again on the sources as they are then:
#   cmake -DRUGOLENS_SOURCE_DIR=<source folder> -P cmake/Layers.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

set(RUGOLENS_LAYERS
    # 1 base utilities: encodings, INI, the data directory, dates, safe file
    #   writes, the serial-port interface and its termios implementation
    "platform   1"
    # 2 the measurement record, filters, curves, Rk
    "analysis   2"
    # 3 file formats, the instrument link; the PDF engine on the base alone
    "files      3"
    "instrument 3"
    "pdfengine  3  platform"
    # 4 the database, the charts, the report designer, the virtual printer, the
    #   tester simulator
    "database   4"
    "charts     4"
    "printer    4"
    "report     4"
    "simulator  4"
    # 5 the programs
    "app        5"
    "tools      5"
    # 6 what checks and measures them
    "tests      6"
    "bench      6"
)

# Fails (FATAL_ERROR) with every include that breaks the ladder.
function(rugolens_check_layers source_dir)
  set(folders "")
  foreach(row IN LISTS RUGOLENS_LAYERS)
    string(REGEX REPLACE "[ \t]+" ";" fields "${row}")
    list(POP_FRONT fields folder level)
    list(APPEND folders ${folder})
    set(level_${folder} ${level})
    set(only_${folder} ${fields})
    set(restricted_${folder} FALSE)
    if(fields)
      set(restricted_${folder} TRUE)
    endif()
  endforeach()

  set(problems "")
  # A folder of sources the table does not place (build trees, also one being
  # configured for the first time, excepted).
  file(GLOB entries RELATIVE ${source_dir} ${source_dir}/*)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${source_dir}/${entry} AND NOT entry MATCHES "^\\." AND NOT entry IN_LIST folders
       AND NOT EXISTS ${source_dir}/${entry}/CMakeCache.txt AND NOT EXISTS ${source_dir}/${entry}/CMakeFiles)
      file(GLOB_RECURSE stray ${source_dir}/${entry}/*.h ${source_dir}/${entry}/*.hpp ${source_dir}/${entry}/*.c
           ${source_dir}/${entry}/*.cc ${source_dir}/${entry}/*.cpp)
      if(stray)
        string(APPEND problems "  ${entry}/ holds sources but has no level in cmake/Layers.cmake\n")
      endif()
    endif()
  endforeach()

  set(same_level_edges "")
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${source_dir}/${folder})
      continue()
    endif()
    file(GLOB_RECURSE sources RELATIVE ${source_dir} ${source_dir}/${folder}/*.h ${source_dir}/${folder}/*.hpp
         ${source_dir}/${folder}/*.c ${source_dir}/${folder}/*.cc ${source_dir}/${folder}/*.cpp)
    list(SORT sources)
    foreach(source IN LISTS sources)
      file(STRINGS ${source_dir}/${source} lines ENCODING UTF-8 REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
      foreach(line IN LISTS lines)
        string(REGEX MATCH "\"([^\"/]+)/[^\"]*\"" included "${line}")
        set(to ${CMAKE_MATCH_1})
        if(to STREQUAL folder OR NOT to IN_LIST folders)
          continue()
        endif()
        set(where "${source}: #include ${included}")
        if(restricted_${folder} AND NOT to IN_LIST only_${folder})
          string(APPEND problems "  ${where}: ${folder}/ includes only ${only_${folder}}\n")
        elseif(level_${to} GREATER level_${folder})
          string(APPEND problems
                 "  ${where}: ${folder}/ (level ${level_${folder}}) includes ${to}/ (level ${level_${to}})\n")
        elseif(level_${to} EQUAL level_${folder})
          if(NOT "${folder}>${to}" IN_LIST same_level_edges)
            list(APPEND same_level_edges "${folder}>${to}")
            set(first_${folder}_${to} "${where}")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()

  # Includes beside: take away, again and again, a folder that includes no
  # other remaining one; what cannot be taken away lies on a circle.
  set(edges ${same_level_edges})
  set(nodes "")
  foreach(edge IN LISTS edges)
    string(REPLACE ">" ";" pair "${edge}")
    list(APPEND nodes ${pair})
  endforeach()
  list(REMOVE_DUPLICATES nodes)
  set(progress TRUE)
  while(nodes AND progress)
    set(progress FALSE)
    foreach(node IN LISTS nodes)
      set(outgoing FALSE)
      foreach(edge IN LISTS edges)
        if(edge MATCHES "^${node}>")
          set(outgoing TRUE)
        endif()
      endforeach()
      if(NOT outgoing)
        list(REMOVE_ITEM nodes ${node})
        list(FILTER edges EXCLUDE REGEX ">${node}$")
        set(progress TRUE)
      endif()
    endforeach()
  endwhile()
  foreach(edge IN LISTS edges)
    string(REPLACE ">" ";" pair "${edge}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(APPEND problems "  ${first_${from}_${to}}: ${from}/ and ${to}/ (level ${level_${from}}) "
                           "include each other in a circle\n")
  endforeach()

  if(problems)
    message(FATAL_ERROR "The folder ladder is broken (levels in cmake/Layers.cmake):\n${problems}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT RUGOLENS_SOURCE_DIR)
    get_filename_component(RUGOLENS_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
  endif()
  rugolens_check_layers(${RUGOLENS_SOURCE_DIR})
  message(STATUS "The folder ladder holds")
endif()
