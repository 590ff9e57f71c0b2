# CPack runs this after it has installed a package's files, before it archives them
# (CPACK_PRE_BUILD_SCRIPTS). A release archive is unpacked anywhere, so the prefix the
# staging install wrote into hush.pc is no prefix of a user's: the packaged hush.pc
# finds its prefix from its own place instead, ${pcfiledir}/<CPACK_HUSH_PC_PREFIX>.
# pkg-config gives those paths as they are written; `pkg-config --define-prefix` gives
# them plain.
file(GLOB_RECURSE pc_files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/hush.pc")
if(NOT pc_files)
  message(FATAL_ERROR "No hush.pc staged under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(pc IN LISTS pc_files)
  file(READ "${pc}" text)
  string(REGEX REPLACE "^prefix=[^\n]*" "prefix=\${pcfiledir}/${CPACK_HUSH_PC_PREFIX}" text "${text}")
  file(WRITE "${pc}" "${text}")
endforeach()
