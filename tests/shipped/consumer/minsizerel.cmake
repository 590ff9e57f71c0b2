# A MinSizeRel game that embeds hush, built as add_subdirectory/ is, with its dead-stack
# check: at the game's -Os, GCC's code for hush's calls leaves their arguments in the
# stack, and hush builds its own sources at -O2 there.
# Usage: cmake -DHUSH_SOURCE_DIR=... -DBINARY=... and the settings of project.cmake
#   -P minsizerel.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
hush_require(HUSH_SOURCE_DIR BINARY)

file(REMOVE_RECURSE "${BINARY}")
set(BUILD_TYPE MinSizeRel)
set(DEAD_STACK_CHECK ON)
include(${CMAKE_CURRENT_LIST_DIR}/project.cmake)
