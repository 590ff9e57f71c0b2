# Configures, builds and runs a consumer project: find_package/ against the staging
# prefix, add_subdirectory/ with hush's sources, or the game windows_md.cmake writes.
# Usage: cmake -DSOURCE=... -DBINARY=... -DGENERATOR=... -DPROGRAMS=a;b [-DVERSION=...]
#   [-DSTAGE=... -DPACKAGE_DIR=...] [-DHUSH_SOURCE_DIR=...]
#   [-DMAKE_PROGRAM=...] [-DTOOLCHAIN=...] [-DCXX_COMPILER=...] [-DBUILD_TYPE=...]
#   [-DDEAD_STACK_CHECK=ON] [-DGAME_LINES=<file>] [-DEMULATOR=a;b]
#   [-DBUILT_FOR="Windows x86_64" -DWANTED="Linux x86_64"] -P project.cmake
# With BUILT_FOR, the package is one of another platform: the configure step must fail,
# in one message that names both platforms, and nothing is built.
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
hush_require(SOURCE BINARY GENERATOR PROGRAMS)

set(configure ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}")
# Each setting given becomes the consumer's cache variable of the same meaning.
foreach(setting
    VERSION=HUSH_EXPECTED_VERSION STAGE=CMAKE_PREFIX_PATH HUSH_SOURCE_DIR=HUSH_SOURCE_DIR
    MAKE_PROGRAM=CMAKE_MAKE_PROGRAM TOOLCHAIN=CMAKE_TOOLCHAIN_FILE
    CXX_COMPILER=CMAKE_CXX_COMPILER BUILD_TYPE=CMAKE_BUILD_TYPE
    DEAD_STACK_CHECK=HUSH_CHECK_DEAD_STACK GAME_LINES=HUSH_GAME_LINES)
  string(REPLACE "=" ";" setting "${setting}")
  list(GET setting 0 given)
  list(GET setting 1 cache)
  if(NOT "${${given}}" STREQUAL "")
    list(APPEND configure "-D${cache}=${${given}}")
  endif()
endforeach()
if(TOOLCHAIN AND PACKAGE_DIR)
  # A cross toolchain that finds packages only under its own root
  # (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY) never looks in CMAKE_PREFIX_PATH: a cross
  # build names the package's directory itself.
  list(APPEND configure "-Dhush_DIR=${PACKAGE_DIR}")
endif()

if(HUSH_SOURCE_DIR)
  list(APPEND configure -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
endif()

file(REMOVE_RECURSE "${BINARY}")
if(DEFINED BUILT_FOR)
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
  return()
endif()
execute_process(COMMAND ${configure} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY}" COMMAND_ERROR_IS_FATAL ANY)

# A game that builds hush's sources gets hush's warnings as warnings, never as errors:
# a newer compiler's new warning must not stop the game's build.
if(HUSH_SOURCE_DIR)
  file(READ "${BINARY}/compile_commands.json" commands)
  string(JSON count LENGTH "${commands}")
  set(hush_sources 0)
  set(hush_library_sources "${HUSH_SOURCE_DIR}/src")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON file GET "${commands}" ${i} file)
    string(JSON command GET "${commands}" ${i} command)
    cmake_path(IS_PREFIX hush_library_sources "${file}" NORMALIZE of_hush)
    if(NOT of_hush)
      continue()
    endif()
    math(EXPR hush_sources "${hush_sources} + 1")
    if(command MATCHES "(^| )-Werror|(^| )-pedantic-errors")
      message(FATAL_ERROR "hush's ${file} is compiled with warnings as errors in the game's build:\n${command}")
    endif()
    if(NOT command MATCHES " -Wall ")
      message(FATAL_ERROR "hush's ${file} is compiled without its warnings in the game's build:\n${command}")
    endif()
  endforeach()
  if(hush_sources EQUAL 0)
    message(FATAL_ERROR "No source of hush in ${BINARY}/compile_commands.json")
  endif()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../../binds_now.cmake)
foreach(program IN LISTS PROGRAMS)
  if(NOT TOOLCHAIN)
    hush_check_binds_now("${BINARY}/${program}")
  endif()
  execute_process(COMMAND ${EMULATOR} "${BINARY}/${program}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(GLOB beside RELATIVE "${BINARY}" "${BINARY}/*.dll")
    message(FATAL_ERROR "${program} exits with '${status}' (DLLs beside it: ${beside})")
  endif()
endforeach()
