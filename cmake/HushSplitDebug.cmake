# Splits a freshly linked library's debug information off into <binary>.debug and strips
# the library down to what it exports, with a debug link (the debug file's name and
# CRC) by which a debugger pairs them again. A library that is split already is left
# alone: the build may run this step again without linking first, and the stripped
# file would then make an empty debug file.
# Usage: cmake -DOBJCOPY=... -DOBJDUMP=... -DBINARY=... -P HushSplitDebug.cmake
execute_process(COMMAND ${OBJDUMP} -h ${BINARY} OUTPUT_VARIABLE sections
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT sections MATCHES "\\.debug_info")
  if(sections MATCHES "\\.gnu_debuglink" AND EXISTS "${BINARY}.debug")
    return()
  endif()
  message(FATAL_ERROR "${BINARY} has no debug information to split off")
endif()
# objcopy writes the time of its run into a PE header unless SOURCE_DATE_EPOCH names
# one: 0, as the linker leaves it (--no-insert-timestamp).
set(ENV{SOURCE_DATE_EPOCH} 0)
get_filename_component(directory "${BINARY}" DIRECTORY)
get_filename_component(name "${BINARY}" NAME)
execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${name} ${name}.debug
                WORKING_DIRECTORY ${directory} COMMAND_ERROR_IS_FATAL ANY)
# .comment: the toolchain's start-up objects name the compiler there.
execute_process(COMMAND ${OBJCOPY} --strip-all --remove-section=.comment
                        --add-gnu-debuglink=${name}.debug ${name}
                WORKING_DIRECTORY ${directory} COMMAND_ERROR_IS_FATAL ANY)
