# Splits a freshly linked library's debug information off into <binary>.debug and strips
# the library to its exports, with a debug link (name and CRC) that pairs them again.
# A library split already is left alone: the build may run this again without linking,
# and the stripped file would make an empty debug file.
# Usage: cmake -DOBJCOPY=... -DOBJDUMP=... -DBINARY=... -P HushSplitDebug.cmake
execute_process(COMMAND ${OBJDUMP} -h ${BINARY} OUTPUT_VARIABLE sections
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT sections MATCHES "\\.debug_info")
  if(sections MATCHES "\\.gnu_debuglink" AND EXISTS "${BINARY}.debug")
    return()
  endif()
  message(FATAL_ERROR "${BINARY} has no debug information to split off")
endif()
# objcopy writes its run's time into a PE header unless told one: 0, as the linker's.
set(ENV{SOURCE_DATE_EPOCH} 0)
cmake_path(GET BINARY PARENT_PATH directory)
cmake_path(GET BINARY FILENAME name)
execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${name} ${name}.debug
                WORKING_DIRECTORY ${directory} COMMAND_ERROR_IS_FATAL ANY)
# .comment: the toolchain's start-up objects name the compiler there.
execute_process(COMMAND ${OBJCOPY} --strip-all --remove-section=.comment
                        --add-gnu-debuglink=${name}.debug ${name}
                WORKING_DIRECTORY ${directory} COMMAND_ERROR_IS_FATAL ANY)
