# Cross-build for 64-bit Windows with clang and lld for the MinGW-w64 target: the GCC
# toolchain's system, resource compiler and search roots, with Debian's MinGW-w64
# runtime and the C++ library of its GCC (posix threads variant, which has std::mutex).
# The DLL's debug information is CodeView in a PDB, which Visual Studio, WinDbg and
# crash-report services read.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
set(HUSH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${HUSH_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${HUSH_MINGW_TRIPLE})
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)

# clang finds the MinGW-w64 headers and libraries, not the posix variant's C++ library,
# whose directory has a suffix: as the standard directories, so that they come before
# the C headers and a user's own CMAKE_CXX_FLAGS does not drop them.
set(HUSH_MINGW_GCC_DIR /usr/lib/gcc/${HUSH_MINGW_TRIPLE}/12-posix)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
  ${HUSH_MINGW_GCC_DIR}/include/c++
  ${HUSH_MINGW_GCC_DIR}/include/c++/${HUSH_MINGW_TRIPLE}
  ${HUSH_MINGW_GCC_DIR}/include/c++/backward)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -L${HUSH_MINGW_GCC_DIR}")
endforeach()
# The C++ library's threads are winpthread's, which GCC's driver links and clang's does
# not: statically, as all the libraries the driver adds after it, so that no runtime
# DLL sits beside the binaries. Also made the cache variable here: a project below
# CMake 3.21 (policy CMP0126 old) loses a plain variable when CMake makes that.
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,-Bstatic -lpthread")
set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_CXX_STANDARD_LIBRARIES}" CACHE STRING
    "Libraries linked by default with all C++ applications.")
