# Warnings as errors for the project's own code (not for GoogleTest's).
add_library(hush_warnings INTERFACE)
target_compile_options(hush_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror)
