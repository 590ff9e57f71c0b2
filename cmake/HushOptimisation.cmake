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

# hush_always_optimise(<target>...): the library's own code is optimised in every
# configuration. What a call leaves behind (no plain value, address or key in the dead
# stack or in a register after it returns) holds for the code an optimising compiler
# makes: unoptimised, every local has a stack slot, the work's frames reach deeper than
# the clearing below the exported function, and results travel through memory; GCC's
# -Os leaves the calls' arguments below them too. A game that embeds hush and builds
# Debug or MinSizeRel, or names no build type, still gets hush at -O2; its own code
# keeps the game's configuration.
function(hush_always_optimise)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Release,RelWithDebInfo>>:-O2>)
  endforeach()
endfunction()
