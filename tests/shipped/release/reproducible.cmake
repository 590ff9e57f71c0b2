# Builds the release again from a copy of the sources in another directory, at another
# time, and compares every package with the first build's byte for byte: a build that
# depends on where it ran, or when, differs here. Where two archives differ, the files
# inside them are compared too, to say which.
# Usage: cmake -DSOURCE_DIR=... -DPACKAGES=<first build's package directory> -DWORK=...
#   -DARCHIVES=a;b -DADDRESS_MASK=... -DLTO=... -DSOURCE_DATE_EPOCH=... -P reproducible.cmake
# SOURCE_DATE_EPOCH: the time the first build gave its archives' files, which the copy,
# having no history to take it from, is given as a rebuilder gives it.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/HushScriptTools.cmake)
hush_require(SOURCE_DIR PACKAGES WORK ARCHIVES ADDRESS_MASK LTO SOURCE_DATE_EPOCH)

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

set(problems "")
foreach(archive IN LISTS ARCHIVES)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${PACKAGES}/${archive}"
                          "${copy}/build/release/packages/${archive}" RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    continue()
  endif()
  list(APPEND problems "${archive} differs between the two builds")
  foreach(build first second)
    if(build STREQUAL "first")
      set(from "${PACKAGES}/${archive}")
    else()
      set(from "${copy}/build/release/packages/${archive}")
    endif()
    hush_unpack("${from}" "${WORK}/${build}/${archive}")
    hush_list_tree("${WORK}/${build}/${archive}" ${build})
  endforeach()
  if(NOT first STREQUAL second)
    list(APPEND problems "${archive} holds other files:\n  ${first}\nthen\n  ${second}")
    continue()
  endif()
  foreach(path IN LISTS first)
    set(a "${WORK}/first/${archive}/${path}")
    set(b "${WORK}/second/${archive}/${path}")
    if(IS_SYMLINK "${a}" OR IS_SYMLINK "${b}")
      file(READ_SYMLINK "${a}" target_a)
      file(READ_SYMLINK "${b}" target_b)
      if(NOT target_a STREQUAL target_b)
        list(APPEND problems "${archive}: ${path} points to ${target_a}, then to ${target_b}")
      endif()
      continue()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${a}" "${b}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      list(APPEND problems "${archive}: ${path} differs between the two builds")
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "Two builds of the same sources differ:\n${text}")
endif()
list(LENGTH ARCHIVES count)
message(STATUS "Two builds in different directories: ${count} packages, byte for byte identical")
