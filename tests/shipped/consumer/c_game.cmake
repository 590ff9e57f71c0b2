# A game written in C that embeds hush's sources, made of the lines docs/api.md gives
# such a game and of the README's C example, built and run as add_subdirectory/ is.
# Usage: cmake -DDOC=.../docs/api.md -DHUSH_SOURCE_DIR=... -DBINARY=... -DGENERATOR=...
#   [-DMAKE_PROGRAM=...] -P c_game.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
hush_require(DOC HUSH_SOURCE_DIR BINARY GENERATOR)

hush_doc_block("${DOC}" "**A game in C**" cmake lines)
string(FIND "${lines}" "add_subdirectory(hush)" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${DOC}'s lines for a game in C add no hush:\n${lines}")
endif()
# project.cmake hands the game HUSH_SOURCE_DIR, where the page's game has hush/.
string(REPLACE "add_subdirectory(hush)" "add_subdirectory(\${HUSH_SOURCE_DIR} hush)" lines "${lines}")
set(source "${BINARY}-source")
file(REMOVE_RECURSE "${source}")
file(WRITE "${source}/CMakeLists.txt" "${lines}\n")
file(WRITE "${source}/game.c" [=[
#include <hush.h>
#include <stdio.h>

int main(void) {
  int64_t gold = CreateHushData(1);
  if (gold == 0 || !SetHushData(gold, 100) || !AddHushData(gold, 50)) return 1;
  int64_t now = GetHushData(gold);
  ReleaseHushData(gold);
  printf("a game in C: %lld\n", (long long)now);
  return now == 150 ? 0 : 1;
}
]=])
set(SOURCE "${source}")
set(PROGRAMS game)
include(${CMAKE_CURRENT_LIST_DIR}/project.cmake)
