# Compiles the C# binding as a package ships it with the tests of tests/shipped/csharp, and runs
# them under Mono against the package's libhush.so, found as a game's runtime finds it.
# Usage: cmake -DMCS=... -DMONO=... -DBINDING=<packaged Hush.cs> -DTESTS=<HushTests.cs>
#   -DLIBDIR=<package's lib> -DBINARY=... -P csharp.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
hush_require(MCS MONO BINDING TESTS LIBDIR BINARY)
file(REMOVE_RECURSE "${BINARY}")
file(MAKE_DIRECTORY "${BINARY}")
# The options of tests/shipped/csharp: C# 7.2, the newest mcs knows; every warning an error.
execute_process(
  COMMAND "${MCS}" -langversion:7.2 -warn:4 -warnaserror+ -nologo
          "-out:${BINARY}/hush_csharp_tests.exe" "${BINDING}" "${TESTS}"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${LIBDIR}"
          "${MONO}" --debug "${BINARY}/hush_csharp_tests.exe"
  COMMAND_ERROR_IS_FATAL ANY)
