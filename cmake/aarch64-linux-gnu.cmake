# Cross-build for 64-bit Arm Linux (AArch64) with Debian's cross GCC, against the
# AArch64 C and C++ libraries it installs under /usr/aarch64-linux-gnu. Programs built
# here run under qemu-user, through that tree's own loader (ld-linux-aarch64.so.1),
# which -L makes qemu find, so the library is loaded and bound as on an Arm machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(HUSH_AARCH64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${HUSH_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${HUSH_AARCH64_TRIPLE}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/usr/${HUSH_AARCH64_TRIPLE})

set(CMAKE_FIND_ROOT_PATH /usr/${HUSH_AARCH64_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
