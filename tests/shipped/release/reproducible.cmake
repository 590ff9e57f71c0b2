# Builds the release again from a copy of the sources in another directory, at another
# time, and compares every package with the first build's byte for byte: a build that
# depends on where it ran, or when, differs here. Where two archives differ, diffoscope
# reports how.
# Usage: cmake -DSOURCE_DIR=... -DPACKAGES=<first build's package directory> -DWORK=...
#   -DARCHIVES=a;b -DADDRESS_MASK=... -DLTO=... -DSOURCE_DATE_EPOCH=... -DDIFFOSCOPE=...
#   -P reproducible.cmake
# SOURCE_DATE_EPOCH: the time the first build gave its archives' files, which the copy,
# having no history to take it from, is given as a rebuilder gives it.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
hush_require(SOURCE_DIR PACKAGES WORK ARCHIVES ADDRESS_MASK LTO SOURCE_DATE_EPOCH DIFFOSCOPE)

# The copy: everything but build trees and version control, under a longer path.
set(copy "${WORK}/elsewhere/hush")
file(REMOVE_RECURSE "${WORK}")
hush_copy_sources("${SOURCE_DIR}" "${copy}")

# The release preset's own configure, build and package steps, in the copy (its test
# step would run this again).
foreach(step
    "${CMAKE_COMMAND};--preset;release;-DHUSH_ADDRESS_MASK=${ADDRESS_MASK};-DHUSH_LTO=${LTO};-DHUSH_SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH}"
    "${CMAKE_COMMAND};--build;--preset;release"
    "${CMAKE_CPACK_COMMAND};--preset;release-linux"
    "${CMAKE_CPACK_COMMAND};--preset;release-windows"
    "${CMAKE_CPACK_COMMAND};--preset;release-arm64")
  execute_process(COMMAND ${step} WORKING_DIRECTORY "${copy}"
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The second build failed at '${step}':\n${output}")
  endif()
endforeach()

# Where two archives differ, diffoscope says how, down to the files inside them and
# their sections; its whole report is left beside the second build.
set(problems "")
foreach(archive IN LISTS ARCHIVES)
  set(first "${PACKAGES}/${archive}")
  set(second "${copy}/build/release/packages/${archive}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${first}" "${second}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(report "${WORK}/${archive}.diffoscope.txt")
    execute_process(COMMAND ${DIFFOSCOPE} --no-progress --text "${report}" "${first}" "${second}"
                    ERROR_VARIABLE text)
    if(EXISTS "${report}")
      file(READ "${report}" text LIMIT 10000)
    endif()
    string(APPEND problems "\n${archive} differs between the two builds (${report}):\n${text}")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "Two builds of the same sources differ:${problems}")
endif()
list(LENGTH ARCHIVES count)
message(STATUS "Two builds in different directories: ${count} packages, byte for byte identical")
