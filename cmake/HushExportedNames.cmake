# hush_exported_names: the fifteen names, sorted, from the library's one list of them
# (src/api/exported_functions.h), for the .def file MSVC users get, the export check and
# its forged libraries; never an export table, which is what the check reads.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../src/api/exported_functions.h _hush_list_text)
string(REGEX MATCHALL "\n  X\\([A-Za-z]+," _hush_rows "${_hush_list_text}")
string(REGEX REPLACE "\n  X\\(([A-Za-z]+)," "\\1" hush_exported_names "${_hush_rows}")
list(LENGTH hush_exported_names _hush_count)
if(NOT _hush_count EQUAL 15)
  message(FATAL_ERROR "src/api/exported_functions.h gave ${_hush_count} names, not fifteen: ${hush_exported_names}")
endif()
list(SORT hush_exported_names)

# hush_write_def(<file> <name>...): a .def file of hush.dll that exports the names at
# ordinals 1, 2, ... in the order given, as the MinGW linkers number hush's exports.
function(hush_write_def file)
  set(lines "LIBRARY hush.dll\nEXPORTS\n")
  set(ordinal 0)
  foreach(name IN LISTS ARGN)
    math(EXPR ordinal "${ordinal} + 1")
    string(APPEND lines "  ${name} @${ordinal}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${lines}")
endfunction()
