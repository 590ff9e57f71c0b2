# docs/release.md's way for a game to set its own address mask: its CMakeUserPresets.json,
# put into a copy of the sources. CMake must accept the file's workflow, and the library
# its configure preset builds must carry the file's mask and not the default one.
# Usage: cmake -DSOURCE_DIR=... -DDOC=.../docs/release.md -DWORK=... -DDEFAULT_MASK=...
#   -DLIBRARY_NAME=<file name of the built library> -P user_preset.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
hush_require(SOURCE_DIR DOC WORK DEFAULT_MASK LIBRARY_NAME)

# The page's command makes the mask that the page's file leaves to the user.
hush_doc_block("${DOC}" "## Your own address mask" sh command)
execute_process(COMMAND sh -c "${command}" OUTPUT_VARIABLE mask OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/HushAddressMask.cmake)
hush_check_address_mask("${mask}")
string(LENGTH "${mask}" length)
if(NOT length EQUAL 18)
  message(FATAL_ERROR "The page's command made '${mask}', not 0x and 16 hex digits")
endif()
hush_doc_block("${DOC}" "## Your own address mask" json presets)
string(JSON placeholder GET "${presets}" configurePresets 0 cacheVariables HUSH_ADDRESS_MASK)
if(NOT placeholder STREQUAL "<your mask>")
  message(FATAL_ERROR "The page's file gives the mask '${placeholder}': a mask copied from a "
                      "page is published; it must leave '<your mask>' to the user")
endif()
string(JSON presets SET "${presets}" configurePresets 0 cacheVariables HUSH_ADDRESS_MASK "\"${mask}\"")
string(JSON preset GET "${presets}" configurePresets 0 name)

set(copy "${WORK}/hush")
file(REMOVE_RECURSE "${WORK}")
hush_copy_sources("${SOURCE_DIR}" "${copy}")
file(WRITE "${copy}/CMakeUserPresets.json" "${presets}\n")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${copy}"
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "'${ARGN}' failed with the documented CMakeUserPresets.json:\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# CMake reads every preset of both files here, and refuses a workflow whose steps do
# not fit together.
run(${CMAKE_COMMAND} --workflow --list-presets)
if(NOT output MATCHES "\"${preset}\"")
  message(FATAL_ERROR "The workflow '${preset}' is not listed:\n${output}")
endif()
run(${CMAKE_COMMAND} --preset ${preset})
run(${CMAKE_COMMAND} --build --preset ${preset} --target hush)

# The masks (0x and up to 16 hex digits) as the bytes of a 64-bit little-endian
# immediate, in hex.
function(mask_bytes mask out)
  string(SUBSTRING "${mask}" 2 -1 digits)
  string(TOLOWER "0000000000000000${digits}" digits)
  string(LENGTH "${digits}" length)
  math(EXPR start "${length} - 16")
  string(SUBSTRING "${digits}" ${start} 16 digits)
  set(bytes "")
  foreach(at 14 12 10 8 6 4 2 0)
    string(SUBSTRING "${digits}" ${at} 2 byte)
    string(APPEND bytes "${byte}")
  endforeach()
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()
mask_bytes("${mask}" own)
mask_bytes("${DEFAULT_MASK}" default)
file(READ "${copy}/build/${preset}/bin/${LIBRARY_NAME}" library HEX)
string(FIND "${library}" "${own}" own_at)
string(FIND "${library}" "${default}" default_at)
if(own_at EQUAL -1 OR NOT default_at EQUAL -1)
  message(FATAL_ERROR "The library built with the '${preset}' preset does not carry its "
                      "mask ${mask} in place of the default ${DEFAULT_MASK}")
endif()
