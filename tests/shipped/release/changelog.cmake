# The version a release is built as has its own section in CHANGELOG.md, the newest one
# (an "Unreleased" section may stand above it): a release never ships changes under
# another version's number.
# Usage: cmake -DCHANGELOG=.../CHANGELOG.md -DVERSION=... -P changelog.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
hush_require(CHANGELOG VERSION)
file(STRINGS "${CHANGELOG}" headings REGEX "^## ")
list(REMOVE_ITEM headings "## Unreleased")
list(GET headings 0 newest)
if(NOT newest STREQUAL "## ${VERSION}")
  message(FATAL_ERROR "CHANGELOG.md's newest section is '${newest}', but this release is "
                      "${VERSION} (docs/versioning.md, between releases)")
endif()
