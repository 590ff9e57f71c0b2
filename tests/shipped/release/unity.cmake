# Checks the release's Unity package as far as a machine without Unity can: its layout,
# package.json, a .meta with a GUID of its own for every file and folder, the plug-in
# import settings of each library, the libraries being the ones the release archives
# ship, the binding being the tree's, and the binding compiling from the package's own
# files with its assembly definition's settings. Unpacks it into WORK for the C# test
# that runs next.
# Usage: cmake -DARCHIVE=<.tgz> -DVERSION=... -DWORK=... -DSOURCE_DIR=...
#   -DWINDOWS_DLL=<the Windows archive's hush.dll> -DLINUX_SO=<the Linux archive's library>
#   -DMCS=... -P unity.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable ARCHIVE VERSION WORK SOURCE_DIR WINDOWS_DLL LINUX_SO MCS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "unity.cmake needs -D${variable}=...")
  endif()
endforeach()
include(${SOURCE_DIR}/cmake/HushScriptTools.cmake)
include(${SOURCE_DIR}/cmake/HushUnityName.cmake)

set(problems "")
macro(problem)
  list(APPEND problems "${ARGN}")
endmacro()

if(NOT EXISTS "${ARCHIVE}.sha256")
  problem("no ${ARCHIVE}.sha256 beside the package")
else()
  file(SHA256 "${ARCHIVE}" hash)
  file(READ "${ARCHIVE}.sha256" recorded)
  if(NOT recorded MATCHES "^${hash}  ")
    problem("${ARCHIVE}.sha256 does not hold the archive's SHA-256")
  endif()
endif()

hush_unpack("${ARCHIVE}" "${WORK}")
hush_list_tree("${WORK}" paths)
set(root "${WORK}/package")

# Every path lies in package/, as "Add package from tarball" expects.
foreach(path IN LISTS paths)
  if(NOT path MATCHES "^package/")
    problem("${path} lies outside package/")
  endif()
endforeach()

# The assets (files and folders, relative to package/) and nothing else but their .meta.
set(assets
  package.json LICENSE.md Runtime Runtime/Hush.cs Runtime/Hush.asmdef Runtime/Plugins
  Runtime/Plugins/Windows Runtime/Plugins/Windows/x86_64 Runtime/Plugins/Windows/x86_64/hush.dll
  Runtime/Plugins/Linux Runtime/Plugins/Linux/x86_64 Runtime/Plugins/Linux/x86_64/libhush.so)
set(expected "")
foreach(asset IN LISTS assets)
  if(NOT IS_DIRECTORY "${root}/${asset}")
    list(APPEND expected "package/${asset}")
  endif()
  list(APPEND expected "package/${asset}.meta")
endforeach()
list(SORT expected)
if(NOT paths STREQUAL expected)
  list(JOIN paths "\n  " seen)
  list(JOIN expected "\n  " wanted)
  problem("the package holds\n  ${seen}\ninstead of\n  ${wanted}")
endif()

# Every .meta: its format, a GUID of 32 hex digits, one GUID per asset; a folder's says so.
set(guids "")
foreach(asset IN LISTS assets)
  set(meta "${root}/${asset}.meta")
  if(NOT EXISTS "${meta}")
    problem("${asset} has no .meta")
    continue()
  endif()
  file(READ "${meta}" text)
  if(NOT text MATCHES "^fileFormatVersion: 2\nguid: ([0-9a-f]+)\n")
    problem("${asset}.meta does not start with its format and GUID")
    continue()
  endif()
  set(guid ${CMAKE_MATCH_1})
  string(LENGTH "${guid}" length)
  if(NOT length EQUAL 32)
    problem("${asset}.meta: the GUID ${guid} is not 32 hex digits")
  endif()
  if(guid IN_LIST guids)
    problem("${asset}.meta: the GUID ${guid} is another asset's too")
  endif()
  list(APPEND guids ${guid})
  # The same GUID in every release: the one the package's name and the path give.
  hush_unity_guid(stable "${asset}")
  if(NOT guid STREQUAL stable)
    problem("${asset}.meta: the GUID ${guid} is not the stable ${stable}")
  endif()
  if(IS_DIRECTORY "${root}/${asset}")
    if(NOT text MATCHES "\nfolderAsset: yes\n")
      problem("${asset}.meta does not mark a folder")
    endif()
  elseif(text MATCHES "folderAsset")
    problem("${asset}.meta marks a file as a folder")
  endif()
endforeach()

# package.json: its fields, the release's version.
if(EXISTS "${root}/package.json")
  file(READ "${root}/package.json" manifest)
  foreach(field name version displayName unity description)
    string(JSON value ERROR_VARIABLE error GET "${manifest}" ${field})
    if(error OR value STREQUAL "")
      problem("package.json has no ${field}")
    endif()
    set(manifest_${field} "${value}")
  endforeach()
  if(NOT manifest_name STREQUAL HUSH_UNITY_PACKAGE_NAME)
    problem("package.json names ${manifest_name}, not ${HUSH_UNITY_PACKAGE_NAME}")
  endif()
  if(NOT manifest_name MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)+$")
    problem("package.json's name ${manifest_name} is no lower-case reverse domain name")
  endif()
  if(NOT manifest_version STREQUAL VERSION)
    problem("package.json's version is ${manifest_version}, the release's ${VERSION}")
  endif()
  if(NOT manifest_unity MATCHES "^[0-9][0-9][0-9][0-9]\\.[0-9]+$")
    problem("package.json's unity is ${manifest_unity}, not a Unity version such as 2019.4")
  endif()
endif()

# The import settings of a library: its editor OS and the players it is enabled for.
function(hush_plugin_platforms meta out_os out_players)
  file(READ "${meta}" text)
  set(os "")
  if(text MATCHES "Editor: Editor\n    second:\n      enabled: 1\n      settings:\n        CPU: x86_64\n[^-]*        OS: ([A-Za-z]+)\n")
    set(os ${CMAKE_MATCH_1})
  endif()
  set(players "")
  foreach(player Linux64 OSXUniversal Win Win64)
    if(text MATCHES "Standalone: ${player}\n    second:\n      enabled: 1\n      settings:\n        CPU: x86_64\n")
      if(NOT text MATCHES "Exclude ${player}: 0\n")
        set(player "${player}(excluded)")
      endif()
      list(APPEND players ${player})
    endif()
  endforeach()
  set(${out_os} "${os}" PARENT_SCOPE)
  set(${out_players} "${players}" PARENT_SCOPE)
endfunction()
foreach(library "Windows/x86_64/hush.dll=Windows=Win64" "Linux/x86_64/libhush.so=Linux=Linux64")
  string(REPLACE "=" ";" library "${library}")
  list(GET library 0 path)
  list(GET library 1 want_os)
  list(GET library 2 want_player)
  set(meta "${root}/Runtime/Plugins/${path}.meta")
  if(EXISTS "${meta}")
    hush_plugin_platforms("${meta}" os players)
    if(NOT os STREQUAL want_os OR NOT players STREQUAL want_player)
      problem("${path}: the editor on '${os}' and the players '${players}' are selected, "
              "not the editor on ${want_os} and the ${want_player} player alone")
    endif()
    file(READ "${meta}" text)
    if(NOT text MATCHES "PluginImporter:")
      problem("${path}.meta holds no plug-in import settings")
    endif()
  endif()
endforeach()

# The files are the release's and the tree's, byte for byte.
foreach(pair
    "Runtime/Plugins/Windows/x86_64/hush.dll=${WINDOWS_DLL}"
    "Runtime/Plugins/Linux/x86_64/libhush.so=${LINUX_SO}"
    "Runtime/Hush.cs=${SOURCE_DIR}/bindings/csharp/Hush.cs"
    "LICENSE.md=${SOURCE_DIR}/LICENSE")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 path)
  list(GET pair 1 original)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${root}/${path}" "${original}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    problem("${path} is not ${original}")
  endif()
endforeach()

# The binding compiles from the package's files alone, as its assembly definition
# compiles it: no unsafe code, every warning an error.
if(EXISTS "${root}/Runtime/Hush.asmdef")
  file(READ "${root}/Runtime/Hush.asmdef" asmdef)
  string(JSON assembly ERROR_VARIABLE error GET "${asmdef}" name)
  string(JSON unsafe ERROR_VARIABLE error GET "${asmdef}" allowUnsafeCode)
  if(NOT assembly STREQUAL "Hush" OR NOT unsafe STREQUAL "OFF")
    problem("Hush.asmdef names '${assembly}' (allowUnsafeCode ${unsafe}), not Hush without unsafe code")
  endif()
  file(GLOB sources "${root}/Runtime/*.cs")
  execute_process(
    COMMAND "${MCS}" -target:library -langversion:7.2 -warn:4 -warnaserror+ -nologo
            "-out:${WORK}/${assembly}.dll" ${sources}
    RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT rc EQUAL 0)
    problem("the package's Runtime/ does not compile:\n${output}")
  endif()
endif()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "The Unity package ${ARCHIVE}:\n${text}")
endif()
list(LENGTH assets count)
message(STATUS "The Unity package: ${count} assets, each with its .meta, the release's libraries")
