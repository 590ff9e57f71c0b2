# Builds the C consumer with the flags pkg-config gives for the staging prefix alone, and
# runs it against the staged library.
# Usage: cmake -DPKG_CONFIG=... -DC_COMPILER=... -DSOURCE=... -DBINARY=... -DSTAGE=...
#   -DLIBDIR=lib -DVERSION=... [-DRELOCATABLE=ON: a release archive's] [-DEMULATOR=a;b]
#   -P pkg_config.cmake
# EMULATOR runs the programs of a cross-built tree (qemu-user for AArch64).
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
hush_require(PKG_CONFIG C_COMPILER SOURCE BINARY STAGE LIBDIR VERSION)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config was not found when the build was configured: run scripts/bootstrap")
endif()

# Only the staged package is visible, never a hush.pc installed on the machine.
set(ENV{PKG_CONFIG_LIBDIR} "${STAGE}/${LIBDIR}/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

function(pkg_config result)
  execute_process(COMMAND "${PKG_CONFIG}" ${ARGN} hush OUTPUT_VARIABLE output
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${result} "${output}" PARENT_SCOPE)
endfunction()

pkg_config(found_version --modversion)
if(NOT found_version STREQUAL VERSION)
  message(FATAL_ERROR "hush.pc says version '${found_version}', the build is ${VERSION}")
endif()
# The directories are the plain ones of the prefix.
foreach(variable_directory "includedir;include" "libdir;${LIBDIR}")
  list(GET variable_directory 0 variable)
  list(GET variable_directory 1 directory)
  pkg_config(found --variable=${variable})
  file(REAL_PATH "${found}" found)
  file(REAL_PATH "${STAGE}/${directory}" expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "hush.pc gives ${variable} ${found}, not ${expected}")
  endif()
endforeach()
# The paths are plain: an install names its prefix as it is (<prefix>/lib), and a
# release archive, which names it from hush.pc's own place, gives them plain with
# --define-prefix.
if(RELOCATABLE)
  set(plain --define-prefix)
else()
  set(plain "")
endif()
pkg_config(plain_flags ${plain} --cflags --libs)
set(stage "${STAGE}")
cmake_path(NORMAL_PATH stage)
foreach(flag_directory "-I;include" "-L;${LIBDIR}")
  list(GET flag_directory 0 flag)
  list(GET flag_directory 1 directory)
  string(FIND " ${plain_flags} " " ${flag}${stage}/${directory} " at)
  if(at EQUAL -1)
    message(FATAL_ERROR "pkg-config ${plain} --cflags --libs gives '${plain_flags}', "
                        "not the plain ${flag}${stage}/${directory}")
  endif()
endforeach()
pkg_config(cflags --cflags)
pkg_config(libs --libs)
pkg_config(libdir --variable=libdir)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")

file(REMOVE_RECURSE "${BINARY}")
file(MAKE_DIRECTORY "${BINARY}")
# As docs/api.md says: the loader finds the library through the program's run path, or
# through LD_LIBRARY_PATH; never on its own from a prefix outside the system's.
set(warnings -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror)
execute_process(
  COMMAND "${C_COMPILER}" -std=c99 ${warnings} ${cflags} "${SOURCE}"
          -o "${BINARY}/hush_c_consumer" ${libs}
  COMMAND_ERROR_IS_FATAL ANY)
include(${CMAKE_CURRENT_LIST_DIR}/../../binds_now.cmake)
hush_check_binds_now("${BINARY}/hush_c_consumer")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${STAGE}/${LIBDIR}" ${EMULATOR} "${BINARY}/hush_c_consumer"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND "${C_COMPILER}" -std=c99 ${warnings} ${cflags} "${SOURCE}"
          -o "${BINARY}/hush_c_consumer_run_path" ${libs} "-Wl,-rpath,${libdir}"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${EMULATOR} "${BINARY}/hush_c_consumer_run_path"
  COMMAND_ERROR_IS_FATAL ANY)
