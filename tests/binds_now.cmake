# Whether programs bind the library's functions at load (the top CMakeLists.txt says why
# they must). Run as a script, cmake -DPROGRAMS=a;b -P binds_now.cmake checks each.

# hush_check_binds_now(program): fails unless the ELF program binds every function at
# load (DT_BIND_NOW, or DF_BIND_NOW / DF_1_NOW in its flags).
function(hush_check_binds_now program)
  find_program(readelf NAMES readelf REQUIRED)
  execute_process(COMMAND "${readelf}" -d "${program}" OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  if(NOT dynamic MATCHES "\\(BIND_NOW\\)|\\(FLAGS\\)[^\n]*BIND_NOW|\\(FLAGS_1\\)[^\n]*NOW")
    message(FATAL_ERROR "${program} binds lazily: the loader's resolver would keep the first "
                        "call's arguments in its own frame. Link it with -z now.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT PROGRAMS)
    message(FATAL_ERROR "binds_now.cmake needs -DPROGRAMS=a;b (and found no program to check)")
  endif()
  foreach(program IN LISTS PROGRAMS)
    hush_check_binds_now("${program}")
  endforeach()
  return()
endif()

# hush_add_binds_now_test(): a test that every program of this build tree that links
# the library binds at load, found by walking the tree's targets, so that a program
# added later is checked too. Called once every directory has been added. PE imports
# are always bound at load.
function(hush_add_binds_now_test)
  set(programs "")
  set(directories ${PROJECT_SOURCE_DIR})
  while(directories AND NOT WIN32)
    list(POP_FRONT directories directory)
    get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${children})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(libraries ${target} LINK_LIBRARIES)
      if(type STREQUAL "EXECUTABLE" AND ("hush" IN_LIST libraries OR "hush::hush" IN_LIST libraries))
        list(APPEND programs $<TARGET_FILE:${target}>)
      endif()
    endforeach()
  endwhile()
  if(programs)
    list(JOIN programs "$<SEMICOLON>" programs)
    add_test(NAME binds_now COMMAND ${CMAKE_COMMAND} "-DPROGRAMS=${programs}"
             -P ${PROJECT_SOURCE_DIR}/tests/binds_now.cmake)
  endif()
endfunction()
