# Builds the C consumer with the flags pkg-config gives for the staging prefix alone, and
# runs it against the staged library.
# Usage: cmake -DPKG_CONFIG=... -DC_COMPILER=... -DSOURCE=... -DBINARY=... -DSTAGE=...
#   -DLIBDIR=lib -DVERSION=... -P pkg_config.cmake
foreach(variable PKG_CONFIG C_COMPILER SOURCE BINARY STAGE LIBDIR VERSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "pkg_config.cmake needs -D${variable}=...")
  endif()
endforeach()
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
pkg_config(cflags --cflags)
pkg_config(libs --libs)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")

file(REMOVE_RECURSE "${BINARY}")
file(MAKE_DIRECTORY "${BINARY}")
execute_process(
  COMMAND "${C_COMPILER}" -std=c99 -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion
          -Wshadow -Werror ${cflags} "${SOURCE}" -o "${BINARY}/hush_c_consumer" ${libs}
  COMMAND_ERROR_IS_FATAL ANY)
include(${CMAKE_CURRENT_LIST_DIR}/binds_now.cmake)
hush_check_binds_now("${BINARY}/hush_c_consumer")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${STAGE}/${LIBDIR}" "${BINARY}/hush_c_consumer"
  COMMAND_ERROR_IS_FATAL ANY)
