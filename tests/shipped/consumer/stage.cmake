# Installs the main build into a fresh staging prefix and checks that the promised files
# are there, and what the package's version file accepts.
# Usage: cmake -DBUILD_DIR=... -DSTAGE=... -DFILES=a;b;... -DINCLUDEDIR=include
#   -DVERSION_FILE=... -DVERSION=... -P stage.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/HushScriptTools.cmake)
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
# request in PACKAGE_FIND_VERSION* and its own pointer size in CMAKE_SIZEOF_VOID_P.
function(version_decision requested pointer_size result)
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
