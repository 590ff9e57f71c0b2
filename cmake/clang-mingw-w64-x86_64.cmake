# Cross-build for 64-bit Windows with clang and lld for the MinGW-w64 target, against
# Debian's MinGW-w64 runtime and the C++ library of its GCC (posix threads variant, which
# has std::mutex). The DLL it links carries CodeView debug information in a PDB, which
# Visual Studio, WinDbg and crash-report services read.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HUSH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${HUSH_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${HUSH_MINGW_TRIPLE})
set(CMAKE_RC_COMPILER ${HUSH_MINGW_TRIPLE}-windres)
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)

# clang finds the MinGW-w64 headers and libraries by itself, but not the C++ library
# of GCC's posix variant, whose directory carries a suffix. As the language's standard
# directories, so that they come before the C headers and a CMAKE_CXX_FLAGS of the
# user's own does not drop them.
set(HUSH_MINGW_GCC_DIR /usr/lib/gcc/${HUSH_MINGW_TRIPLE}/12-posix)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
  ${HUSH_MINGW_GCC_DIR}/include/c++
  ${HUSH_MINGW_GCC_DIR}/include/c++/${HUSH_MINGW_TRIPLE}
  ${HUSH_MINGW_GCC_DIR}/include/c++/backward)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -L${HUSH_MINGW_GCC_DIR}")
endforeach()
# The C++ library's threads are winpthread's; GCC's driver links it, clang's does not.
# Statically, as everything else (cmake/HushHardening.cmake): no runtime DLL beside the
# binaries. The libraries the driver adds after it (the C++ library among them) are
# linked statically too, the system's import libraries as they are.
# Also as the cache variable, made here first: a project whose cmake_minimum_required
# is below 3.21 (policy CMP0126 old) loses a plain variable of this name when CMake
# makes the cache variable itself.
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,-Bstatic -lpthread")
set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_CXX_STANDARD_LIBRARIES}" CACHE STRING
    "Libraries linked by default with all C++ applications.")

set(CMAKE_FIND_ROOT_PATH /usr/${HUSH_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
