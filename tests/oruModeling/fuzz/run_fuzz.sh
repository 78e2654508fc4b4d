#!/usr/bin/env bash
# Fuzzes the records of the amplifier circuit primitives for a number of inputs from a seed corpus,
# under ASan and UBSan with float-cast-overflow.
# Usage: run_fuzz.sh <source root> <work dir> [runs]
set -euo pipefail
src=$1
work=$2
runs=${3:-30000}
source "$src/scripts/fuzz_lib.sh"
here=$src/tests/oruModeling/fuzz
lib=$src/primitives/oruModeling
fuzz_build "$work/fuzz_circuitRecords" -I"$lib" -I"$src/primitives/oruAudioPlugin" \
  -fsanitize=float-cast-overflow -fno-sanitize-recover=float-cast-overflow \
  "$here/fuzz_circuitRecords.cpp" "$lib/orucGenfilter.cpp" "$lib/oruCircuitLaws.cpp" \
  "$lib/orucSignalIO.cpp" "$lib/orucDiodeGate.cpp" "$lib/orucTonestack.cpp" \
  "$lib/orucSignalSplit.cpp" "$lib/orucPresence.cpp"
mkdir -p "$work/seeds"
# Seeds: the modules' default records with a few samples, and a record of extreme knobs.
python3 - "$work/seeds" <<'PY'
import math, os, struct, sys
d = sys.argv[1]
def band(hz, q, t):
    return struct.pack('<ffffi', hz, 0.0, q, 0.0, t) + bytes(16)
io = struct.pack('<f', math.exp(-20 / 8.656))
io += band(160, 0.5, 2) + band(550, 0.4, 1) + band(4250, 0.5, 3)
io += band(50, 0.5, 2) + band(750, 0.4, 1) + band(4250, 0.5, 3)
io += struct.pack('<6i', 2006, 2006, 2006, 2006, 2006, 2006)
gate = struct.pack('<8f', 1.68e6, 1e6, 5, 1e-9, 0, 1000, 10, -3.5) + bytes(16)
def stack(b, m, t, kind):
    return struct.pack('<fffIi', b, m, t, 0, kind) + bytes(128)
samples = b''.join(struct.pack('<f', 0.5 * math.sin(0.1 * i)) for i in range(64))
knobs = struct.pack('<3f', 5, 5, 0.5)
for kind in (19, 20, 8, 2):
    open(os.path.join(d, 'defaults_%d' % kind), 'wb').write(b'\x00' + io + gate + stack(5, 5, 5, kind) + knobs + samples)
odd = struct.pack('<3f', 15, float('nan'), -3)
open(os.path.join(d, 'extreme_knobs'), 'wb').write(b'\x07' + io + gate + stack(12.5, -2, float('inf'), 1) + odd + samples)
PY
fuzz_runs "$work/fuzz_circuitRecords" "$runs" 2048 "$work" "$work/corpus" "$work/seeds"
