# The consumer tests of an installed hush, for an install prefix: the staged install of
# this build (consumer/), or an unpacked release package (release/). Each test is added
# with the fixtures that make its prefix ready.
set(HUSH_CONSUMERS ${CMAKE_CURRENT_LIST_DIR})

# hush_shipped_file(<name> <out>): where an install puts the shipped file <name>.
function(hush_shipped_file name out)
  string(REPLACE "." "\\." name "${name}")
  list(FILTER HUSH_SHIPPED_FILES INCLUDE REGEX "/${name}$")
  set(${out} ${HUSH_SHIPPED_FILES} PARENT_SCOPE)
endfunction()

# hush_installed_files(<linux|windows> <out>): every path an install of this build's
# configuration holds on that platform (a release of both reads both).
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

# hush_add_find_package_test(<name> <prefix> <binary> <fixtures> <setting>...): the
# find_package/ project against the package in <prefix>, built in <binary> and run
# (project.cmake), with the settings given (-DPROGRAMS=..., a compiler or a toolchain).
function(hush_add_find_package_test name prefix binary fixtures)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${HUSH_CONSUMERS}/find_package -DBINARY=${binary}
            -DSTAGE=${prefix} -DPACKAGE_DIR=${prefix}/${CMAKE_INSTALL_LIBDIR}/cmake/hush
            -DVERSION=${PROJECT_VERSION} "-DGENERATOR=${CMAKE_GENERATOR}"
            -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM} -DBUILD_TYPE=${CMAKE_BUILD_TYPE} ${ARGN}
            -P ${HUSH_CONSUMERS}/project.cmake)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}" TIMEOUT 300)
endfunction()

# hush_add_pkg_config_test(<name> <prefix> <binary> <fixtures> [-DRELOCATABLE=ON]): the C
# consumer built with what pkg-config gives for <prefix> alone, and run (pkg_config.cmake).
function(hush_add_pkg_config_test name prefix binary fixtures)
  find_program(HUSH_PKG_CONFIG NAMES pkg-config pkgconf)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "$<SEMICOLON>" emulator)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DPKG_CONFIG=${HUSH_PKG_CONFIG} -DC_COMPILER=${CMAKE_C_COMPILER}
            "-DEMULATOR=${emulator}"
            -DSOURCE=${HUSH_CONSUMERS}/pkg_config/consumer.c -DBINARY=${binary}
            -DSTAGE=${prefix} -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DVERSION=${PROJECT_VERSION} ${ARGN}
            -P ${HUSH_CONSUMERS}/pkg_config.cmake)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}" TIMEOUT 120)
endfunction()

# hush_add_msvc_abi_test(<name> <prefix> <binary> <fixtures> <emulator>): a C program
# built as an MSVC user builds one, with _MSC_VER defined: clang in MSVC mode and
# lld-link against <prefix>'s hush.lib, run under Wine beside its hush.dll
# (msvc_abi.cmake). <emulator> is a list with $<SEMICOLON>.
function(hush_add_msvc_abi_test name prefix binary fixtures emulator)
  find_program(HUSH_CLANG NAMES clang-14 REQUIRED)
  find_program(HUSH_LLD_LINK NAMES lld-link-14 REQUIRED)
  find_program(HUSH_LLVM_DLLTOOL NAMES llvm-dlltool-14 REQUIRED)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DCLANG=${HUSH_CLANG} -DLLD_LINK=${HUSH_LLD_LINK}
            -DDLLTOOL=${HUSH_LLVM_DLLTOOL} -DSOURCE_DIR=${HUSH_CONSUMERS}/msvc_abi
            -DBINARY=${binary} -DSTAGE=${prefix} -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
            -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DBINDIR=${CMAKE_INSTALL_BINDIR}
            "-DEMULATOR=${emulator}" -P ${HUSH_CONSUMERS}/msvc_abi.cmake)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}" TIMEOUT 120)
endfunction()
