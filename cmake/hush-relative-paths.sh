#!/usr/bin/env bash
# Runs a compile or link command with the build tree's and the sources' absolute paths
# written relative to the build tree, where the command runs: clang 14 records its whole
# command line in CodeView (it has no -gno-codeview-command-line; prefix maps leave the
# line as it is) and lld its own in the PDB (/pdbsourcepath replaces only the working
# directory), and the PDB's hash is the GUID the DLL names.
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
