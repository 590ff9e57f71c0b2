# Install rules: the headers, the shared library, and what other projects find it by:
# a CMake package (find_package(hush CONFIG) -> hush::hush) and a pkg-config file.
# On by default only when hush is the top-level project, so that a game that builds it
# with add_subdirectory does not install it along with itself.
# HUSH_INSTALL_RULES says to the rest of the build whether the rules were made.
option(HUSH_INSTALL "Generate the install rules and the package files" ${PROJECT_IS_TOP_LEVEL})
set(HUSH_INSTALL_RULES OFF)
if(NOT HUSH_INSTALL)
  return()
endif()
# A sanitized library is for testing only: never installed, and a program outside this
# build that links it would need the same runtime loaded first. Without install rules
# the package tests, which build such programs, are left out too. A checked library
# (HUSH_CHECK_RULES) is for a game's QA builds: never installed either.
if(NOT HUSH_SANITIZE STREQUAL "" OR HUSH_CHECK_RULES)
  return()
endif()
set(HUSH_INSTALL_RULES ON)

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The release package (cmake/HushRelease.cmake) is this component; the separate
# debug symbols are another.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME hush)

# Files of the source tree that ship as they are, each as <source>=<directory in the
# package>. The release package test promises exactly these paths too, so shipping
# another file (a language binding, say) is one line here.
set(HUSH_SHIPPED_SOURCES
  include/hush.h=${CMAKE_INSTALL_INCLUDEDIR}
  include/hush.hpp=${CMAKE_INSTALL_INCLUDEDIR}
  include/hush_detail.hpp=${CMAKE_INSTALL_INCLUDEDIR}
  bindings/csharp/Hush.cs=${CMAKE_INSTALL_DATADIR}/hush/csharp
  bindings/lua/hush.lua=${CMAKE_INSTALL_DATADIR}/hush/lua
  README.md=${CMAKE_INSTALL_DOCDIR}  # its links into docs/ hold there too
  docs/api.md=${CMAKE_INSTALL_DOCDIR}/docs
  docs/threading.md=${CMAKE_INSTALL_DOCDIR}/docs
  docs/security.md=${CMAKE_INSTALL_DOCDIR}/docs
  docs/windows.md=${CMAKE_INSTALL_DOCDIR}/docs
  docs/csharp.md=${CMAKE_INSTALL_DOCDIR}/docs
  docs/lua.md=${CMAKE_INSTALL_DOCDIR}/docs
  docs/release.md=${CMAKE_INSTALL_DOCDIR}/docs
  docs/versioning.md=${CMAKE_INSTALL_DOCDIR}/docs
  docs/platforms.md=${CMAKE_INSTALL_DOCDIR}/docs
  CHANGELOG.md=${CMAKE_INSTALL_DOCDIR}
  LICENSE=${CMAKE_INSTALL_DOCDIR}
  # For cross-building a game with the MinGW-w64 that builds hush (docs/windows.md).
  cmake/mingw-w64-x86_64.cmake=${CMAKE_INSTALL_DATADIR}/hush)
# HUSH_SHIPPED_FILES: the paths they take in an installed tree or a package, for the
# tests that check what is shipped.
set(HUSH_SHIPPED_FILES "")
foreach(entry IN LISTS HUSH_SHIPPED_SOURCES)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 source)
  list(GET entry 1 destination)
  install(FILES ${PROJECT_SOURCE_DIR}/${source} DESTINATION ${destination})
  get_filename_component(name ${source} NAME)
  list(APPEND HUSH_SHIPPED_FILES ${destination}/${name})
endforeach()

set(HUSH_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/hush)

# hush_shipped_file(<name> <out>): where an install puts the file of HUSH_SHIPPED_SOURCES
# that is called <name>.
function(hush_shipped_file name out)
  string(REPLACE "." "\\." name "${name}")
  list(FILTER HUSH_SHIPPED_FILES INCLUDE REGEX "/${name}$")
  set(${out} ${HUSH_SHIPPED_FILES} PARENT_SCOPE)
endfunction()

# hush_installed_files(<linux|windows> <out>): every path an install of this build's
# configuration holds on that platform (a release of both reads both): what ships of
# the sources, the package files, the library and its import libraries.
function(hush_installed_files platform out)
  string(TOLOWER "${CMAKE_BUILD_TYPE}" configuration)
  if(configuration STREQUAL "")
    set(configuration noconfig)
  endif()
  set(files ${HUSH_SHIPPED_FILES} ${CMAKE_INSTALL_LIBDIR}/pkgconfig/hush.pc)
  foreach(name hushConfig hushConfigVersion hushTargets hushTargets-${configuration})
    list(APPEND files ${HUSH_INSTALL_CMAKEDIR}/${name}.cmake)
  endforeach()
  if(platform STREQUAL "windows")
    list(APPEND files ${CMAKE_INSTALL_BINDIR}/hush.dll ${CMAKE_INSTALL_LIBDIR}/libhush.dll.a
                      ${CMAKE_INSTALL_LIBDIR}/hush.lib ${CMAKE_INSTALL_LIBDIR}/hush.def)
  else()
    foreach(suffix "" .${PROJECT_VERSION_MAJOR} .${PROJECT_VERSION})
      list(APPEND files ${CMAKE_INSTALL_LIBDIR}/libhush.so${suffix})
    endforeach()
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

target_include_directories(hush PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# What hush_bind_at_load (cmake/HushHardening.cmake) gives CMake users of the target,
# hush.pc gives everyone else.
if(NOT WIN32)
  set(HUSH_PC_LINK_FLAGS " -Wl,-z,now")
else()
  set(HUSH_PC_LINK_FLAGS "")
endif()

install(TARGETS hush EXPORT hushTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

if(MINGW)
  # MSVC users link hush.lib, made from a .def file of the fifteen names at the ordinals
  # the MinGW linkers give them (1..15, in the order of the names), which ships beside it.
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
# The major version is the SOVERSION: a package of another major version is refused.
# So is a package of another platform (cmake/hushConfigVersion.cmake.in), checked first.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/hushConfigVersionCheck.cmake
  COMPATIBILITY SameMajorVersion)
file(READ ${PROJECT_BINARY_DIR}/hushConfigVersionCheck.cmake HUSH_VERSION_CHECK)
configure_file(${PROJECT_SOURCE_DIR}/cmake/hushConfigVersion.cmake.in
               ${PROJECT_BINARY_DIR}/hushConfigVersion.cmake @ONLY)
unset(HUSH_VERSION_CHECK)
install(FILES ${PROJECT_BINARY_DIR}/hushConfig.cmake ${PROJECT_BINARY_DIR}/hushConfigVersion.cmake
        DESTINATION ${HUSH_INSTALL_CMAKEDIR})

# hush.pc names the prefix it is installed in, as the absolute path the install writes
# into (cmake --install --prefix included, taken when the install runs), so that
# pkg-config gives plain paths: <prefix>/lib, never <prefix>/lib/pkgconfig/../../lib.
# A release archive is unpacked anywhere: its hush.pc finds the prefix from its own
# place instead (${pcfiledir}, cmake/HushPackagedPc.cmake). Its library and include
# directories are the plain ones under the prefix.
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
file(RELATIVE_PATH CPACK_HUSH_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" CPACK_HUSH_PC_PREFIX "${CPACK_HUSH_PC_PREFIX}")
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/HushPackagedPc.cmake)
