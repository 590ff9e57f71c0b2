# Helpers of the test suites' cmake -P scripts (the export, package, consumer and docs checks).

# hush_run_tool(<out> <command>...): a tool's output; its failure stops the script with
# what it printed.
function(hush_run_tool out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# hush_unpack(<archive> <directory>): a zip or tar archive unpacked into a fresh directory.
function(hush_unpack archive directory)
  file(REMOVE_RECURSE "${directory}")
  file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${directory}")
endfunction()

# hush_list_tree(<directory> <out>): every file and link under it, relative, sorted.
function(hush_list_tree directory out)
  file(GLOB_RECURSE paths LIST_DIRECTORIES false RELATIVE "${directory}" "${directory}/*")
  list(SORT paths)
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

# hush_copy_sources(<source> <copy>): the source tree without build trees and .git.
function(hush_copy_sources source copy)
  file(GLOB entries LIST_DIRECTORIES true "${source}/*" "${source}/.*")
  list(FILTER entries EXCLUDE REGEX "/(build|\\.git)$")
  file(MAKE_DIRECTORY "${copy}")
  file(COPY ${entries} DESTINATION "${copy}")
endfunction()

# hush_doc_block(<file> <marker> <language> <out>): the first ```<language> block after
# <marker> in a Markdown file, so that a test runs a page's example as written.
function(hush_doc_block file marker language out)
  file(READ "${file}" text)
  string(FIND "${text}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file} has no '${marker}'")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  string(FIND "${text}" "```${language}\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${file} has no ${language} block after '${marker}'")
  endif()
  string(SUBSTRING "${text}" ${start} -1 text)
  string(REGEX REPLACE "^```[^\n]*\n" "" text "${text}")
  string(FIND "${text}" "\n```" end)
  string(SUBSTRING "${text}" 0 ${end} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()

# hush_require(<variable>...): stops the script unless each was given (-D<variable>=...).
function(hush_require)
  foreach(variable IN LISTS ARGN)
    if(NOT DEFINED ${variable})
      cmake_path(GET CMAKE_SCRIPT_MODE_FILE FILENAME script)
      message(FATAL_ERROR "${script} needs -D${variable}=...")
    endif()
  endforeach()
endfunction()
