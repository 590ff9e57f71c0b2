# A release build (HUSH_RELEASE: the release and bench presets): the library as a game
# ships it to every player, cheaters included: the fifteen exports, no symbol table or
# debug sections, no path of the machine that built it, no time stamp, byte-identical
# from one build of a commit to the next. Its debug information is packaged apart.
if(NOT CMAKE_OBJCOPY OR NOT CMAKE_OBJDUMP)
  message(FATAL_ERROR "The toolchain's objcopy and objdump were not found (set "
                      "CMAKE_OBJCOPY, CMAKE_OBJDUMP): they split the debug information "
                      "off the shipped library")
endif()

# -g does not change the code GCC makes. Paths read as if every machine kept the sources
# in /hush and the build tree in /hush-build (GCC takes the last map that matches, and
# the build tree may lie inside the sources); LTO compiles again at the link, told the
# same. -fno-ident: no object of ours names the compiler that built it.
set(_hush_release_flags -g -fno-ident
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=/hush
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=/hush-build)
set(_hush_debug_file $<TARGET_FILE:hush>.debug)
if(HUSH_LTO_ACTIVE)
  target_link_options(hush PRIVATE ${_hush_release_flags})
endif()
if(MINGW)
  # The PE header's TimeDateStamp (and the export table's) would be the link time.
  target_link_options(hush PRIVATE -Wl,--no-insert-timestamp)
endif()
if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang (the Windows release) writes CodeView into a PDB beside the DLL, which names it
  # by file name alone with the GUID and age that pair them; the working directory is
  # written as /hush-build.
  set(HUSH_RELEASE_PDB ON)
  set(_hush_debug_file $<TARGET_FILE_DIR:hush>/$<TARGET_FILE_BASE_NAME:hush>.pdb)
  list(PREPEND _hush_release_flags -gcodeview)
  list(APPEND _hush_release_flags -ffile-compilation-dir=/hush-build)
  target_link_options(hush PRIVATE -Wl,--pdb=${_hush_debug_file}
    -Wl,--Xlink=-pdbaltpath:%_PDB% -Wl,--Xlink=-pdbsourcepath:/hush-build)
  # clang 14 and lld record their command lines in the PDB and no option of theirs drops paths.
  cmake_path(RELATIVE_PATH PROJECT_SOURCE_DIR BASE_DIRECTORY ${PROJECT_BINARY_DIR}
             OUTPUT_VARIABLE _hush_sources_from_build)
  set(_hush_relative_paths bash ${PROJECT_SOURCE_DIR}/cmake/hush-relative-paths.sh
      ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${_hush_sources_from_build})
  set_target_properties(${HUSH_LIBRARY_OBJECTS} hush PROPERTIES CXX_COMPILER_LAUNCHER "${_hush_relative_paths}")
  set_target_properties(hush PROPERTIES CXX_LINKER_LAUNCHER "${_hush_relative_paths}")
  # lld keeps the MinGW runtime's own DWARF sections beside a PDB: stripped, which moves
  # no loaded section.
  add_custom_command(TARGET hush POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:hush>
    COMMENT "Stripping the runtime's DWARF sections off $<TARGET_FILE_NAME:hush>"
    VERBATIM)
endif()
# The shipped library and the objects that go into it, compiled with the same flags.
foreach(target IN LISTS HUSH_LIBRARY_OBJECTS ITEMS hush)
  target_compile_options(${target} PRIVATE ${_hush_release_flags})
endforeach()
if(NOT HUSH_RELEASE_PDB)
  # The debug information to <file>.debug, the library stripped to its exports.
  add_custom_command(TARGET hush POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DOBJDUMP=${CMAKE_OBJDUMP}
            -DBINARY=$<TARGET_FILE:hush> -P ${PROJECT_SOURCE_DIR}/cmake/HushSplitDebug.cmake
    COMMENT "Splitting the debug information off $<TARGET_FILE_NAME:hush>"
    VERBATIM)
endif()

# The packages are made of the install rules: a tree without them (a weakened benchmark
# tree) has its library built as released and no packages.
if(NOT HUSH_INSTALL_RULES)
  if(HUSH_RELEASE_PACKAGES)
    message(FATAL_ERROR "HUSH_RELEASE_PACKAGES packages the install rules: turn HUSH_INSTALL on")
  endif()
  return()
endif()

# The debug file lies beside the library in the symbols archive, so that unpacking it
# over the package puts each one where a debugger looks for it; cmake --install leaves
# it out. Each archive holds one folder, hush-<version>-<platform>, an install prefix:
# the platforms' archives unpack side by side, the symbols into their package's.
if(WIN32)
  install(FILES ${_hush_debug_file} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT symbols EXCLUDE_FROM_ALL)
  set(HUSH_PACKAGE_PLATFORM windows-x64)
  set(CPACK_GENERATOR ZIP)
else()
  install(FILES ${_hush_debug_file} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT symbols EXCLUDE_FROM_ALL)
  set(HUSH_PACKAGE_PLATFORM linux-x64)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(HUSH_PACKAGE_PLATFORM linux-arm64)
  endif()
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
set(CPACK_PACKAGE_FILE_NAME hush-${PROJECT_VERSION}-${HUSH_PACKAGE_PLATFORM})
set(CPACK_ARCHIVE_HUSH_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-symbols)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_VERBATIM_VARIABLES ON)
# Every archive gives each file one time (CPack reads SOURCE_DATE_EPOCH), so that anyone
# can rebuild a release and compare its checksums: a builder's SOURCE_DATE_EPOCH, else
# the commit's; sources without history get 1980-01-01, the oldest a zip can hold.
set(HUSH_SOURCE_DATE_EPOCH "" CACHE STRING
    "The time recorded for every file in the archives (empty: SOURCE_DATE_EPOCH, then the commit's)")
set(_hush_epoch "${HUSH_SOURCE_DATE_EPOCH}")
if(_hush_epoch STREQUAL "")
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
if(NOT HUSH_RELEASE_PACKAGES)
  return()
endif()

# The release of every platform (the release preset): this Linux tree also builds the
# Windows release in windows/ and the AArch64 one in arm64/ with the same settings, and
# their packages go to the same directory, so that one workflow (one configure step),
# and a game's user preset that inherits it, builds, packages and tests all with one mask.
include(ExternalProject)
set(_hush_cross_trees windows arm64)
set(_hush_cross_toolchains clang-mingw-w64-x86_64 aarch64-linux-gnu)
foreach(name toolchain IN ZIP_LISTS _hush_cross_trees _hush_cross_toolchains)
  string(TOUPPER ${name} upper)
  set(HUSH_RELEASE_${upper}_DIR ${PROJECT_BINARY_DIR}/${name})
  ExternalProject_Add(hush_release_${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${PROJECT_BINARY_DIR}/${name}
    PREFIX ${PROJECT_BINARY_DIR}/${name}-steps
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_CACHE_ARGS
      -DCMAKE_TOOLCHAIN_FILE:FILEPATH=${PROJECT_SOURCE_DIR}/cmake/${toolchain}.cmake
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
endforeach()

# The Unity package: both platforms' libraries as their archives ship them and the C#
# binding as the tree holds it, made again at every build, beside the other packages.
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
