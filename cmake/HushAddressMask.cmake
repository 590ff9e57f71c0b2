# HUSH_ADDRESS_MASK, XORed into every address the registry keeps, in the one form the
# compiler reads as it stands; 0 would leave the addresses plain. As a script
# (cmake -DMASK=... -P HushAddressMask.cmake) it checks one value.
function(hush_check_address_mask mask)
  string(REPEAT "[0-9a-fA-F]?" 15 more_digits)
  if(NOT mask MATCHES "^0x[0-9a-fA-F]${more_digits}$" OR mask MATCHES "^0x0+$")
    message(FATAL_ERROR "HUSH_ADDRESS_MASK must be 0x and 1 to 16 hex digits, not all "
                        "zero, not '${mask}'. Make a fresh one with: "
                        "echo 0x$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  hush_check_address_mask("${MASK}")
endif()
