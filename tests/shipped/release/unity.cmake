# Checks the release's Unity package as far as a machine without Unity can: the package
# is bindings/unity/ as committed plus the files it takes from elsewhere (the binding, the
# licence, the libraries of the release archives), byte for byte; a .meta beside every
# file and folder, each with a GUID of its own, folders marked, the GUIDs of 1.0.0 kept;
# package.json's fields and samples; each library's import settings; docs/csharp.md's
# table of the package naming exactly its files. Unpacks it into WORK for the tests that
# compile it (unity_compile.cmake) and run the C# tests on it.
# Usage: cmake -DARCHIVE=<.tgz> -DVERSION=... -DWORK=... -DSOURCE_DIR=...
#   -DWINDOWS_DLL=<the Windows archive's hush.dll> -DLINUX_SO=<the Linux archive's library>
#   -P unity.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/HushUnityName.cmake)
hush_require(ARCHIVE VERSION WORK SOURCE_DIR WINDOWS_DLL LINUX_SO)
set(problems "")
macro(problem)
  list(APPEND problems "${ARGN}")
endmacro()

file(SHA256 "${ARCHIVE}" hash)
get_filename_component(name "${ARCHIVE}" NAME)
file(READ "${ARCHIVE}.sha256" recorded)
if(NOT recorded STREQUAL "${hash}  ${name}\n")
  problem("${ARCHIVE}.sha256 does not hold the archive's SHA-256")
endif()
hush_unpack("${ARCHIVE}" "${WORK}")
hush_list_tree("${WORK}" paths)
set(root "${WORK}/package")

# Every file, in package/ as "Add package from tarball" expects, is its source's copy.
hush_list_tree("${SOURCE_DIR}/bindings/unity" sources)
list(TRANSFORM sources REPLACE "^(.+)$" "\\1=${SOURCE_DIR}/bindings/unity/\\1")
hush_unity_added(added "${SOURCE_DIR}" "${WINDOWS_DLL}" "${LINUX_SO}")
set(expected "")
foreach(pair IN LISTS sources added)
  string(REGEX MATCH "^[^=]+" path "${pair}")
  string(REGEX REPLACE "^[^=]+=" "" file "${pair}")
  list(APPEND expected "package/${path}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${root}/${path}" "${file}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    problem("${path} is not ${file}")
  endif()
endforeach()
list(SORT expected)
if(NOT paths STREQUAL expected)
  list(JOIN paths "\n  " seen)
  list(JOIN expected "\n  " wanted)
  problem("the package holds\n  ${seen}\ninstead of\n  ${wanted}")
endif()

# docs/csharp.md's table of the package names every file but the .meta files, and no other.
file(READ "${SOURCE_DIR}/docs/csharp.md" page)
string(REGEX MATCH "\n[|] In the package [|][^\n]*\n([|][^\n]*\n)+" table "${page}")
string(REGEX MATCHALL "\n[|] `[^`]+`" named "${table}")
list(TRANSFORM named REPLACE "^\n[|] `(.*)`$" "package/\\1")
set(files ${paths})
list(FILTER files EXCLUDE REGEX "\\.meta$")
list(SORT named)
if(NOT named STREQUAL files)
  list(JOIN named ", " named)
  list(JOIN files ", " files)
  problem("docs/csharp.md's table of the package names ${named}; the package holds ${files}")
endif()

# A .meta beside every asset (file or folder, but Samples~, which Unity does not import)
# and an asset for every .meta; each GUID 32 hex digits and no other asset's; a folder's
# .meta says so.
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
set(guids "")
foreach(asset IN LISTS entries)
  if(asset MATCHES "^(.*)\\.meta$")
    if(NOT EXISTS "${root}/${CMAKE_MATCH_1}")
      problem("${asset} belongs to no asset")
    endif()
    continue()
  elseif(asset STREQUAL "Samples~")
    continue()
  elseif(NOT EXISTS "${root}/${asset}.meta")
    problem("${asset} has no .meta")
    continue()
  endif()
  file(READ "${root}/${asset}.meta" text)
  string(REGEX MATCH "^fileFormatVersion: 2\nguid: ([0-9a-f]+)\n" head "${text}")
  set(guid "${CMAKE_MATCH_1}")
  string(LENGTH "${guid}" length)
  if(NOT length EQUAL 32 OR guid IN_LIST guids)
    problem("${asset}.meta does not start with its format and a GUID of its own: '${guid}'")
  endif()
  list(APPEND guids ${guid})
  set(guid_${asset} ${guid})
  if(IS_DIRECTORY "${root}/${asset}" AND NOT text MATCHES "\nfolderAsset: yes\n")
    problem("${asset}.meta does not mark a folder")
  elseif(NOT IS_DIRECTORY "${root}/${asset}" AND text MATCHES "folderAsset")
    problem("${asset}.meta marks a file as a folder")
  endif()
endforeach()

# The GUIDs that 1.0.0 shipped. Projects name them (an assembly definition that
# references Hush by GUID, the import of each library and script), so an update that
# changed one would break those references: they never change.
foreach(pin
    package.json=acfe179b4208294afe49117eef574adc LICENSE.md=92916060a01931ef9fcbc40d9dc011ec
    Runtime=2d4d5228e8f95f1c6727c5f2541d6086 Runtime/Hush.asmdef=1ce38fd74ae28928cf3a968994918d7f
    Runtime/Hush.cs=7eb37d85bdb2bf4d13e0eb21e51b65f7 Runtime/Plugins=89f3ab7df6f0e54dc84a64f85b6cae9d
    Runtime/Plugins/Windows=628c5b64de4789f8f911df793caf3cd1
    Runtime/Plugins/Windows/x86_64=2ca982c5f461712be3a08886095917cf
    Runtime/Plugins/Windows/x86_64/hush.dll=f2523dc537408237826ca2086842031d
    Runtime/Plugins/Linux=ce8f7918d7b63f1045b44eab39a630a6
    Runtime/Plugins/Linux/x86_64=c8b719679094b1b81d4e3818cc0c4037
    Runtime/Plugins/Linux/x86_64/libhush.so=86308785e36632ba8d1bb20195666b79)
  string(REPLACE "=" ";" pin "${pin}")
  list(GET pin 0 asset)
  list(GET pin 1 guid)
  if(NOT "${guid_${asset}}" STREQUAL guid)
    problem("${asset}: the GUID '${guid_${asset}}' is not 1.0.0's ${guid}")
  endif()
endforeach()

# package.json: its fields, the release's version, each sample a folder under Samples~.
file(READ "${root}/package.json" manifest)
foreach(field name version displayName unity description)
  string(JSON ${field} ERROR_VARIABLE error GET "${manifest}" ${field})
  if(error OR ${field} STREQUAL "")
    problem("package.json has no ${field}")
  endif()
endforeach()
if(NOT name MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)+$")
  problem("package.json's name ${name} is no lower-case reverse domain name")
endif()
if(NOT version STREQUAL VERSION)
  problem("bindings/unity/package.json's version is ${version}, the release's ${VERSION}")
endif()
if(NOT unity MATCHES "^[0-9][0-9][0-9][0-9]\\.[0-9]+$")
  problem("package.json's unity is ${unity}, not a Unity version such as 2019.4")
endif()
# The description names every type the binding gives a game, so that it says what the
# package holds.
file(STRINGS "${root}/Runtime/Hush.cs" declared REGEX "^    public sealed class Hush[A-Za-z0-9]+ : Hush(Number|Variable)<")
list(TRANSFORM declared REPLACE "^    public sealed class (Hush[A-Za-z0-9]+) .*$" "\\1")
if(NOT declared)
  problem("Runtime/Hush.cs declares no value types that package.json's description could name")
endif()
foreach(type IN LISTS declared)
  if(NOT description MATCHES "(^|[^A-Za-z0-9])${type}([^A-Za-z0-9]|$)")
    problem("package.json's description does not name ${type}")
  endif()
endforeach()
string(JSON samples ERROR_VARIABLE error LENGTH "${manifest}" samples)
if(NOT samples GREATER 0)
  problem("package.json declares no samples")
else()
  math(EXPR last "${samples} - 1")
  foreach(index RANGE ${last})
    string(JSON path GET "${manifest}" samples ${index} path)
    string(JSON title ERROR_VARIABLE error GET "${manifest}" samples ${index} displayName)
    if(error OR NOT path MATCHES "^Samples~/[^/]+$" OR NOT IS_DIRECTORY "${root}/${path}")
      problem("package.json's sample '${path}' is no named folder of the package under Samples~/")
    endif()
  endforeach()
endif()

# The import settings of each library: enabled in the editor on its own system and in
# its own 64-bit player, in no other player.
foreach(library "Windows/x86_64/hush.dll=Windows=Win64" "Linux/x86_64/libhush.so=Linux=Linux64")
  string(REPLACE "=" ";" library "${library}")
  list(GET library 0 path)
  list(GET library 1 want_os)
  list(GET library 2 want_player)
  file(READ "${root}/Runtime/Plugins/${path}.meta" text)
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
  if(NOT text MATCHES "PluginImporter:" OR NOT os STREQUAL want_os OR NOT players STREQUAL want_player)
    problem("${path}: the editor on '${os}' and the players '${players}' are selected, "
            "not the editor on ${want_os} and the ${want_player} player alone")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "The Unity package ${ARCHIVE}:\n${text}")
endif()
list(LENGTH paths count)
message(STATUS "The Unity package: ${count} files, bindings/unity/ and the release's libraries")
