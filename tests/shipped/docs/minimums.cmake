# The oldest CMake each page names, against the projects that use exactly that version
# in this build's tests: hush's own CMakeLists.txt (the source tree, add_subdirectory
# included), the find_package consumer (the installed package) and the game made of
# windows.md's lines (consumer/windows_md.cmake).
# Usage: cmake -DSOURCE_DIR=... -P minimums.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
hush_require(SOURCE_DIR)

# hush_minimum(<file> <out>): the version of the file's first cmake_minimum_required.
function(hush_minimum file out)
  file(READ "${SOURCE_DIR}/${file}" text)
  if(NOT text MATCHES "cmake_minimum_required\\(VERSION ([0-9.]+)\\)")
    message(FATAL_ERROR "${file} has no cmake_minimum_required")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
hush_minimum(CMakeLists.txt sources)
hush_minimum(tests/shipped/consumer/find_package/CMakeLists.txt package)
hush_minimum(tests/shipped/consumer/windows_md.cmake windows_md)

# Each page, and the sentence in it that must name the version.
set(claims
  "README.md|CMake ${sources} or newer for hush's source tree"
  "README.md|needs CMake ${package}"
  "README.md|docs/windows.md#linking-the-import-library) need ${windows_md}"
  "docs/api.md|CMake ${sources} or newer builds the source tree"
  "docs/api.md|needs CMake ${package}"
  "docs/windows.md|These lines need CMake ${windows_md} or newer"
  "docs/windows.md|the package itself\nneeds ${package}")
foreach(claim IN LISTS claims)
  string(REPLACE "|" ";" claim "${claim}")
  list(GET claim 0 page)
  list(GET claim 1 sentence)
  file(READ "${SOURCE_DIR}/${page}" text)
  string(REGEX REPLACE "[ \n]+" " " text "${text}")
  string(REGEX REPLACE "[ \n]+" " " sentence "${sentence}")
  string(FIND "${text}" "${sentence}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${page} does not say '${sentence}' (the sources need ${sources}, "
                        "the package ${package}, windows.md's lines ${windows_md})")
  endif()
endforeach()
