#!/usr/bin/env bash
# Fuzzes the program chunk reader for a number of inputs on a seed corpus.
# Usage: run_fuzz.sh <source root> <work dir> [runs]
set -euo pipefail
src=$1
work=$2
runs=${3:-1500000}
source "$src/scripts/fuzz_lib.sh"
here=$src/tests/oruAudioPlugin/program/fuzz
core=$src/primitives/oruAudioPlugin
fuzz_build "$work/fuzz_chunkReader" -I"$core" "$here/fuzz_chunkReader.cpp" "$core/orucProgramChunk.cpp"
mkdir -p "$work/seeds"
# Seeds: a chunk with two records and a map entry, and the bare header.
python3 - "$work/seeds" <<'PY'
import struct, sys, os
d = sys.argv[1]
def header(magic, version, count):
    return magic + struct.pack('<iiffi', version, 1, -3.0, 2.0, 2006) + bytes(32) + struct.pack('<i', 1) + bytes(12) + struct.pack('<i', count)
def record(name, block):
    return name.ljust(32, b'\0') + struct.pack('<ii', len(block), len(block)) + block
block = struct.pack('<ii', 2006, 0) + struct.pack('<ffii', 2.0, 1.0, 0, 3)
full = header(b'KQ2a', 10, 1) + struct.pack('<iiii', 0, 23, 0xB0, 7) + record(b'chunk_amp', block) + record(b'chunk_gain', struct.pack('<iif', 2006, 0, -6.5))
open(os.path.join(d, 'two_modules.chunk'), 'wb').write(full)
open(os.path.join(d, 'empty.chunk'), 'wb').write(header(b'KQ2a', 10, 0))
long_head = struct.pack('<iii', 2006, 0, 0) + bytes(32) + struct.pack('<f', 1.0)
open(os.path.join(d, 'version11.chunk'), 'wb').write(header(b'KQ3a', 11, 0) + record(b'chunk_gain', long_head))
PY
fuzz_runs "$work/fuzz_chunkReader" "$runs" 4096 "$work" "$work/corpus" "$work/seeds"
