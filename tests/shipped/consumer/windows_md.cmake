# Builds and runs a game project made of the CMake lines docs/windows.md gives a game,
# against the staging prefix: natively (the same lines must serve a build with no DLL
# to copy), or cross-built as the page says, with the toolchain file the package
# carries, and run under Wine with nothing beside game.exe but what the lines put there.
# Usage: cmake -DDOC=.../docs/windows.md -DSTAGE=... -DBINARY=... -DGENERATOR=...
#   [-DMAKE_PROGRAM=...] [-DCXX_COMPILER=...]
#   [-DTOOLCHAIN=<stage>/share/hush/mingw-w64-x86_64.cmake -DPACKAGE_DIR=... -DEMULATOR=a;b]
#   -P windows_md.cmake (project.cmake builds and runs it)
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
hush_require(DOC STAGE BINARY GENERATOR)

hush_doc_block("${DOC}" "**CMake** (MinGW or MSVC):" cmake snippet)

set(source "${BINARY}/source")
file(REMOVE_RECURSE "${BINARY}")
# The C++ layer, as a game would use it: it needs the C++ runtime (and threads), the
# runtime a MinGW-built game must bring along.
file(WRITE "${source}/game.cpp" [=[
#include <hush.hpp>
int main() {
  hush::Int64 gold(100);
  gold += 50;
  return gold.get() == 150 ? 0 : 1;
}
]=])
file(WRITE "${source}/CMakeLists.txt"
  "cmake_minimum_required(VERSION 3.21)\nproject(game LANGUAGES CXX)\n"
  "add_executable(game game.cpp)\n${snippet}\n")

# Built and run as the consumer projects are; the toolchain file and hush_DIR as the
# page's cross-build command line gives them.
set(SOURCE "${source}")
set(BINARY "${BINARY}/build")
if(TOOLCHAIN)
  set(PROGRAMS game.exe)
else()
  set(PROGRAMS game)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/project.cmake)
