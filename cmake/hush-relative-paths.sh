#!/usr/bin/env bash
# Runs a compile or link command with the build tree's and the sources' absolute paths
# written relative to the build tree, where the command runs. clang keeps the whole
# command line in the CodeView debug information it writes (its -ffile-prefix-map
# options included), and the PDB's GUID, which the DLL names, is a hash of the PDB: so
# that two builds in different directories make the same DLL and PDB, no absolute path
# of either tree may reach the compiler or the linker.
# Usage: hush-relative-paths.sh <build tree> <sources> <sources relative to the build tree>
#   <command> <argument>...
set -euo pipefail
binary=$1 source=$2 relative=$3
shift 3
arguments=()
for argument in "$@"; do
  # The build tree first: it may lie inside the sources.
  argument=${argument//"$binary/"/}
  argument=${argument//"$binary"/.}
  argument=${argument//"$source"/"$relative"}
  arguments+=("$argument")
done
exec "${arguments[@]}"
