# Compile and link hardening for everything the project builds, and the export rules of
# the shipped library.
add_library(hush_hardening INTERFACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT MINGW)
  # Inline statics of templates would otherwise become STB_GNU_UNIQUE symbols, which
  # pin the shared object in memory: dlclose would not unload it.
  target_compile_options(hush_hardening INTERFACE -fno-gnu-unique)
endif()

if(MINGW)
  # No MinGW runtime DLL beside the binaries: libgcc, libstdc++ and winpthread are
  # linked in, so only system DLLs are imported.
  add_link_options(-static -static-libgcc -static-libstdc++
                   -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
endif()

function(hush_harden_shared_library target)
  if(MINGW)
    # The .def file lists exactly the fifteen names at ordinals 1..15; with it the
    # linker exports nothing else (no runtime or template symbol).
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/api/hush.def)
    # The import library lands beside the DLL, as a user of the build tree expects.
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME hush
                          ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  else()
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
      LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/api/hush.map)
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/src/api/hush.map
      -Wl,--no-undefined -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
  endif()
endfunction()
