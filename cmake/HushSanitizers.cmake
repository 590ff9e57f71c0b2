# Sanitized builds (the asan and tsan presets). The flags go on every target of the
# tree, GoogleTest included: ThreadSanitizer misses races whose other half runs in
# uninstrumented code, and the sanitized shared library then loads into a sanitized
# test executable, which already carries the runtime (no LD_PRELOAD).
#
# GCC only: the native build uses it, and its driver links the sanitizer runtime into
# shared objects too. Clang leaves the runtime out of a shared object, whose runtime
# symbols `-Wl,--no-undefined` on the shipped library then refuses.
set(HUSH_SANITIZE "" CACHE STRING
    "Sanitizers for every target: address (AddressSanitizer, UndefinedBehaviorSanitizer, \
LeakSanitizer), thread (ThreadSanitizer), or empty for none")
set_property(CACHE HUSH_SANITIZE PROPERTY STRINGS "" address thread)

if(HUSH_SANITIZE STREQUAL "")
  return()
endif()
if(MINGW OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "HUSH_SANITIZE needs GCC on Linux")
endif()

if(HUSH_SANITIZE STREQUAL "address")
  # Every finding stops the program, so a report can never scroll past as a pass.
  set(_hush_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(HUSH_SANITIZE STREQUAL "thread")
  set(_hush_sanitizers -fsanitize=thread)
else()
  message(FATAL_ERROR "HUSH_SANITIZE must be address, thread or empty, not '${HUSH_SANITIZE}'")
endif()

add_compile_options(${_hush_sanitizers} -fno-omit-frame-pointer)
add_link_options(${_hush_sanitizers})

# A sanitized library is for testing only: never installed, and a program outside this
# build that links it would need the same runtime loaded first. Without install rules
# the package tests, which build such programs, are left out too.
set(HUSH_INSTALL OFF CACHE BOOL "Generate the install rules and the package files")
