# A MinSizeRel game that adds hush's sources with the lines docs/api.md gives it, built
# as add_subdirectory/ is, with its dead-stack check: at the game's -Os hush's calls
# leave their arguments in the stack, and those lines give hush's sources -O2.
# Usage: cmake -DDOC=.../docs/api.md -DHUSH_SOURCE_DIR=... -DBINARY=... and the settings
#   of project.cmake -P minsizerel.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/HushScriptTools.cmake)
hush_require(DOC HUSH_SOURCE_DIR BINARY)

hush_doc_block("${DOC}" "**Not at `-Os`.**" cmake lines)
string(FIND "${lines}" "add_subdirectory(hush)" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${DOC}'s lines for a MinSizeRel game add no hush:\n${lines}")
endif()
string(REPLACE "add_subdirectory(hush)" "add_subdirectory(\${HUSH_SOURCE_DIR} hush)" lines "${lines}")
file(REMOVE_RECURSE "${BINARY}")
set(GAME_LINES "${BINARY}-lines/embed.cmake")
file(WRITE "${GAME_LINES}" "${lines}\n")
set(BUILD_TYPE MinSizeRel)
set(DEAD_STACK_CHECK ON)
include(${CMAKE_CURRENT_LIST_DIR}/project.cmake)
