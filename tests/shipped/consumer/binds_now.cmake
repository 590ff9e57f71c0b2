# hush_check_binds_now(program): fails unless the ELF program binds every function at
# load (DT_BIND_NOW, or DF_BIND_NOW / DF_1_NOW in its flags), as the package asks of
# every program that links it.
function(hush_check_binds_now program)
  find_program(readelf NAMES readelf REQUIRED)
  execute_process(COMMAND "${readelf}" -d "${program}" OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  if(NOT dynamic MATCHES "\\(BIND_NOW\\)|\\(FLAGS\\)[^\n]*BIND_NOW|\\(FLAGS_1\\)[^\n]*NOW")
    message(FATAL_ERROR "${program} binds lazily: the loader's resolver would keep the first "
                        "call's arguments in its own frame. Link it with -z now.")
  endif()
endfunction()
