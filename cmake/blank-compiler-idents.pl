#!/usr/bin/perl
# Overwrites with zero bytes every "GCC: (...)" string in the files named: the compiler
# identification that each prebuilt object of the MinGW-w64 runtime carries in a section
# of its own, and that lld, which takes no linker script to discard it by, merges into
# the DLL's read-only data. Nothing refers to these strings. Their bytes stay where they
# are, so no address that the PDB or the debug directory records moves.
# Usage: perl blank-compiler-idents.pl FILE...
use strict;
use warnings;

local $/;
for my $path (@ARGV) {
  open(my $in, '<:raw', $path) or die "$path: $!\n";
  my $bytes = <$in>;
  close($in);
  $bytes =~ s/GCC: \([^\0]*/"\0" x length($&)/ge;
  open(my $out, '>:raw', $path) or die "$path: $!\n";
  print $out $bytes;
  close($out) or die "$path: $!\n";
}
