# A release build (HUSH_RELEASE: the release and bench presets): the library as a game
# ships it to every player, cheaters included. It carries the fifteen exports and
# nothing that reads the design out of it: no symbol table, no debug sections, no path
# of the machine that built it, no time stamp, so that two builds of one commit are
# byte-identical. Its debug information goes to a separate file beside it, packaged
# apart (the symbols archive) for reading a player's crash report.
#
# hush_release_binary(<target>) applies all of this to one shared library.

if(NOT CMAKE_OBJCOPY OR NOT CMAKE_OBJDUMP)
  message(FATAL_ERROR "The toolchain's objcopy and objdump were not found (set "
                      "CMAKE_OBJCOPY, CMAKE_OBJDUMP): they split the debug information "
                      "off the shipped library")
endif()

# The debug information is made as for any optimised build: -g does not change the code
# GCC generates (the Release library's .text is the same byte for byte with it).
# Paths are written as if every machine kept the sources in /hush and the build tree in
# /hush-build (GCC takes the last map that matches, and the build tree may lie inside
# the sources). Link-time optimisation compiles again at the link, which must be told
# the same.
# -fno-ident: no object of ours names the compiler that built it.
set(_hush_release_flags -g -fno-ident
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=/hush
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=/hush-build)

if(MINGW)
  # The MinGW-w64 runtime is linked into the DLL, and each of its prebuilt objects
  # names the compiler that built it ("GCC: (GNU) ...") in a section .rdata$zzz, which
  # the linker's default script merges into .rdata. The release link uses that default
  # script, as this toolchain's linker prints it, with those sections discarded.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=ld
                  OUTPUT_VARIABLE _hush_ld OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${_hush_ld} --verbose --shared
                  OUTPUT_VARIABLE _hush_ld_verbose COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "\n=+\n(.*SECTIONS\n{)(.*)\n=+\n" _hush_script_found "${_hush_ld_verbose}")
  if(NOT _hush_script_found)
    message(FATAL_ERROR "${_hush_ld} --verbose --shared printed no linker script")
  endif()
  set(HUSH_RELEASE_LINKER_SCRIPT ${PROJECT_BINARY_DIR}/hush-release-dll.ld)
  file(WRITE ${HUSH_RELEASE_LINKER_SCRIPT}
       "${CMAKE_MATCH_1}\n  /DISCARD/ : { *(.rdata$zzz) }\n${CMAKE_MATCH_2}\n")
endif()

function(hush_release_binary target)
  target_compile_options(${target} PRIVATE ${_hush_release_flags})
  target_link_options(${target} PRIVATE ${_hush_release_flags})
  if(MINGW)
    # The PE header's TimeDateStamp (and the export table's) would be the link time.
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp
                        -Wl,-T,${HUSH_RELEASE_LINKER_SCRIPT})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${HUSH_RELEASE_LINKER_SCRIPT})
  endif()
  # The debug information to <file>.debug, the library stripped to its exports.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DOBJDUMP=${CMAKE_OBJDUMP}
            -DBINARY=$<TARGET_FILE:${target}> -P ${PROJECT_SOURCE_DIR}/cmake/HushSplitDebug.cmake
    COMMENT "Splitting the debug information off $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()

# The objects that go into the shipped library are compiled with the same flags.
foreach(target hush_core hush_runtime hush_random_device)
  target_compile_options(${target} PRIVATE ${_hush_release_flags})
endforeach()
hush_release_binary(hush)

# The packages are made of the install rules; a tree without them (a benchmark tree
# without the stack clearing, say) has its library built as released and no packages.
if(NOT HUSH_INSTALL_RULES)
  if(HUSH_RELEASE_PACKAGES)
    message(FATAL_ERROR "HUSH_RELEASE_PACKAGES packages the install rules: turn HUSH_INSTALL on")
  endif()
  return()
endif()

# The debug file lies beside the library in the symbols archive, so that unpacking it
# over the package puts each one where a debugger looks for it. A plain cmake --install
# leaves it out.
if(WIN32)
  set(_hush_binary_destination ${CMAKE_INSTALL_BINDIR})
else()
  set(_hush_binary_destination ${CMAKE_INSTALL_LIBDIR})
endif()
install(FILES $<TARGET_FILE:hush>.debug DESTINATION ${_hush_binary_destination}
        COMPONENT symbols EXCLUDE_FROM_ALL)

# The packages: one archive of what ships and one of the symbols, each with its SHA-256,
# all in HUSH_PACKAGE_DIRECTORY (a release of both platforms puts them in one).
if(WIN32)
  set(HUSH_PACKAGE_PLATFORM windows-x64)
  set(CPACK_GENERATOR ZIP)
else()
  set(HUSH_PACKAGE_PLATFORM linux-x64)
  set(CPACK_GENERATOR TGZ)
endif()
set(HUSH_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages CACHE PATH
    "Where the release packages are written")
set(CPACK_PACKAGE_NAME hush)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${HUSH_PACKAGE_DIRECTORY})
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL hush symbols)
set(CPACK_ARCHIVE_HUSH_FILE_NAME hush-${PROJECT_VERSION}-${HUSH_PACKAGE_PLATFORM})
set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME hush-${PROJECT_VERSION}-${HUSH_PACKAGE_PLATFORM}-symbols)
# Each archive holds one folder, hush-<version>-<platform>, which is an install prefix:
# the two platforms' archives unpack side by side, and the symbols archive, whose folder
# is the same, unpacks into its package's.
set(CPACK_PACKAGE_FILE_NAME hush-${PROJECT_VERSION}-${HUSH_PACKAGE_PLATFORM})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

# The release of both platforms (HUSH_RELEASE_PACKAGES, the release preset): this Linux
# build also cross-builds the Windows release in windows/ with the same settings, and
# its packages go to the same directory. The release preset's package steps run CPack
# in each tree. One tree rather than two presets and a script: a workflow has one
# configure step, so this way one workflow, and a game's user preset that inherits it,
# builds, packages and tests both with one mask.
if(HUSH_RELEASE_PACKAGES)
  include(ExternalProject)
  set(HUSH_RELEASE_WINDOWS_DIR ${PROJECT_BINARY_DIR}/windows)
  ExternalProject_Add(hush_release_windows
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${HUSH_RELEASE_WINDOWS_DIR}
    PREFIX ${PROJECT_BINARY_DIR}/windows-steps
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_CACHE_ARGS
      -DCMAKE_TOOLCHAIN_FILE:FILEPATH=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
      -DCMAKE_BUILD_TYPE:STRING=${CMAKE_BUILD_TYPE}
      -DHUSH_ADDRESS_MASK:STRING=${HUSH_ADDRESS_MASK}
      -DHUSH_LTO:BOOL=${HUSH_LTO}
      -DHUSH_RELEASE:BOOL=ON
      -DHUSH_BUILD_TESTS:BOOL=OFF
      -DHUSH_BUILD_DEMO:BOOL=OFF
      -DHUSH_PACKAGE_DIRECTORY:PATH=${HUSH_PACKAGE_DIRECTORY}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
endif()
