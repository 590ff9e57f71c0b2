# Configures, builds and runs a consumer project: find_package/ against the staging
# prefix, or add_subdirectory/ with hush's sources.
# Usage: cmake -DSOURCE=... -DBINARY=... -DVERSION=... -DGENERATOR=... -DPROGRAMS=a;b
#   [-DSTAGE=... -DPACKAGE_DIR=...] [-DHUSH_SOURCE_DIR=...]
#   [-DMAKE_PROGRAM=...] [-DTOOLCHAIN=...] [-DCXX_COMPILER=...] [-DBUILD_TYPE=...]
#   [-DEMULATOR=a;b] -P project.cmake
foreach(variable SOURCE BINARY VERSION GENERATOR PROGRAMS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "project.cmake needs -D${variable}=...")
  endif()
endforeach()

set(configure ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}"
    "-DHUSH_EXPECTED_VERSION=${VERSION}")
if(STAGE)
  list(APPEND configure "-DCMAKE_PREFIX_PATH=${STAGE}")
endif()
if(HUSH_SOURCE_DIR)
  list(APPEND configure "-DHUSH_SOURCE_DIR=${HUSH_SOURCE_DIR}")
endif()
if(MAKE_PROGRAM)
  list(APPEND configure "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
if(TOOLCHAIN)
  list(APPEND configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
  if(PACKAGE_DIR)
    # A cross toolchain that finds packages only under its own root
    # (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY) never looks in CMAKE_PREFIX_PATH: a cross
    # build names the package's directory itself.
    list(APPEND configure "-Dhush_DIR=${PACKAGE_DIR}")
  endif()
endif()
if(CXX_COMPILER)
  list(APPEND configure "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
if(BUILD_TYPE)
  list(APPEND configure "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
endif()

file(REMOVE_RECURSE "${BINARY}")
execute_process(COMMAND ${configure} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY}" COMMAND_ERROR_IS_FATAL ANY)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/HushBindsNow.cmake)
foreach(program IN LISTS PROGRAMS)
  if(NOT TOOLCHAIN)
    hush_check_binds_now("${BINARY}/${program}")
  endif()
  execute_process(COMMAND ${EMULATOR} "${BINARY}/${program}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
