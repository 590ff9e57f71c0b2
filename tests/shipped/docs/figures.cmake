# The library's sizes that README.md and docs/release.md give, checked against the files
# this build made: each page states each size to two figures (1 KB = 1,000 bytes), and
# each must lie within TOLERANCE percent of the file.
#
# Why 5 percent: the library's size moves by 1 to 2 percent from one merge to the next
# as its code changes (the history of release.md's table), and by up to a few percent
# while several changes land at once; a page must not fail for that. What makes a
# figure stale is a change in how the library is built, which moves it by 10 percent or
# more: the Windows build's move from MinGW GCC to clang took hush.dll in the build tree
# from 810 KB to 1,036 KB, and stripping the release takes it to a fifth. Two figures
# are as precise as 5 percent allows, so a page claims no more than the test holds.
#
# Usage: cmake -DDOCS=README.md;docs/release.md -DNAME=hush.dll|libhush.so
#   -DCOLUMN=build|release -DFILE=<the library> [-DTOLERANCE=5] -P figures.cmake
# COLUMN says which of the two sizes FILE is: the library of a RelWithDebInfo build
# tree (its debug information in it), or the one a release package ships.
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
hush_require(DOCS NAME COLUMN FILE)
if(NOT DEFINED TOLERANCE)
  set(TOLERANCE 5)
endif()

file(SIZE "${FILE}" size)
string(REPLACE "." "\\." name "${NAME}")
set(figure "([0-9][0-9.,]*) (KB|MB)")
foreach(doc IN LISTS DOCS)
  file(READ "${doc}" text)
  # README: "hush.dll 1.0 MB → 210 KB"; release.md's table: "| `hush.dll` | 1.0 MB | 210 KB |".
  if(text MATCHES "${name} ${figure} → ${figure}")
  elseif(text MATCHES "\\| `${name}[^`]*` \\| ${figure} \\| ${figure} \\|")
  else()
    message(FATAL_ERROR "${doc} gives no sizes of ${NAME} in a form this test reads")
  endif()
  if(COLUMN STREQUAL "build")
    set(number "${CMAKE_MATCH_1}")
    set(unit "${CMAKE_MATCH_2}")
  else()
    set(number "${CMAKE_MATCH_3}")
    set(unit "${CMAKE_MATCH_4}")
  endif()
  string(REPLACE "," "" number "${number}")
  # Two significant figures, so that the page claims what the tolerance holds.
  string(REPLACE "." "" digits "${number}")
  string(REGEX REPLACE "^0+|0+$" "" digits "${digits}")
  string(LENGTH "${digits}" significant)
  if(significant GREATER 2)
    message(FATAL_ERROR "${doc} gives ${NAME} as ${number} ${unit}: more figures than the "
                        "${TOLERANCE} percent this test holds it to (give two)")
  endif()
  if(unit STREQUAL "MB")
    set(scale 1000000)
  else()
    set(scale 1000)
  endif()
  # math() has integers alone: the figure in thousandths of its unit.
  if(number MATCHES "^([0-9]+)\\.([0-9]+)$")
    set(whole "${CMAKE_MATCH_1}")
    string(SUBSTRING "${CMAKE_MATCH_2}000" 0 3 fraction)
  else()
    set(whole "${number}")
    set(fraction 000)
  endif()
  string(REGEX REPLACE "^0+([0-9])" "\\1" fraction "${fraction}")
  math(EXPR stated "(${whole} * 1000 + ${fraction}) * ${scale} / 1000")
  math(EXPR off "(${stated} - ${size}) * 1000 / ${size}")
  if(off LESS 0)
    math(EXPR off "-${off}")
  endif()
  math(EXPR limit "${TOLERANCE} * 10")
  if(off GREATER limit)
    math(EXPR percent "${off} / 10")
    message(FATAL_ERROR "${doc} gives ${NAME} (${COLUMN}) as ${number} ${unit}, but ${FILE} has "
                        "${size} bytes: ${percent} percent off, more than ${TOLERANCE}. Write "
                        "the size it has now, to two figures.")
  endif()
  message(STATUS "${doc}: ${NAME} (${COLUMN}) ${number} ${unit}, the file ${size} bytes")
endforeach()
