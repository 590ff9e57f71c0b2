# Builds and runs a game project made of the CMake lines docs/windows.md gives a game,
# against the staging prefix: natively (the same lines must serve a build with no DLL
# to copy), or cross-built as the page says, with the toolchain file the package
# carries, and run under Wine with nothing beside game.exe but what the lines put there.
# Usage: cmake -DDOC=.../docs/windows.md -DSTAGE=... -DBINARY=... -DGENERATOR=...
#   [-DMAKE_PROGRAM=...] [-DCXX_COMPILER=...]
#   [-DTOOLCHAIN=<stage>/share/hush/mingw-w64-x86_64.cmake -DPACKAGE_DIR=... -DEMULATOR=a;b]
#   -P windows_md.cmake
foreach(variable DOC STAGE BINARY GENERATOR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "windows_md.cmake needs -D${variable}=...")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/HushScriptTools.cmake)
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
  "cmake_minimum_required(VERSION 3.25)\nproject(game LANGUAGES CXX)\n"
  "add_executable(game game.cpp)\n${snippet}\n")

set(configure ${CMAKE_COMMAND} -S "${source}" -B "${BINARY}/build" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${STAGE}")
if(MAKE_PROGRAM)
  list(APPEND configure "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
if(TOOLCHAIN)
  # docs/windows.md's cross-build command line.
  list(APPEND configure --toolchain "${TOOLCHAIN}" "-Dhush_DIR=${PACKAGE_DIR}")
elseif(CXX_COMPILER)
  list(APPEND configure "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
execute_process(COMMAND ${configure} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY}/build" COMMAND_ERROR_IS_FATAL ANY)
set(game "${BINARY}/build/game")
if(TOOLCHAIN)
  set(game "${BINARY}/build/game.exe")
endif()
execute_process(COMMAND ${EMULATOR} "${game}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(GLOB beside RELATIVE "${BINARY}/build" "${BINARY}/build/*.dll")
  message(FATAL_ERROR "The game made of docs/windows.md's lines exits with '${status}' "
                      "(DLLs beside it: ${beside})")
endif()
