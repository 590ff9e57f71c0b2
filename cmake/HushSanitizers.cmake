# Instrumented builds. hush_sanitizers carries the flags; every target the project
# compiles links it, GoogleTest included: ThreadSanitizer misses races whose other half
# runs in uninstrumented code, and the sanitized shared library then loads into a
# sanitized test executable, which already carries the runtime (no LD_PRELOAD).
#
# address and thread (the asan and tsan presets) are GCC only: the native build uses
# it, and its driver links the sanitizer runtime into shared objects too. Clang leaves
# the runtime out of a shared object, whose runtime symbols `-Wl,--no-undefined` on the
# shipped library then refuses.
#
# fuzzer (the fuzz preset, clang) compiles the internals with libFuzzer's coverage,
# AddressSanitizer and UndefinedBehaviorSanitizer for the fuzzer alone, which links
# their objects; for that reason such a tree builds no shipped library.
set(HUSH_SANITIZE "" CACHE STRING
    "Sanitizers for every target: address (AddressSanitizer, UndefinedBehaviorSanitizer, \
LeakSanitizer), thread (ThreadSanitizer), fuzzer (the libFuzzer fuzzer alone, clang), \
or empty for none")
set_property(CACHE HUSH_SANITIZE PROPERTY STRINGS "" address thread fuzzer)

add_library(hush_sanitizers INTERFACE)

# Every finding stops the program, so a report can never scroll past as a pass.
# UndefinedBehaviorSanitizer's vptr check needs the type information of the classes it
# checks, which the library is built without (-fno-rtti): left out.
set(_hush_ubsan undefined -fno-sanitize=vptr -fno-sanitize-recover=all)
if(HUSH_SANITIZE STREQUAL "")
  return()
elseif(HUSH_SANITIZE STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HUSH_SANITIZE=fuzzer needs clang for libFuzzer (the fuzz preset uses clang++-14)")
  endif()
  set(_hush_sanitizers -fsanitize=fuzzer,address,${_hush_ubsan})
elseif(MINGW OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "HUSH_SANITIZE=${HUSH_SANITIZE} needs GCC on Linux")
elseif(HUSH_SANITIZE STREQUAL "address")
  set(_hush_sanitizers -fsanitize=address,${_hush_ubsan})
elseif(HUSH_SANITIZE STREQUAL "thread")
  set(_hush_sanitizers -fsanitize=thread)
else()
  message(FATAL_ERROR "HUSH_SANITIZE must be address, thread, fuzzer or empty, not '${HUSH_SANITIZE}'")
endif()

target_compile_options(hush_sanitizers INTERFACE ${_hush_sanitizers} -fno-omit-frame-pointer)
target_link_options(hush_sanitizers INTERFACE ${_hush_sanitizers})
