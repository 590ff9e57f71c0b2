# Builds the MSVC-ABI consumer with clang in MSVC mode and lld-link against the staged
# hush.lib, then runs it with hush.dll copied beside it.
# Usage: cmake -DCLANG=... -DLLD_LINK=... -DDLLTOOL=... -DSOURCE_DIR=... -DBINARY=...
#   -DSTAGE=... -DINCLUDEDIR=include -DLIBDIR=lib -DBINDIR=bin -DEMULATOR=a;b -P msvc_abi.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
hush_require(CLANG LLD_LINK DLLTOOL SOURCE_DIR BINARY STAGE INCLUDEDIR LIBDIR BINDIR EMULATOR)

file(REMOVE_RECURSE "${BINARY}")
file(MAKE_DIRECTORY "${BINARY}")
# The three kernel32 functions the program calls, as an import library.
execute_process(
  COMMAND "${DLLTOOL}" -m i386:x86-64 -d "${SOURCE_DIR}/kernel32.def" -l "${BINARY}/kernel32.lib"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND "${CLANG}" --target=x86_64-pc-windows-msvc -ffreestanding -std=c11 -O2
          -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Werror
          -I "${STAGE}/${INCLUDEDIR}" -c "${SOURCE_DIR}/consumer.c" -o "${BINARY}/consumer.obj"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND "${LLD_LINK}" /nologo /nodefaultlib /entry:start /subsystem:console
          "/out:${BINARY}/hush_msvc_consumer.exe" "${BINARY}/consumer.obj"
          "${STAGE}/${LIBDIR}/hush.lib" "${BINARY}/kernel32.lib"
  COMMAND_ERROR_IS_FATAL ANY)
file(COPY "${STAGE}/${BINDIR}/hush.dll" DESTINATION "${BINARY}")
execute_process(COMMAND ${EMULATOR} "${BINARY}/hush_msvc_consumer.exe" COMMAND_ERROR_IS_FATAL ANY)
