# Link-time optimisation lets the exported functions inline the registry and variable
# operations across files; without it a read is a chain of short out-of-line calls.
# GCC builds only (clang would need its own linker plugin), never sanitized ones.
option(HUSH_LTO "Link-time optimisation of the library and of programs built from its internals" ON)
set(HUSH_LTO_ACTIVE OFF)
if(HUSH_LTO AND HUSH_SANITIZE STREQUAL "" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT HUSH_LTO_ACTIVE LANGUAGES CXX)
endif()

# hush_link_time_optimise(<target>...): link-time optimisation for the project's own
# targets, when the build has it. GoogleTest is left out: it would only slow every link.
# The internals' objects are then made for the link-time optimiser alone, so every
# target that compiles or links them must be among these.
function(hush_link_time_optimise)
  if(HUSH_LTO_ACTIVE)
    set_target_properties(${ARGN} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
endfunction()
