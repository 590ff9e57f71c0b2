# Compiles the refusal case CASE of SOURCE with COMPILER (and INCLUDE for hush.hpp),
# and passes only when the compiler stops with a static_assert whose message holds
# MESSAGE: a case that compiles, or that fails for any other reason (an overload that
# does not match, a typo in the case), fails the test. CASE "none" must compile.
foreach(var COMPILER SOURCE INCLUDE CASE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_refusal.cmake needs -D${var}=")
  endif()
endforeach()
execute_process(
  COMMAND ${COMPILER} -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I${INCLUDE} -DHUSH_REFUSAL_${CASE} ${SOURCE}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(CASE STREQUAL "none")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the accepted calls did not compile:\n${output}")
  endif()
  return()
endif()
if(result EQUAL 0)
  message(FATAL_ERROR "case ${CASE} compiled: it must be refused")
endif()
# GCC: "static assertion failed: <message>"; clang: "static_assert failed ... \"<message>\"".
string(REGEX MATCH "static(_assert| assertion) failed[^\n]*" first "${output}")
string(FIND "${first}" "${MESSAGE}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "case ${CASE} was not refused by the rule \"${MESSAGE}\":\n${output}")
endif()
string(REGEX MATCHALL "error:" errors "${output}")
list(LENGTH errors count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "case ${CASE}: the rule's message must be the only error, not one of ${count}:\n${output}")
endif()
message(STATUS "case ${CASE} refused: ${first}")
