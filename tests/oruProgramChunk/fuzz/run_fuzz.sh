#!/usr/bin/env bash
# Builds the program chunk reader's fuzzer with clang (the main build uses g++) and runs
# it for a few seconds on a seed corpus. Exit 77 (skipped) when clang's fuzzer runtime is
# missing.
# Usage: run_fuzz.sh <source root> <work dir> [seconds]
set -euo pipefail
src=$1
work=$2
seconds=${3:-10}
cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ]; then
  echo "clang++ not found: fuzzer skipped"
  exit 77
fi
mkdir -p "$work/corpus" "$work/seeds"
here=$src/tests/oruProgramChunk/fuzz
core=$src/primitives/oruAudioPlugin
if ! "$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$core" "$here/fuzz_chunkReader.cpp" "$core/orucProgramChunk.cpp" \
    -o "$work/fuzz_chunkReader" 2>"$work/build.log"; then
  if grep -q "libclang_rt.fuzzer\|cannot find -l\|unable to find library" "$work/build.log"; then
    echo "clang's fuzzer runtime is missing: fuzzer skipped"
    exit 77
  fi
  cat "$work/build.log"
  exit 1
fi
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
"$work/fuzz_chunkReader" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=1024 \
  -artifact_prefix="$work/" "$work/corpus" "$work/seeds"
