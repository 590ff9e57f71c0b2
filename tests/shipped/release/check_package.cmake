# Checks one platform's release packages: the archives' SHA-256 files, every path of
# the package and of its symbols archive against their manifests, the shipped binary
# (symbols, debug sections, exports, build paths, time stamps) and its pairing with its
# debug file. The package is left unpacked in WORK/package for the consumer tests.
# Usage: cmake -DARCHIVE=... -DSYMBOLS=... -DTOP_DIRECTORY=hush-<version>-<platform>
#   -DVERSION=... -DMANIFEST=... -DSYMBOLS_MANIFEST=... -DWORK=... -DBINARY=<path in the
#   package> -DPLATFORM=linux|windows -DOBJDUMP=... -DNM=... -DREADELF=... -DPDBUTIL=...
#   -DREADOBJ=... -DSOURCE_DIR=... -DBUILD_DIRS=a;b -DEXPORTS_CHECK=... -P check_package.cmake
# A manifest lists every file below the archive's top folder, a link as
# "<path> -> <target>", with @VERSION@ and @VERSION_MAJOR@ in place of the version. The
# symbols archive's one file is the binary's debug file: a .pdb is paired with the
# binary by the GUID and age of its debug directory (READOBJ) and of the PDB (PDBUTIL),
# any other by its debug link.
include(${CMAKE_CURRENT_LIST_DIR}/../../script_tools.cmake)
hush_require(ARCHIVE SYMBOLS TOP_DIRECTORY VERSION MANIFEST SYMBOLS_MANIFEST WORK BINARY PLATFORM
             OBJDUMP NM READELF PDBUTIL READOBJ SOURCE_DIR BUILD_DIRS EXPORTS_CHECK)
string(REGEX MATCH "^[0-9]+" VERSION_MAJOR "${VERSION}")

set(problems "")
function(problem text)
  set(problems ${problems} "${text}" PARENT_SCOPE)
endfunction()

# The DLL's debug directory names the PDB by its file name alone, with the PDB's own
# GUID and age (the pair Windows debuggers match), and the PDB describes the fifteen
# exported functions with their sources under /hush.
function(hush_check_pdb_pairing dll pdb)
  get_filename_component(pdb_name "${pdb}" NAME)
  hush_run_tool(directory ${READOBJ} --coff-debug-directory "${dll}")
  if(NOT directory MATCHES "PDBGUID: \\(([0-9A-F ]+)\\)\n[ ]*PDBAge: ([0-9]+)\n[ ]*PDBFileName: ([^\n]*)\n")
    problem("${dll} has no CodeView record in its debug directory:\n${directory}")
    set(problems ${problems} PARENT_SCOPE)
    return()
  endif()
  set(bytes ${CMAKE_MATCH_1})
  set(dll_age ${CMAKE_MATCH_2})
  set(dll_name ${CMAKE_MATCH_3})
  # The GUID's first three fields are stored little-endian, its last eight bytes in order.
  string(REPLACE " " ";" bytes "${bytes}")
  set(guid "")
  foreach(range "3;2;1;0" "5;4" "7;6" "8;9" "10;11;12;13;14;15")
    foreach(index IN LISTS range)
      list(GET bytes ${index} byte)
      string(APPEND guid "${byte}")
    endforeach()
    string(APPEND guid "-")
  endforeach()
  string(REGEX REPLACE "-$" "" dll_guid "${guid}")
  if(NOT dll_name STREQUAL pdb_name)
    problem("${dll}'s debug directory names '${dll_name}', not ${pdb_name} alone")
  endif()
  hush_run_tool(summary ${PDBUTIL} dump -summary "${pdb}")
  if(NOT summary MATCHES "Age: ([0-9]+)\n[ ]*GUID: {([0-9A-F-]+)}")
    problem("${pdb_name} has no GUID and age that llvm-pdbutil reads:\n${summary}")
  elseif(NOT CMAKE_MATCH_2 STREQUAL dll_guid OR NOT CMAKE_MATCH_1 STREQUAL dll_age)
    problem("${pdb_name} is {${CMAKE_MATCH_2}} age ${CMAKE_MATCH_1}, the DLL names {${dll_guid}} age ${dll_age}")
  endif()
  if(NOT summary MATCHES "Has Debug Info: true")
    problem("${pdb_name} holds no debug information")
  endif()
  hush_run_tool(publics ${PDBUTIL} dump -publics "${pdb}")
  foreach(function CreateHushData GetHushData SetHushDataFloat ReleaseHushDataAll)
    if(NOT publics MATCHES "`${function}`")
      problem("${pdb_name} does not name ${function}")
    endif()
  endforeach()
  hush_run_tool(files ${PDBUTIL} dump -files "${pdb}")
  if(NOT files MATCHES "/hush/src/api/exports\\.cpp")
    problem("${pdb_name} does not name its sources as /hush/src/...")
  endif()
  set(problems ${problems} PARENT_SCOPE)
endfunction()

# compare_with_manifest(<directory> <manifest> <what> <out>): every file and link under
# the directory, as the manifest writes them, against the manifest; <out> is the
# manifest's list.
function(compare_with_manifest directory manifest what out)
  file(STRINGS "${manifest}" expected)
  string(CONFIGURE "${expected}" expected @ONLY)
  hush_list_tree("${directory}" paths)
  set(found "")
  foreach(path IN LISTS paths)
    if(IS_SYMLINK "${directory}/${path}")
      file(READ_SYMLINK "${directory}/${path}" target)
      string(APPEND path " -> ${target}")
    endif()
    list(APPEND found "${path}")
  endforeach()
  set(missing ${expected})
  list(REMOVE_ITEM missing ${found})
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  list(JOIN missing "\n  " missing)
  list(JOIN extra "\n  " extra)
  if(missing)
    problem("${what} lacks what ${manifest} lists:\n  ${missing}")
  endif()
  if(extra)
    problem("${what} holds what ${manifest} does not list:\n  ${extra}")
  endif()
  set(problems ${problems} PARENT_SCOPE)
  set(${out} ${expected} PARENT_SCOPE)
endfunction()

# The SHA-256 file CPack wrote beside each archive names it and matches it.
foreach(archive "${ARCHIVE}" "${SYMBOLS}")
  get_filename_component(archive_name "${archive}" NAME)
  if(NOT EXISTS "${archive}.sha256")
    problem("no ${archive_name}.sha256")
    continue()
  endif()
  file(READ "${archive}.sha256" recorded)
  file(SHA256 "${archive}" actual)
  if(NOT recorded MATCHES "^${actual}  ${archive_name}\n?$")
    problem("${archive_name}.sha256 says '${recorded}', the archive's SHA-256 is ${actual}")
  endif()
endforeach()

# Each archive holds one folder, hush-<version>-<platform>: the package's and the
# symbols' the same, so that one unpacks into the other. Its contents are checked, and
# left, in WORK/package and WORK/symbols.
file(REMOVE_RECURSE "${WORK}")
set(parts package symbols)
set(archives "${ARCHIVE}" "${SYMBOLS}")
foreach(part archive IN ZIP_LISTS parts archives)
  hush_unpack("${archive}" "${WORK}/unpacked-${part}")
  file(GLOB top RELATIVE "${WORK}/unpacked-${part}" "${WORK}/unpacked-${part}/*")
  if(NOT top STREQUAL TOP_DIRECTORY OR NOT IS_DIRECTORY "${WORK}/unpacked-${part}/${top}")
    message(FATAL_ERROR "${archive} should hold the one folder ${TOP_DIRECTORY}, not: ${top}")
  endif()
  file(RENAME "${WORK}/unpacked-${part}/${top}" "${WORK}/${part}")
  file(REMOVE_RECURSE "${WORK}/unpacked-${part}")
endforeach()
file(MAKE_DIRECTORY "${WORK}/paired")
set(package "${WORK}/package")

compare_with_manifest("${package}" "${MANIFEST}" "The package" _)
compare_with_manifest("${WORK}/symbols" "${SYMBOLS_MANIFEST}" "The symbols archive" DEBUG_FILE)

set(binary "${package}/${BINARY}")
if(EXISTS "${binary}")
  # No symbol table: nm finds nothing to list (the exports are checked below).
  hush_run_tool(symbols ${NM} "${binary}")
  if(NOT symbols STREQUAL "")
    string(SUBSTRING "${symbols}" 0 300 symbols)
    problem("${BINARY} has a symbol table:\n${symbols}...")
  endif()
  hush_run_tool(sections ${OBJDUMP} -h "${binary}")
  string(REGEX MATCHALL "[ \t]\\.(z?debug|stab|symtab)[A-Za-z0-9_.]*" debug_sections "${sections}")
  if(debug_sections)
    problem("${BINARY} has debug sections:${debug_sections}")
  endif()
  # No type names of the library's classes (RTTI: their mangled names, all in namespace
  # hush) and, in the Linux library, no compiler identification: no .comment section, no
  # "GCC: (" string. The DLL keeps those that the MinGW-w64 runtime's prebuilt objects
  # bring, which no lld option drops; they name that runtime's compiler, nothing of hush.
  file(STRINGS "${binary}" type_names REGEX "N4hush[0-9]")
  if(type_names)
    list(REMOVE_DUPLICATES type_names)
    problem("${BINARY} names the library's classes: ${type_names}")
  endif()
  if(sections MATCHES "[ \t]\\.comment[ \t]")
    problem("${BINARY} has a .comment section, which names the compiler")
  endif()
  file(STRINGS "${binary}" idents REGEX "GCC: \\(")
  if(idents AND PLATFORM STREQUAL "linux")
    list(REMOVE_DUPLICATES idents)
    problem("${BINARY} names the compiler that built it: ${idents}")
  endif()
  # Exactly the fifteen exports, and the hardening the link promises.
  execute_process(COMMAND ${CMAKE_COMMAND} -DPLATFORM=${PLATFORM} -DOBJDUMP=${OBJDUMP}
                          -DNM=${NM} -DREADELF=${READELF} -DLIBRARY=${binary}
                          -P "${EXPORTS_CHECK}"
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    problem("${output}")
  endif()
  if(PLATFORM STREQUAL "windows")
    # The PE header's TimeDateStamp, and the export table's, are 0.
    set(ENV{TZ} UTC)
    hush_run_tool(headers ${OBJDUMP} -p "${binary}")
    if(NOT headers MATCHES "\nTime/Date[ \t]+Thu Jan  1 00:00:00 1970\n")
      string(REGEX MATCH "\nTime/Date[^\n]*" stamp "${headers}")
      problem("${BINARY} carries a time stamp:${stamp}")
    endif()
    if(NOT headers MATCHES "Time/Date stamp[ \t]+0\n")
      problem("${BINARY}'s export table carries a time stamp")
    endif()
  endif()
  if(DEBUG_FILE MATCHES "\\.pdb$")
    hush_check_pdb_pairing("${binary}" "${WORK}/symbols/${DEBUG_FILE}")
  else()
    # Put beside its debug file, the binary's debug link finds it and its CRC matches.
    file(COPY "${binary}" "${WORK}/symbols/${BINARY}.debug" DESTINATION "${WORK}/paired")
    get_filename_component(name "${BINARY}" NAME)
    hush_run_tool(links ${OBJDUMP} --dwarf=links "${WORK}/paired/${name}")
    if(NOT links MATCHES "Found separate debug info file")
      problem("${BINARY}'s debug link does not find ${name}.debug beside it:\n${links}")
    endif()
    if(EXISTS "${WORK}/paired/${name}.debug")
      hush_run_tool(debug_sections ${OBJDUMP} -h "${WORK}/paired/${name}.debug")
      if(NOT debug_sections MATCHES "\\.debug_info")
        problem("${name}.debug holds no debug information")
      endif()
    endif()
  endif()
endif()

# No file of the package names the directories it was built from.
hush_list_tree("${package}" shipped)
foreach(path IN LISTS shipped)
  if(IS_SYMLINK "${package}/${path}")
    continue()
  endif()
  foreach(directory "${SOURCE_DIR}" ${BUILD_DIRS})
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${directory}")
    file(STRINGS "${package}/${path}" hits REGEX "${pattern}")
    if(hits)
      list(GET hits 0 hit)
      problem("${path} names the build machine's ${directory}: ${hit}")
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "The ${PLATFORM} release package ${ARCHIVE} is not what ships:\n${text}")
endif()
message(STATUS "${ARCHIVE}: the promised files, the binary bare, its symbols apart")
