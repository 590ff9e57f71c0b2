# A package of another platform is refused when the game's project is configured, in
# one message that names both platforms: the find_package/ project, configured against
# a package built for another platform, must fail there and say so.
# Usage: cmake -DSOURCE=... -DBINARY=... -DPACKAGE_DIR=... -DGENERATOR=...
#   -DBUILT_FOR="Windows x86_64" -DWANTED="Linux x86_64"
#   [-DMAKE_PROGRAM=...] [-DTOOLCHAIN=...] [-DCXX_COMPILER=...] -P refused.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/HushScriptTools.cmake)
hush_require(SOURCE BINARY PACKAGE_DIR GENERATOR BUILT_FOR WANTED)

# hush_DIR names the package itself, as a cross build does: the refusal must come from
# the package, not from a search that did not look there.
set(configure ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}"
    "-Dhush_DIR=${PACKAGE_DIR}" "-DCMAKE_PREFIX_PATH=${PACKAGE_DIR}/../../..")
foreach(setting MAKE_PROGRAM=CMAKE_MAKE_PROGRAM TOOLCHAIN=CMAKE_TOOLCHAIN_FILE
                CXX_COMPILER=CMAKE_CXX_COMPILER)
  string(REPLACE "=" ";" setting "${setting}")
  list(GET setting 0 given)
  list(GET setting 1 cache)
  if(NOT "${${given}}" STREQUAL "")
    list(APPEND configure "-D${cache}=${${given}}")
  endif()
endforeach()

file(REMOVE_RECURSE "${BINARY}")
execute_process(COMMAND ${configure} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "A project for ${WANTED} accepted the package built for ${BUILT_FOR}:\n${output}")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
set(expected "built for ${BUILT_FOR}: refused by this project for ${WANTED}")
string(FIND "${flat}" "${expected}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "The configure step failed without saying '${expected}':\n${output}")
endif()
