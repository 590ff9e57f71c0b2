# docs/release.md's llvm-symbolizer lines for a crash report from a player, run as the
# page has them in the unpacked Windows package with its PDB beside the DLL, at the
# offset of GetHushData's entry: the frame they end with must be GetHushData, in its
# source file.
# Usage: cmake -DDOC=.../docs/release.md -DPACKAGE=<unpacked package> -DSYMBOLS=<unpacked
#   symbols> -DWORK=... -DOBJDUMP=... -P symbolizer.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
hush_require(DOC PACKAGE SYMBOLS WORK OBJDUMP)

# The package's folder with the symbols archive unpacked into it, as the page says.
file(REMOVE_RECURSE "${WORK}")
file(COPY "${PACKAGE}/bin/hush.dll" "${SYMBOLS}/bin/hush.pdb" DESTINATION "${WORK}/bin")

# GetHushData's entry: the export table lists each name's RVA by ordinal
# ("[   5] +base[   5] 4760 Export RVA"), the name table each name's ordinal.
execute_process(COMMAND "${OBJDUMP}" -p "${WORK}/bin/hush.dll" OUTPUT_VARIABLE table
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT table MATCHES "\\[ *([0-9]+)\\] GetHushData\n")
  message(FATAL_ERROR "No GetHushData in the export table of hush.dll:\n${table}")
endif()
set(ordinal "${CMAKE_MATCH_1}")
if(NOT table MATCHES "\\[ *${ordinal}\\] \\+base\\[ *[0-9]+\\] +([0-9a-f]+) Export RVA")
  message(FATAL_ERROR "No RVA for ordinal ${ordinal} in the export table of hush.dll:\n${table}")
endif()
set(rva "0x${CMAKE_MATCH_1}")

hush_doc_block("${DOC}" "## Reading a crash report from a player" sh lines)
if(NOT lines MATCHES "(^|\n)offset=0x[0-9a-f]+")
  message(FATAL_ERROR "The page's lines set no offset=0x...:\n${lines}")
endif()
string(REGEX REPLACE "(^|\n)offset=0x[0-9a-f]+" "\\1offset=${rva}" lines "${lines}")
execute_process(COMMAND sh -c "${lines}" WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The page's lines fail (${status}):\n${lines}\n${output}${errors}")
endif()
string(STRIP "${output}" output)
string(REPLACE "\n" ";" frames "${output}")
list(LENGTH frames count)
if(count LESS 2)
  message(FATAL_ERROR "llvm-symbolizer gave no frame at ${rva}:\n${output}")
endif()
math(EXPR function_at "${count} - 2")
list(GET frames ${function_at} function)
list(GET frames -1 source)
if(NOT function STREQUAL "GetHushData" OR NOT source MATCHES "^/hush/src/api/exports\\.cpp:[0-9]+:[0-9]+$")
  message(FATAL_ERROR "At GetHushData's entry (${rva}) the page's lines end with '${function}' "
                      "'${source}', not GetHushData in /hush/src/api/exports.cpp:\n${output}")
endif()
