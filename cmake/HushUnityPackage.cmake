# Makes the Unity package of a release: the Package Manager's layout, packed as the
# tarball that "Add package from tarball" and scoped registries take (one folder,
# package/, at its root, as npm packs one).
#
#   package/package.json          name, version, display name, minimum Unity, description
#   package/LICENSE.md
#   package/Runtime/Hush.cs       bindings/csharp/Hush.cs as the tree holds it
#   package/Runtime/Hush.asmdef   the binding's own assembly
#   package/Runtime/Plugins/Windows/x86_64/hush.dll      the released DLL
#   package/Runtime/Plugins/Linux/x86_64/libhush.so      the released shared library
#
# and a .meta beside every file and folder. Unity cannot write into a package it reads
# from a tarball, so it cannot make the .meta files itself: each names the asset's GUID,
# here the MD5 of the package's name and the asset's path, so that a GUID never changes
# from one release to the next (a project's references to the assembly survive an
# update) and no two assets share one. The libraries' .meta files hold the plug-in
# import settings that select each one for its own platform, in the editor and in
# players.
#
# Usage: cmake -DSOURCE_DIR=... -DVERSION=... -DWINDOWS_DLL=... -DLINUX_SO=...
#   -DWORK=<scratch folder> -DOUTPUT=<the .tgz> -P HushUnityPackage.cmake
# OUTPUT.sha256 gets its SHA-256, as CPack writes one beside each archive.
cmake_minimum_required(VERSION 3.25)
foreach(variable SOURCE_DIR VERSION WINDOWS_DLL LINUX_SO WORK OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "HushUnityPackage.cmake needs -D${variable}=...")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/HushUnityName.cmake)
set(root "${WORK}/package")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${root}")

# name=source, in the order they are packed.
set(HUSH_UNITY_VERSION ${VERSION})
configure_file(${SOURCE_DIR}/bindings/unity/package.json.in ${WORK}/package.json @ONLY)
set(files
  package.json=${WORK}/package.json
  LICENSE.md=${SOURCE_DIR}/LICENSE
  Runtime/Hush.cs=${SOURCE_DIR}/bindings/csharp/Hush.cs
  Runtime/Hush.asmdef=${SOURCE_DIR}/bindings/unity/Runtime/Hush.asmdef
  Runtime/Plugins/Windows/x86_64/hush.dll=${WINDOWS_DLL}
  Runtime/Plugins/Linux/x86_64/libhush.so=${LINUX_SO})

# The import settings of a native library: enabled in the editor on `os` and in the
# 64-bit player of `player`, and nowhere else.
function(hush_plugin_settings out os player)
  set(text "PluginImporter:
  externalObjects: {}
  serializedVersion: 2
  iconMap: {}
  executionOrder: {}
  defineConstraints: []
  isPreloaded: 0
  isOverridable: 0
  isExplicitlyReferenced: 0
  validateReferences: 1
  platformData:
  - first:
      : Any
    second:
      enabled: 0
      settings:
        Exclude Editor: 0
")
  foreach(each Linux64 OSXUniversal Win Win64)
    if(each STREQUAL player)
      string(APPEND text "        Exclude ${each}: 0\n")
    else()
      string(APPEND text "        Exclude ${each}: 1\n")
    endif()
  endforeach()
  string(APPEND text "  - first:
      Any: 
    second:
      enabled: 0
      settings: {}
  - first:
      Editor: Editor
    second:
      enabled: 1
      settings:
        CPU: x86_64
        DefaultValueInitialized: true
        OS: ${os}
")
  foreach(each Linux64 OSXUniversal Win Win64)
    if(each STREQUAL player)
      set(enabled 1)
      set(cpu x86_64)
    else()
      set(enabled 0)
      set(cpu None)
    endif()
    string(APPEND text "  - first:
      Standalone: ${each}
    second:
      enabled: ${enabled}
      settings:
        CPU: ${cpu}
")
  endforeach()
  string(APPEND text "  userData: \n  assetBundleName: \n  assetBundleVariant: \n")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The importer block of an asset's .meta, chosen by what the asset is.
function(hush_importer out path)
  if(path MATCHES "\\.dll$")
    hush_plugin_settings(text Windows Win64)
  elseif(path MATCHES "\\.so$")
    hush_plugin_settings(text Linux Linux64)
  elseif(path MATCHES "\\.cs$")
    set(text "MonoImporter:\n  externalObjects: {}\n  serializedVersion: 2\n  defaultReferences: []\n  executionOrder: 0\n  icon: {instanceID: 0}\n  userData: \n  assetBundleName: \n  assetBundleVariant: \n")
  elseif(path MATCHES "\\.asmdef$")
    set(text "AssemblyDefinitionImporter:\n  externalObjects: {}\n  userData: \n  assetBundleName: \n  assetBundleVariant: \n")
  elseif(path STREQUAL "package.json")
    set(text "PackageManifestImporter:\n  externalObjects: {}\n  userData: \n  assetBundleName: \n  assetBundleVariant: \n")
  else()
    set(text "TextScriptImporter:\n  externalObjects: {}\n  userData: \n  assetBundleName: \n  assetBundleVariant: \n")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(packed "")
set(folders "")
foreach(entry IN LISTS files)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 path)
  list(GET entry 1 source)
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "The Unity package needs ${source}")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  get_filename_component(name "${path}" NAME)
  file(MAKE_DIRECTORY "${root}/${folder}")
  file(COPY_FILE "${source}" "${root}/${path}")
  hush_unity_guid(guid "${path}")
  hush_importer(importer "${path}")
  file(WRITE "${root}/${path}.meta" "fileFormatVersion: 2\nguid: ${guid}\n${importer}")
  list(APPEND packed "package/${path}.meta" "package/${path}")
  # Every folder above the file, once.
  while(NOT folder STREQUAL "" AND NOT folder IN_LIST folders)
    list(APPEND folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
foreach(folder IN LISTS folders)
  hush_unity_guid(guid "${folder}")
  file(WRITE "${root}/${folder}.meta"
       "fileFormatVersion: 2\nguid: ${guid}\nfolderAsset: yes\nDefaultImporter:\n  externalObjects: {}\n  userData: \n  assetBundleName: \n  assetBundleVariant: \n")
  list(APPEND packed "package/${folder}.meta")
endforeach()
list(SORT packed)

# Byte for byte the same from one build to the next: one time stamp, a fixed order, and
# gzip told to keep no name or time of its own (libarchive's gzip writes the time).
find_program(HUSH_GZIP NAMES gzip REQUIRED)
get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
file(REMOVE "${OUTPUT}" "${WORK}/package.tar")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf package.tar --format=gnutar "--mtime=2000-01-01 00:00:00 UTC" -- ${packed}
  WORKING_DIRECTORY "${WORK}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${HUSH_GZIP} -n -9 -c package.tar
  OUTPUT_FILE "${OUTPUT}" WORKING_DIRECTORY "${WORK}" COMMAND_ERROR_IS_FATAL ANY)
file(SHA256 "${OUTPUT}" hash)
get_filename_component(output_name "${OUTPUT}" NAME)
file(WRITE "${OUTPUT}.sha256" "${hash}  ${output_name}\n")
