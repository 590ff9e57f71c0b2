# Installs the main build into a fresh staging prefix and checks that the promised files
# are there, and what the package's version file accepts.
# Usage: cmake -DBUILD_DIR=... -DSTAGE=... -DFILES=a;b;... -DINCLUDEDIR=include
#   -DVERSION_FILE=... -DVERSION=... [-DSYSTEM=Linux -DPROCESSOR=x86_64] -P stage.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
hush_require(BUILD_DIR STAGE FILES INCLUDEDIR VERSION_FILE VERSION)

# A file left from an earlier run must not stand in for one this install lacks.
file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${STAGE}"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

set(missing "")
foreach(file IN LISTS FILES)
  if(NOT EXISTS "${STAGE}/${file}")
    list(APPEND missing "${file}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "The installed package lacks: ${missing}")
endif()

# Only the public headers, those of FILES: nothing of the test tree (GoogleTest) may be
# installed.
file(GLOB_RECURSE headers RELATIVE "${STAGE}" "${STAGE}/${INCLUDEDIR}/*")
set(expected ${FILES})
list(FILTER expected INCLUDE REGEX "^${INCLUDEDIR}/")
list(SORT headers)
list(SORT expected)
if(NOT headers STREQUAL expected)
  message(FATAL_ERROR "${INCLUDEDIR}/ should hold ${expected} alone, not: ${headers}")
endif()

# The decision find_package would make on a request: it reads the version file with the
# request in PACKAGE_FIND_VERSION*, its own pointer size in CMAKE_SIZEOF_VOID_P and, when
# given, its platform in CMAKE_SYSTEM_NAME and CMAKE_SYSTEM_PROCESSOR (a script has none).
function(version_decision requested pointer_size result)
  if(ARGC GREATER 3)
    set(CMAKE_SYSTEM_NAME "${ARGV3}")
    set(CMAKE_SYSTEM_PROCESSOR "${ARGV4}")
  endif()
  string(REPLACE "." ";" parts "${requested}.0.0")
  list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
  list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
  list(GET parts 2 PACKAGE_FIND_VERSION_PATCH)
  set(PACKAGE_FIND_VERSION "${requested}")
  set(CMAKE_SIZEOF_VOID_P ${pointer_size})
  include("${STAGE}/${VERSION_FILE}")
  if(PACKAGE_VERSION_UNSUITABLE)
    set(${result} unsuitable PARENT_SCOPE)
  elseif(PACKAGE_VERSION_EXACT)
    set(${result} exact PARENT_SCOPE)
  elseif(PACKAGE_VERSION_COMPATIBLE)
    set(${result} compatible PARENT_SCOPE)
  else()
    set(${result} refused PARENT_SCOPE)
  endif()
endfunction()

string(REGEX MATCH "^[0-9]+" major "${VERSION}")
math(EXPR next_major "${major} + 1")
foreach(case "${VERSION};8;exact" "${next_major}.0.0;8;refused" "${VERSION};4;unsuitable")
  list(GET case 0 requested)
  list(GET case 1 pointer_size)
  list(GET case 2 expected)
  version_decision(${requested} ${pointer_size} decision)
  if(NOT decision STREQUAL expected)
    message(FATAL_ERROR "The version file of hush ${VERSION} answers a request for "
                        "${requested} from a build with ${pointer_size}-byte pointers with "
                        "'${decision}', not '${expected}'")
  endif()
endforeach()

# The platform: the package's own, however the processor is spelled or when the project's
# toolchain names none, is taken; another system or processor, or 32-bit pointers, not.
if(DEFINED SYSTEM)
  if(SYSTEM STREQUAL "Windows")
    set(other Linux)
  else()
    set(other Windows)
  endif()
  # The package's processor as another toolchain spells it, and another processor.
  if(PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(respelled arm64)
    set(other_processor x86_64)
  else()
    set(respelled AMD64)
    set(other_processor aarch64)
  endif()
  foreach(case
      "${SYSTEM}|${PROCESSOR}|8|exact" "${SYSTEM}|${respelled}|8|exact" "${SYSTEM}||8|exact"
      "${other}|${PROCESSOR}|8|unsuitable" "${other}||8|unsuitable"
      "${SYSTEM}|${other_processor}|8|unsuitable" "${SYSTEM}||4|unsuitable")
    string(REGEX MATCH "^([^|]*)[|]([^|]*)[|]([^|]*)[|](.*)$" case "${case}")
    set(system "${CMAKE_MATCH_1}")
    set(processor "${CMAKE_MATCH_2}")
    set(pointer_size "${CMAKE_MATCH_3}")
    set(expected "${CMAKE_MATCH_4}")
    version_decision(${VERSION} ${pointer_size} decision "${system}" "${processor}")
    if(NOT decision STREQUAL expected)
      message(FATAL_ERROR "The version file of hush ${VERSION}, built for ${SYSTEM} ${PROCESSOR}, "
                          "answers a project for ${system} '${processor}' with "
                          "${pointer_size}-byte pointers with '${decision}', not '${expected}'")
    endif()
  endforeach()
endif()
