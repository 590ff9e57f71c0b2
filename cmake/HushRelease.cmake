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

if(MINGW AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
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

# The Windows release is built with clang for the MinGW target
# (cmake/clang-mingw-w64-x86_64.cmake), which writes its debug information as CodeView
# into a PDB beside the DLL: the form Visual Studio, WinDbg and crash-report services
# read. The DLL's debug directory names the PDB by file name alone, with the GUID and
# age that pair the two. The compiler and the linker run with the trees' paths made
# relative (cmake/hush-relative-paths.sh says why), and the working directory is
# written as /hush-build.
set(HUSH_RELEASE_PDB OFF)
if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(HUSH_RELEASE_PDB ON)
  list(PREPEND _hush_release_flags -gcodeview)
  list(APPEND _hush_release_flags -ffile-compilation-dir=/hush-build)
  file(RELATIVE_PATH _hush_sources_from_build ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  string(REGEX REPLACE "/$" "" _hush_sources_from_build "${_hush_sources_from_build}")
  if(_hush_sources_from_build STREQUAL "")
    set(_hush_sources_from_build .)
  endif()
  set(_hush_relative_paths bash ${PROJECT_SOURCE_DIR}/cmake/hush-relative-paths.sh
      ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${_hush_sources_from_build})
endif()

function(hush_release_binary target)
  target_compile_options(${target} PRIVATE ${_hush_release_flags})
  if(HUSH_LTO_ACTIVE)
    target_link_options(${target} PRIVATE ${_hush_release_flags})
  endif()
  if(MINGW)
    # The PE header's TimeDateStamp (and the export table's) would be the link time.
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
  endif()
  if(HUSH_RELEASE_LINKER_SCRIPT)
    target_link_options(${target} PRIVATE -Wl,-T,${HUSH_RELEASE_LINKER_SCRIPT})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${HUSH_RELEASE_LINKER_SCRIPT})
  endif()
  if(HUSH_RELEASE_PDB)
    # <name>.pdb beside the DLL, named in its debug directory without a path. The
    # MinGW runtime's static libraries bring DWARF sections of their own, which lld
    # keeps whenever it writes a PDB: they are stripped, which changes no loaded
    # section and so nothing the PDB describes.
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${_hush_relative_paths}"
                          CXX_LINKER_LAUNCHER "${_hush_relative_paths}")
    target_link_options(${target} PRIVATE
      -Wl,--pdb=$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.pdb
      -Wl,--Xlink=-pdbaltpath:%_PDB% -Wl,--Xlink=-pdbsourcepath:/hush-build)
    # The runtime's compiler identification, which GCC's linker script discards in the
    # GCC build, is blanked in place (cmake/blank-compiler-idents.pl says why).
    find_program(HUSH_PERL perl REQUIRED)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:${target}>
      COMMAND ${HUSH_PERL} ${PROJECT_SOURCE_DIR}/cmake/blank-compiler-idents.pl $<TARGET_FILE:${target}>
      COMMENT "Stripping the runtime's DWARF sections and compiler identification off $<TARGET_FILE_NAME:${target}>"
      VERBATIM)
    return()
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
  if(HUSH_RELEASE_PDB)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${_hush_relative_paths}")
  endif()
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
if(HUSH_RELEASE_PDB)
  install(FILES $<TARGET_FILE_DIR:hush>/$<TARGET_FILE_BASE_NAME:hush>.pdb
          DESTINATION ${_hush_binary_destination} COMPONENT symbols EXCLUDE_FROM_ALL)
else()
  install(FILES $<TARGET_FILE:hush>.debug DESTINATION ${_hush_binary_destination}
          COMPONENT symbols EXCLUDE_FROM_ALL)
endif()

# The packages: one archive of what ships and one of the symbols, each with its SHA-256,
# all in HUSH_PACKAGE_DIRECTORY (a release of both platforms puts them in one).
if(WIN32)
  set(HUSH_PACKAGE_PLATFORM windows-x64)
  set(CPACK_GENERATOR ZIP)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(HUSH_PACKAGE_PLATFORM linux-arm64)
  set(CPACK_GENERATOR TGZ)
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
# Every archive gives each file the commit's time (CPack reads SOURCE_DATE_EPOCH), so
# that two builds of one commit give byte-identical archives and anyone can rebuild a
# release and compare its published checksums. A builder's SOURCE_DATE_EPOCH wins, then
# the time of the commit the sources are checked out at; sources without their history
# (a copy, an archive of them) get 1980-01-01, the oldest time a zip can hold.
set(HUSH_SOURCE_DATE_EPOCH "" CACHE STRING
    "The time recorded for every file in the archives (empty: SOURCE_DATE_EPOCH, then the commit's)")
set(_hush_epoch "${HUSH_SOURCE_DATE_EPOCH}")
if(_hush_epoch STREQUAL "" AND DEFINED ENV{SOURCE_DATE_EPOCH})
  set(_hush_epoch "$ENV{SOURCE_DATE_EPOCH}")
endif()
if(_hush_epoch STREQUAL "")
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE _hush_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT _hush_epoch MATCHES "^[0-9]+$")
  set(_hush_epoch 315532800)
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/HushCPackTime.cmake
     CONTENT "set(ENV{SOURCE_DATE_EPOCH} ${_hush_epoch})\n")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/HushCPackTime.cmake)
include(CPack)

# The release of every platform (HUSH_RELEASE_PACKAGES, the release preset): this Linux
# build also cross-builds the Windows release in windows/ and the AArch64 Linux release
# in arm64/ with the same settings, and their packages go to the same directory. The
# release preset's package steps run CPack in each tree. One tree rather than two presets and a script: a workflow has one
# configure step, so this way one workflow, and a game's user preset that inherits it,
# builds, packages and tests both with one mask.
if(HUSH_RELEASE_PACKAGES)
  include(ExternalProject)
  # hush_release_<name>: the release built in <name>/ with <toolchain> (a file of cmake/).
  function(hush_release_cross_tree name toolchain)
    ExternalProject_Add(hush_release_${name}
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${PROJECT_BINARY_DIR}/${name}
      PREFIX ${PROJECT_BINARY_DIR}/${name}-steps
      CMAKE_GENERATOR ${CMAKE_GENERATOR}
      CMAKE_CACHE_ARGS
        -DCMAKE_TOOLCHAIN_FILE:FILEPATH=${PROJECT_SOURCE_DIR}/cmake/${toolchain}
        -DCMAKE_BUILD_TYPE:STRING=${CMAKE_BUILD_TYPE}
        -DHUSH_ADDRESS_MASK:STRING=${HUSH_ADDRESS_MASK}
        -DHUSH_LTO:BOOL=${HUSH_LTO}
        -DHUSH_SOURCE_DATE_EPOCH:STRING=${_hush_epoch}
        -DHUSH_WARNINGS_AS_ERRORS:BOOL=${HUSH_WARNINGS_AS_ERRORS}
        -DHUSH_RELEASE:BOOL=ON
        -DHUSH_BUILD_TESTS:BOOL=OFF
        -DHUSH_BUILD_DEMO:BOOL=OFF
        -DHUSH_PACKAGE_DIRECTORY:PATH=${HUSH_PACKAGE_DIRECTORY}
      BUILD_ALWAYS ON
      INSTALL_COMMAND "")
  endfunction()
  set(HUSH_RELEASE_WINDOWS_DIR ${PROJECT_BINARY_DIR}/windows)
  hush_release_cross_tree(windows clang-mingw-w64-x86_64.cmake)
  set(HUSH_RELEASE_ARM64_DIR ${PROJECT_BINARY_DIR}/arm64)
  hush_release_cross_tree(arm64 aarch64-linux-gnu.cmake)
endif()

# The Unity package of the release (cmake/HushUnityPackage.cmake): both platforms'
# libraries as their archives ship them and the C# binding as the tree holds it, made
# again at every build, beside the other packages.
if(HUSH_RELEASE_PACKAGES)
  include(${PROJECT_SOURCE_DIR}/cmake/HushUnityName.cmake)
  set(HUSH_UNITY_PACKAGE ${HUSH_PACKAGE_DIRECTORY}/${HUSH_UNITY_PACKAGE_NAME}-${PROJECT_VERSION}.tgz)
  add_custom_target(hush_unity_package ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DWINDOWS_DLL=${HUSH_RELEASE_WINDOWS_DIR}/bin/hush.dll -DLINUX_SO=$<TARGET_FILE:hush>
            -DWORK=${PROJECT_BINARY_DIR}/unity -DOUTPUT=${HUSH_UNITY_PACKAGE}
            -P ${PROJECT_SOURCE_DIR}/cmake/HushUnityPackage.cmake
    COMMENT "Making the Unity package"
    VERBATIM)
  add_dependencies(hush_unity_package hush hush_release_windows)
endif()
