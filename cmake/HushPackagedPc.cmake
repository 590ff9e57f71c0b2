# CPack runs this after staging a package, before archiving it (CPACK_PRE_BUILD_SCRIPTS):
# an archive is unpacked anywhere, so its hush.pc finds the prefix from its own place,
# ${pcfiledir}/<CPACK_HUSH_PC_PREFIX> (`pkg-config --define-prefix` gives it plain).
file(GLOB_RECURSE pc_files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/hush.pc")
if(NOT pc_files)
  message(FATAL_ERROR "No hush.pc staged under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(pc IN LISTS pc_files)
  file(READ "${pc}" text)
  string(REGEX REPLACE "^prefix=[^\n]*" "prefix=\${pcfiledir}/${CPACK_HUSH_PC_PREFIX}" text "${text}")
  file(WRITE "${pc}" "${text}")
endforeach()
