# Helpers of the project's cmake -P scripts (the export and package checks).

# hush_run_tool(<out> <command>...): runs a tool and gives its output; its failure stops
# the script with what it printed.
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
  file(MAKE_DIRECTORY "${directory}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${archive}"
                  WORKING_DIRECTORY "${directory}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# hush_list_tree(<directory> <out>): every file and link under a directory, relative to
# it, sorted.
function(hush_list_tree directory out)
  file(GLOB_RECURSE paths LIST_DIRECTORIES false RELATIVE "${directory}" "${directory}/*")
  list(SORT paths)
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

# hush_copy_sources(<source> <copy>): the source tree copied to <copy>, without build
# trees and version control.
function(hush_copy_sources source copy)
  file(GLOB entries LIST_DIRECTORIES true "${source}/*" "${source}/.*")
  list(FILTER entries EXCLUDE REGEX "/(build|\\.git)$")
  file(MAKE_DIRECTORY "${copy}")
  file(COPY ${entries} DESTINATION "${copy}")
endfunction()
