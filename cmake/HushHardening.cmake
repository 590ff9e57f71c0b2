# Link hardening, and the export rules and names of the shared libraries.

# What keeps the shared library unloadable. Inline statics of templates would otherwise
# become STB_GNU_UNIQUE symbols, which pin the shared object in memory: dlclose would
# not unload it.
add_library(hush_unloadable INTERFACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT MINGW)
  target_compile_options(hush_unloadable INTERFACE -fno-gnu-unique)
endif()

# What every program and DLL of the build links with. On MinGW no runtime DLL sits
# beside the binaries: libgcc, libstdc++ and winpthread are linked in, so only system
# DLLs are imported. Elsewhere everything binds at load (hush_bind_at_load says why; the
# dead-stack scans of the tests that link the internals need it too). PE imports are
# always bound at load.
add_library(hush_link_options INTERFACE)
if(MINGW)
  target_link_options(hush_link_options INTERFACE -static -static-libgcc -static-libstdc++
                      -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
elseif(NOT WIN32)
  target_link_options(hush_link_options INTERFACE LINKER:-z,now)
endif()

function(hush_harden_shared_library target)
  target_link_libraries(${target} PRIVATE hush_link_options)
  if(MINGW)
    # The .def file lists exactly the fifteen names at ordinals 1..15; with it the
    # linker exports nothing else (no runtime or template symbol).
    # The import library lands beside the DLL, as a user of the build tree expects.
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME hush
                          ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  else()
    # hush.map keeps the fifteen functions alone in the dynamic symbol table: hidden
    # visibility does not reach the standard library's templates, whose headers make
    # them visible, and an unoptimised or sanitized build exports their instantiations
    # (std::mt19937's) without it.
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
      LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/api/hush.map)
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/src/api/hush.map
      -Wl,--no-undefined -Wl,-z,relro -Wl,-z,noexecstack)
  endif()
endfunction()

# hush_bind_at_load(<target>): every program that links the library binds its functions
# at load, in every tree (the tests', the sanitizers', the benchmarks', a game's that
# embeds hush): a program bound lazily (the default without -z now) has the dynamic
# loader's resolver run on its first call of each function, and on a CPU with AVX-512
# that resolver saves the whole vector state, the call's arguments and a plain value
# among them, in a frame below the caller, out of the library's reach. An interface
# option of the target itself, so that it holds wherever the target is linked; the
# installed package exports it. PE imports are always bound at load.
function(hush_bind_at_load target)
  if(NOT WIN32)
    target_link_options(${target} INTERFACE LINKER:-z,now)
  endif()
endfunction()

# hush_loaded_name(<target> <result>): the file name by which a program's loader finds
# a library of this build: the DLL's own name on Windows, the SONAME elsewhere (as a
# program linked against it asks for it). A generator expression.
function(hush_loaded_name target result)
  if(WIN32)
    set(${result} "$<TARGET_FILE_NAME:${target}>" PARENT_SCOPE)
  else()
    set(${result} "$<TARGET_SONAME_FILE_NAME:${target}>" PARENT_SCOPE)
  endif()
endfunction()
