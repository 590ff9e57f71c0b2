# hush_consumer(<target>): the consumer program, built as a strict game builds its own
# code. Included by the consumer projects (find_package/, add_subdirectory/), which set
# HUSH_EXPECTED_VERSION and link the program to hush their own way.
function(hush_consumer target)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/../consumer.cpp)
  # The headers are compiled with every warning as an error, as a strict user's own
  # code would be (imported include directories are otherwise system directories,
  # whose warnings are silenced).
  set_target_properties(${target} PROPERTIES NO_SYSTEM_FROM_IMPORTED ON)
  # The game asks for C++14, below what hush.hpp needs: linking hush::hush raises it to
  # C++17.
  set_target_properties(${target} PROPERTIES CXX_STANDARD 14 CXX_STANDARD_REQUIRED ON
                        CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror)
  string(REPLACE "." ";" version "${HUSH_EXPECTED_VERSION}")
  list(GET version 0 major)
  list(GET version 1 minor)
  list(GET version 2 patch)
  target_compile_definitions(${target} PRIVATE
    HUSH_EXPECTED_MAJOR=${major} HUSH_EXPECTED_MINOR=${minor} HUSH_EXPECTED_PATCH=${patch}
    HUSH_LINKED_LIBRARY="$<TARGET_FILE:hush::hush>")
  if(MINGW)
    # The MinGW runtime linked in, so that hush.dll is the only DLL shipped beside it.
    target_link_options(${target} PRIVATE -static)
  endif()
  if(WIN32)
    target_link_libraries(${target} PRIVATE version)  # GetFileVersionInfo
  else()
    target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})  # dladdr
  endif()
endfunction()

# hush_consumer_ships_dll(<target>): on Windows the game ships hush.dll beside its
# executable, copied there after the build from what the target links.
function(hush_consumer_ships_dll target)
  if(WIN32)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_RUNTIME_DLLS:${target}>
              $<TARGET_FILE_DIR:${target}>
      COMMAND_EXPAND_LISTS)
  endif()
endfunction()
