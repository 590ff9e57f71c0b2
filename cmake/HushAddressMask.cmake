# The registry XORs every variable address it keeps with HUSH_ADDRESS_MASK. The value is
# fixed when the library is built; 0 would leave the addresses in plain form.
function(hush_check_address_mask mask)
  if(NOT mask MATCHES "^0[xX][0-9a-fA-F]+$|^[0-9]+$")
    message(FATAL_ERROR "HUSH_ADDRESS_MASK must be a decimal or 0x-prefixed hexadecimal "
                        "number, not '${mask}'")
  endif()
  if(mask MATCHES "^0[xX]0*$|^0+$")
    message(FATAL_ERROR "HUSH_ADDRESS_MASK must not be zero: the registry would keep "
                        "variable addresses in plain form")
  endif()
  string(REGEX REPLACE "^0[xX]0*" "" digits "${mask}")
  string(LENGTH "${digits}" length)
  if(mask MATCHES "^0[xX]" AND length GREATER 16)
    message(FATAL_ERROR "HUSH_ADDRESS_MASK must fit in 64 bits, not '${mask}'")
  endif()
  if(NOT mask MATCHES "^0[xX]" AND (length GREATER 20 OR (length EQUAL 20 AND mask STRGREATER "18446744073709551615")))
    message(FATAL_ERROR "HUSH_ADDRESS_MASK must fit in 64 bits, not '${mask}'")
  endif()
endfunction()

# Run as a script (cmake -DMASK=... -P HushAddressMask.cmake) it checks one value.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  hush_check_address_mask("${MASK}")
endif()
