#!/usr/bin/env bash
# Writes the fuzzer's seed corpus: a few short call sequences in the fuzzer's input
# format (see api_sequence_fuzzer.cpp), each a start the mutations can build on.
# Deterministic; run it again after changing the format, and commit the result.
set -euo pipefail
out=$(dirname "$0")/corpus
mkdir -p "$out"
rm -f "$out"/*

# Function bytes, in the order of Function in reference_model.h.
CREATE='\x00' GET='\x01' GETD='\x02' GETF='\x03' SET='\x04' SETD='\x05' SETF='\x06'
ADD='\x07' ADDD='\x08' ADDF='\x09' SUB='\x0a' SUBD='\x0b' SUBF='\x0c' REL='\x0d' RELALL='\x0e'
LIVE0='\x00' LIVE1='\x01' RETIRED='\x80' RAW='\x80'

# Spaces in the arguments only separate calls for the reader; they are not written.
seed() {
  local name=$1
  shift
  local calls="$*"
  printf "${calls// /}" >"$out/$name"
}

seed create_read_release \
  "$CREATE\x00 $GET$LIVE0 $GETD$LIVE0 $GETF$LIVE0 $REL$LIVE0 $GET$RETIRED $REL$RETIRED"
seed integer_wraps \
  "$CREATE\x01 $SET$LIVE0$RAW\xff\xff\xff\xff\xff\xff\xff\x7f $ADD$LIVE0$RAW\x01\x00\x00\x00\x00\x00\x00\x00" \
  "$GET$LIVE0 $SUB$LIVE0$RAW\x01\x00\x00\x00\x00\x00\x00\x00 $GET$LIVE0"
seed float_views \
  "$CREATE\x02 $SETF$LIVE0$RAW\x00\x00\xc0\x3f $GET$LIVE0 $GETD$LIVE0 $GETF$LIVE0" \
  "$SET$LIVE0$RAW\x00\x00\x80\x3f\x01\x00\x00\x00 $ADDF$LIVE0$RAW\x00\x00\x80\x3f $GET$LIVE0"
seed nan_payloads \
  "$CREATE\x00 $SETD$LIVE0$RAW\xbc\x0a\x00\x00\x00\x00\xf4\x7f $GETD$LIVE0" \
  "$ADDD$LIVE0$RAW\x00\x00\x00\x00\x00\x00\xf0\x3f $GETD$LIVE0 $SUBF$LIVE0$RAW\x34\x12\xa0\xff $GETF$LIVE0"
# Bad kinds, then a live handle widened (high half set), cut to 32 bits, plus 2^32,
# and constants such as 0 and 2^32.
seed bad_handles_and_kinds \
  "$CREATE\xc0 $CREATE\xc1 $CREATE\xff\x00\x00\x00\x80 $CREATE\x00" \
  "$GET\xa5\x00 $GET\xa6\x00 $SET\xa2\x00\x00 $ADD\xc0\x00 $GET\xc5 $GET\xe0\x00\x00\x00\x00\x01\x00\x00\x00"
seed many_then_release_all \
  "$CREATE\x00 $CREATE\x01 $CREATE\x02 $CREATE\x00 $CREATE\x01 $CREATE\x02 $SET$LIVE1\x05" \
  "$RELALL $GET$RETIRED $GET\x81 $CREATE\x00 $GET$LIVE0"
# Every table pattern through the views' set and add functions.
table=""
for n in $(seq 0 31); do
  byte=$(printf '\\x%02x' "$n")
  table+="$SETD$LIVE0$byte $ADDD$LIVE0$byte $SUBF$LIVE0$byte $ADD$LIVE0$byte $GETD$LIVE0"
done
seed table_patterns "$CREATE\x00 $table"
