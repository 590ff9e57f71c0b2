# Whether programs bind the library's functions at load (cmake/HushHardening.cmake,
# hush_bind_at_load, says why they must).
#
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
  # cmake -DPROGRAMS=a;b -P HushBindsNow.cmake: checks each program.
  if(NOT PROGRAMS)
    message(FATAL_ERROR "HushBindsNow.cmake needs -DPROGRAMS=a;b (and found no program to check)")
  endif()
  foreach(program IN LISTS PROGRAMS)
    hush_check_binds_now("${program}")
  endforeach()
  return()
endif()

# hush_add_binds_now_test(): a test that every program of this build tree that links
# the library binds at load, found by walking the tree's targets: a program added
# later is checked without a word here. Called once every directory has been added.
function(hush_add_binds_now_test)
  if(WIN32)
    return()  # PE imports are bound at load
  endif()
  set(programs "")
  set(directories ${PROJECT_SOURCE_DIR})
  while(directories)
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
  if(NOT programs)
    return()
  endif()
  list(JOIN programs "$<SEMICOLON>" programs)
  add_test(NAME binds_now COMMAND ${CMAKE_COMMAND} "-DPROGRAMS=${programs}"
           -P ${PROJECT_SOURCE_DIR}/cmake/HushBindsNow.cmake)
endfunction()
