# Checks one platform's release packages: the archive's SHA-256 file, every path of the
# archive against the promised list, the shipped binary (symbols, debug sections,
# exports, build paths, time stamp) and its symbols archive. The package is left
# unpacked in WORK/package for the consumer tests.
# Usage: cmake -DARCHIVE=... -DSYMBOLS=... -DTOP_DIRECTORY=hush-<version>-<platform>
#   -DWORK=... -DFILES=a;b -DLINKS=link=target;...
#   -DBINARY=<path in the package> -DPLATFORM=linux|windows -DOBJDUMP=... -DNM=...
#   -DREADELF=... -DSOURCE_DIR=... -DBUILD_DIRS=a;b -DEXPORTS_CHECK=... -P check_package.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/HushScriptTools.cmake)
hush_require(ARCHIVE SYMBOLS TOP_DIRECTORY WORK FILES BINARY PLATFORM OBJDUMP NM READELF SOURCE_DIR
             BUILD_DIRS EXPORTS_CHECK)

set(problems "")
function(problem text)
  set(problems ${problems} "${text}" PARENT_SCOPE)
endfunction()

function(compare_tree directory expected what)
  hush_list_tree("${directory}" found)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${found})
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  if(missing)
    problem("${what} lacks: ${missing}")
  endif()
  if(extra)
    problem("${what} holds what it must not: ${extra}")
  endif()
  set(problems ${problems} PARENT_SCOPE)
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

compare_tree("${package}" "${FILES}" "The package")
foreach(link IN LISTS LINKS)
  string(REPLACE "=" ";" link "${link}")
  list(GET link 0 path)
  list(GET link 1 target)
  if(NOT IS_SYMLINK "${package}/${path}")
    problem("${path} is not a symbolic link")
    continue()
  endif()
  file(READ_SYMLINK "${package}/${path}" found)
  if(NOT found STREQUAL target)
    problem("${path} points to '${found}', not '${target}'")
  endif()
endforeach()

# The symbols archive holds the binary's debug file alone, at the binary's own path.
compare_tree("${WORK}/symbols" "${BINARY}.debug" "The symbols archive")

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
  # hush) and no compiler identification: no .comment section, no "GCC: (" string, the
  # statically linked runtime's included.
  file(STRINGS "${binary}" type_names REGEX "N4hush[0-9]")
  if(type_names)
    list(REMOVE_DUPLICATES type_names)
    problem("${BINARY} names the library's classes: ${type_names}")
  endif()
  if(sections MATCHES "[ \t]\\.comment[ \t]")
    problem("${BINARY} has a .comment section, which names the compiler")
  endif()
  file(STRINGS "${binary}" idents REGEX "GCC: \\(")
  if(idents)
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
