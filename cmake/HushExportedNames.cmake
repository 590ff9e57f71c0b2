# hush_exported_names: the fifteen names, sorted, from the library's one list of them
# (src/api/exported_functions.h). Read by the build (the .def file that MSVC users get),
# by the export check and by the forged libraries that test it; an export table is
# never the source, since it is what the check reads.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../src/api/exported_functions.h _hush_list_text)
string(REGEX MATCHALL "\n  X\\([A-Za-z]+," _hush_rows "${_hush_list_text}")
string(REGEX REPLACE "\n  X\\(([A-Za-z]+)," "\\1" hush_exported_names "${_hush_rows}")
list(LENGTH hush_exported_names _hush_count)
if(NOT _hush_count EQUAL 15)
  message(FATAL_ERROR "src/api/exported_functions.h gave ${_hush_count} names, not fifteen: ${hush_exported_names}")
endif()
list(SORT hush_exported_names)
