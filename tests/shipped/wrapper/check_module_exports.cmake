# Fails unless the dynamic symbol table of MODULE (a shared object built on hush.hpp)
# names nothing of hush: what it exports, another module of the process, or a library
# preloaded into it, would share, and a cheat finds by name, stripped or not.
#   cmake -DNM=nm -DMODULE=libmodule.so -P check_module_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only -C ${MODULE}
                OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} -D failed on ${MODULE}: ${errors}")
endif()
string(REGEX MATCHALL "[^\n]*_install_handler[^\n]*" own "${symbols}")
if(own STREQUAL "")
  message(FATAL_ERROR "${MODULE} exports none of its own functions: the check reads the wrong table\n${symbols}")
endif()
string(REGEX MATCHALL "[^\n]*[Hh]ush[^\n]*" hush "${symbols}")
if(NOT hush STREQUAL "")
  list(JOIN hush "\n" hush)
  message(FATAL_ERROR "${MODULE} exports symbols of hush:\n${hush}")
endif()
message(STATUS "${MODULE} exports nothing of hush")
