# Instrumented builds. hush_sanitizers carries the flags; every target the project
# compiles links it, GoogleTest included: ThreadSanitizer misses races whose other half
# runs in uninstrumented code, and the sanitized shared library then loads into a
# sanitized test executable, which already carries the runtime (no LD_PRELOAD).
#
# HUSH_SANITIZE (the asan and tsan presets) is GCC only: the native build uses it, and
# its driver links the sanitizer runtime into shared objects too. Clang leaves the
# runtime out of a shared object, whose runtime symbols `-Wl,--no-undefined` on the
# shipped library then refuses.
#
# A fuzz build (HUSH_BUILD_FUZZER, the fuzz preset) compiles the internals with
# libFuzzer's coverage, AddressSanitizer and UndefinedBehaviorSanitizer for the fuzzer
# alone, which links their objects; for that reason it builds no shipped library.
set(HUSH_SANITIZE "" CACHE STRING
    "Sanitizers for every target: address (AddressSanitizer, UndefinedBehaviorSanitizer, \
LeakSanitizer), thread (ThreadSanitizer), or empty for none")
set_property(CACHE HUSH_SANITIZE PROPERTY STRINGS "" address thread)

add_library(hush_sanitizers INTERFACE)

if(HUSH_BUILD_FUZZER)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HUSH_BUILD_FUZZER needs clang for libFuzzer (the fuzz preset uses clang++-14)")
  endif()
  if(NOT HUSH_SANITIZE STREQUAL "")
    message(FATAL_ERROR "HUSH_BUILD_FUZZER brings its own sanitizers: leave HUSH_SANITIZE empty")
  endif()
  # Every finding stops the program, so a report can never scroll past as a pass.
  # UndefinedBehaviorSanitizer's vptr check needs the type information of the classes
  # it checks, which the library is built without (-fno-rtti): left out.
  set(_hush_sanitizers -fsanitize=fuzzer,address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all)
elseif(HUSH_SANITIZE STREQUAL "")
  return()
elseif(MINGW OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "HUSH_SANITIZE needs GCC on Linux")
elseif(HUSH_SANITIZE STREQUAL "address")
  # Without the vptr check, as for the fuzzer above.
  set(_hush_sanitizers -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all)
elseif(HUSH_SANITIZE STREQUAL "thread")
  set(_hush_sanitizers -fsanitize=thread)
else()
  message(FATAL_ERROR "HUSH_SANITIZE must be address, thread or empty, not '${HUSH_SANITIZE}'")
endif()

target_compile_options(hush_sanitizers INTERFACE ${_hush_sanitizers} -fno-omit-frame-pointer)
target_link_options(hush_sanitizers INTERFACE ${_hush_sanitizers})
