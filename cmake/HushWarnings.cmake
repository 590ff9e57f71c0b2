# The project's own code (not GoogleTest's) is compiled with these warnings. They are
# errors only where HUSH_WARNINGS_AS_ERRORS says so: hush's presets turn it on, so its
# own builds and CI stop at a new warning. A game that embeds hush (add_subdirectory) or
# builds it to install it gets them as warnings: a newer compiler's new warning must
# not stop a build that hush does not own.
option(HUSH_WARNINGS_AS_ERRORS "Turn hush's compiler warnings into errors (hush's presets turn it on)" OFF)
add_library(hush_warnings INTERFACE)
target_compile_options(hush_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
  $<$<BOOL:${HUSH_WARNINGS_AS_ERRORS}>:-Werror>)
