# The registry XORs every variable address it keeps with HUSH_ADDRESS_MASK. The value is
# fixed when the library is built; 0 would leave the addresses in plain form.
#
# hush_address_mask_literal(<mask> <result>) checks the setting and sets <result> to the
# one form the compiler is given: 0x and sixteen lower-case hex digits. The setting is
# decimal or 0x-prefixed hexadecimal; a decimal with leading zeros is still decimal
# (pasted as it was written, C would read 0123 as octal 83 and refuse 089).
function(hush_address_mask_literal mask result)
  if(NOT mask MATCHES "^0[xX][0-9a-fA-F]+$|^[0-9]+$")
    message(FATAL_ERROR "HUSH_ADDRESS_MASK must be a decimal or 0x-prefixed hexadecimal "
                        "number, not '${mask}'")
  endif()
  if(mask MATCHES "^0[xX]0*$|^0+$")
    message(FATAL_ERROR "HUSH_ADDRESS_MASK must not be zero: the registry would keep "
                        "variable addresses in plain form")
  endif()
  if(mask MATCHES "^0[xX]0*(.*)$")
    set(digits "${CMAKE_MATCH_1}")
    string(LENGTH "${digits}" length)
    if(length GREATER 16)
      message(FATAL_ERROR "HUSH_ADDRESS_MASK must fit in 64 bits, not '${mask}'")
    endif()
    string(TOLOWER "${digits}" digits)
    string(REPEAT "0" 16 padding)
    string(PREPEND digits "${padding}")
    string(SUBSTRING "${digits}" ${length} 16 digits)
    set(${result} "0x${digits}" PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "${mask}" length)
  if(length GREATER 20)
    message(FATAL_ERROR "HUSH_ADDRESS_MASK must fit in 64 bits, not '${mask}'")
  endif()
  # CMake's arithmetic is signed 64-bit: the decimal is read into two 32-bit halves, so
  # that every step stays far below 2^63 and a carry out of the high half is an overflow.
  set(high 0)
  set(low 0)
  string(REGEX MATCHALL "[0-9]" decimal_digits "${mask}")
  foreach(digit IN LISTS decimal_digits)
    math(EXPR low "${low} * 10 + ${digit}")
    math(EXPR high "${high} * 10 + (${low} >> 32)")
    math(EXPR low "${low} & 0xFFFFFFFF")
    if(high GREATER 4294967295)
      message(FATAL_ERROR "HUSH_ADDRESS_MASK must fit in 64 bits, not '${mask}'")
    endif()
  endforeach()
  set(hex "")
  foreach(half IN ITEMS ${high} ${low})
    math(EXPR half "${half} + 0x100000000" OUTPUT_FORMAT HEXADECIMAL)
    # 0x1 followed by the half's eight digits, zeros kept.
    string(SUBSTRING "${half}" 3 8 half)
    string(APPEND hex "${half}")
  endforeach()
  string(TOLOWER "${hex}" hex)
  set(${result} "0x${hex}" PARENT_SCOPE)
endfunction()

# Run as a script (cmake -DMASK=... [-DEXPECT=0x...] -P HushAddressMask.cmake) it checks
# one value and, given EXPECT, that the literal made of it is exactly that.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  hush_address_mask_literal("${MASK}" literal)
  if(DEFINED EXPECT AND NOT literal STREQUAL EXPECT)
    message(FATAL_ERROR "HUSH_ADDRESS_MASK '${MASK}' became ${literal}, expected ${EXPECT}")
  endif()
endif()
