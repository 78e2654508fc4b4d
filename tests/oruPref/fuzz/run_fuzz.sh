#!/usr/bin/env bash
# Fuzzes the preferences reader for a number of inputs on a seed corpus.
# Usage: run_fuzz.sh <source root> <work dir> [runs]
set -euo pipefail
src=$1
work=$2
runs=${3:-600000}
source "$src/scripts/fuzz_lib.sh"
here=$src/tests/oruPref/fuzz
pref=$src/primitives/oruPref
fuzz_build "$work/fuzz_prefReader" -I"$pref" "$here/fuzz_prefReader.cpp" "$pref/oruPrefFormat.cpp"
mkdir -p "$work/seeds"
# Seeds: an integer and a string entry, and the bare header.
python3 - "$work/seeds" <<'PY'
import struct, sys, os
d = sys.argv[1]
head = b'qlmpref\0' + struct.pack('<i', 6)
def utf32(text, size):
    return text.encode('utf-32-be').ljust(size, b'\0')
def record(size, name, kind, tail):
    r = struct.pack('<i', size) + utf32(name, 256) + bytes(256 + 1024) + struct.pack('<iii', 0, kind, 1) + bytes(128) + tail
    return r.ljust(size, b'\0')
i = record(1692, 'audio samplerate', 1, struct.pack('<iii', 48000, -2**31, 2**31 - 1))
s = record(3728, 'audio configuration md5', 7, utf32('abc=', 2048))
open(os.path.join(d, 'two.dat'), 'wb').write(head + i + s)
open(os.path.join(d, 'empty.dat'), 'wb').write(head)
PY
fuzz_runs "$work/fuzz_prefReader" "$runs" 16384 "$work" "$work/corpus" "$work/seeds"
