# Makes the Unity package of a release: the tarball that "Add package from tarball" and
# scoped registries take, with one folder, package/, at its root (as npm packs one):
# bindings/unity/ as committed, every .meta with its fixed GUID (so that a project's
# references to the package's assets survive an update), the C# binding, the licence
# and the release's two libraries. OUTPUT.sha256 gets its SHA-256, as CPack writes one.
# Usage: cmake -DSOURCE_DIR=... -DWINDOWS_DLL=... -DLINUX_SO=... -DWORK=<scratch folder>
#   -DOUTPUT=<the .tgz> -P HushUnityPackage.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/HushUnityName.cmake)
foreach(variable SOURCE_DIR WINDOWS_DLL LINUX_SO WORK OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "HushUnityPackage.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(COPY "${SOURCE_DIR}/bindings/unity/" DESTINATION "${WORK}/package")
hush_unity_added(added "${SOURCE_DIR}" "${WINDOWS_DLL}" "${LINUX_SO}")
foreach(pair IN LISTS added)
  string(REGEX MATCH "^[^=]+" path "${pair}")
  string(REGEX REPLACE "^[^=]+=" "" file "${pair}")
  file(COPY_FILE "${file}" "${WORK}/package/${path}")
endforeach()
file(GLOB_RECURSE packed LIST_DIRECTORIES false RELATIVE "${WORK}" "${WORK}/*")
list(SORT packed)

# Byte for byte the same from one build to the next: one time stamp, a fixed order, and
# gzip told to keep no name or time of its own (libarchive's gzip writes the time).
find_program(HUSH_GZIP NAMES gzip REQUIRED)
cmake_path(GET OUTPUT PARENT_PATH output_dir)
file(MAKE_DIRECTORY "${output_dir}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf package.tar --format=gnutar "--mtime=2000-01-01 00:00:00 UTC" -- ${packed}
  WORKING_DIRECTORY "${WORK}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${HUSH_GZIP} -n -9 -c package.tar
  OUTPUT_FILE "${OUTPUT}" WORKING_DIRECTORY "${WORK}" COMMAND_ERROR_IS_FATAL ANY)
file(SHA256 "${OUTPUT}" hash)
cmake_path(GET OUTPUT FILENAME output_name)
file(WRITE "${OUTPUT}.sha256" "${hash}  ${output_name}\n")
