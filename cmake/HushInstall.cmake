# Install rules: the headers, the library, a CMake package (find_package(hush CONFIG)
# -> hush::hush) and a pkg-config file. HUSH_INSTALL_RULES tells the rest of the build
# whether they were made: never for a sanitized library (a program outside this build
# that linked it would need the sanitizer's runtime loaded first) nor a checked one.
set(HUSH_INSTALL_RULES OFF)
if(NOT HUSH_INSTALL OR NOT HUSH_SANITIZE STREQUAL "" OR HUSH_CHECK_RULES)
  return()
endif()
set(HUSH_INSTALL_RULES ON)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
# The release package is this component; the separate debug symbols are another.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME hush)
set(HUSH_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/hush)

# Files of the source tree that ship as they are, as <sources>=<directory they take>;
# HUSH_SHIPPED_FILES, their installed paths, for the tests (the release packages' are
# in tests/shipped/release/manifests too). The MinGW-w64 toolchain file is for
# cross-building a game with the MinGW-w64 that builds hush (docs/windows.md).
set(HUSH_SHIPPED_FILES "")
foreach(shipped
    "include/hush.h include/hush.hpp include/hush_detail.hpp=${CMAKE_INSTALL_INCLUDEDIR}"
    "bindings/csharp/Hush.cs=${CMAKE_INSTALL_DATADIR}/hush/csharp"
    "bindings/lua/hush.lua=${CMAKE_INSTALL_DATADIR}/hush/lua"
    "README.md=${CMAKE_INSTALL_DOCDIR}"  # its links into docs/ hold there too
    "docs/api.md docs/threading.md docs/security.md docs/windows.md docs/csharp.md docs/lua.md \
docs/release.md docs/versioning.md docs/platforms.md=${CMAKE_INSTALL_DOCDIR}/docs"
    "CHANGELOG.md LICENSE=${CMAKE_INSTALL_DOCDIR}"
    "cmake/mingw-w64-x86_64.cmake=${CMAKE_INSTALL_DATADIR}/hush")
  string(REGEX REPLACE "=.*" "" sources "${shipped}")
  string(REGEX REPLACE "^[^=]*=" "" destination "${shipped}")
  separate_arguments(sources)
  foreach(source IN LISTS sources)
    install(FILES ${PROJECT_SOURCE_DIR}/${source} DESTINATION ${destination})
    cmake_path(GET source FILENAME name)
    list(APPEND HUSH_SHIPPED_FILES ${destination}/${name})
  endforeach()
endforeach()

target_include_directories(hush PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS hush EXPORT hushTargets)  # to GNUInstallDirs' bin/ and lib/

if(MINGW)
  # MSVC users link hush.lib, made from a .def file (shipped beside it) of the fifteen
  # names at the ordinals the MinGW linkers give them: 1..15, in the names' order.
  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "The toolchain's dlltool was not found (set CMAKE_DLLTOOL): "
                        "it makes the import library hush.lib for MSVC users")
  endif()
  include(${PROJECT_SOURCE_DIR}/cmake/HushExportedNames.cmake)
  set(_hush_def_file ${CMAKE_BINARY_DIR}/bin/hush.def)
  hush_write_def(${_hush_def_file} ${hush_exported_names})
  set(_hush_msvc_implib ${CMAKE_BINARY_DIR}/bin/hush.lib)
  add_custom_command(OUTPUT ${_hush_msvc_implib}
    COMMAND ${CMAKE_DLLTOOL} --machine i386:x86-64 --dllname hush.dll
            --input-def ${_hush_def_file} --output-lib ${_hush_msvc_implib}
    DEPENDS ${_hush_def_file}
    COMMENT "Making the import library hush.lib"
    VERBATIM)
  add_custom_target(hush_msvc_import_library ALL DEPENDS ${_hush_msvc_implib})
  install(FILES ${_hush_msvc_implib} ${_hush_def_file} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(EXPORT hushTargets NAMESPACE hush:: DESTINATION ${HUSH_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/hushConfig.cmake.in
  ${PROJECT_BINARY_DIR}/hushConfig.cmake
  INSTALL_DESTINATION ${HUSH_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR)
# A package of another major version (the SOVERSION) is refused, and before that one of
# another platform (cmake/hushConfigVersion.cmake.in).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/hushConfigVersionCheck.cmake
  COMPATIBILITY SameMajorVersion)
file(READ ${PROJECT_BINARY_DIR}/hushConfigVersionCheck.cmake HUSH_VERSION_CHECK)
configure_file(${PROJECT_SOURCE_DIR}/cmake/hushConfigVersion.cmake.in
               ${PROJECT_BINARY_DIR}/hushConfigVersion.cmake @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/hushConfig.cmake ${PROJECT_BINARY_DIR}/hushConfigVersion.cmake
        DESTINATION ${HUSH_INSTALL_CMAKEDIR})

# hush.pc names the prefix the install writes into (cmake --install --prefix included),
# so that pkg-config gives plain paths, not <prefix>/lib/pkgconfig/../../lib; a release
# archive's finds it from its own place (cmake/HushPackagedPc.cmake). It gives everyone
# else the binding at load that CMake users get from the target.
if(NOT WIN32)
  set(HUSH_PC_LINK_FLAGS " -Wl,-z,now")
endif()
file(RELATIVE_PATH HUSH_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH HUSH_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
set(HUSH_PC_PREFIX "@HUSH_PC_PREFIX@")  # filled in by the install
configure_file(${PROJECT_SOURCE_DIR}/cmake/hush.pc.in ${PROJECT_BINARY_DIR}/hush.pc.in @ONLY)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  cmake_path(ABSOLUTE_PATH prefix NORMALIZE)
  string(REGEX REPLACE \"/$\" \"\" HUSH_PC_PREFIX \"\${prefix}\")
  configure_file(\"${PROJECT_BINARY_DIR}/hush.pc.in\" \"${PROJECT_BINARY_DIR}/hush.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/hush.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
cmake_path(RELATIVE_PATH CMAKE_INSTALL_PREFIX BASE_DIRECTORY ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
           OUTPUT_VARIABLE CPACK_HUSH_PC_PREFIX)
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/HushPackagedPc.cmake)
