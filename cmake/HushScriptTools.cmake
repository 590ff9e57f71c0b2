# The test scripts' helpers live in tests/script_tools.cmake; this path stays for the
# release and export checks, which include it.
include(${CMAKE_CURRENT_LIST_DIR}/../tests/script_tools.cmake)
