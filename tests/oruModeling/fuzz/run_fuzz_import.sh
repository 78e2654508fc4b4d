#!/usr/bin/env bash
# Fuzzes the simulator curve import for a number of inputs from a seed corpus of exports (decibel and
# Cartesian forms, stepped runs, every line end, UTF-16), under ASan and UBSan.
# Usage: run_fuzz_import.sh <source root> <work dir> [runs]
set -euo pipefail
src=$1
work=$2
runs=${3:-60000}
source "$src/scripts/fuzz_lib.sh"
here=$src/tests/oruModeling/fuzz
lib=$src/primitives/oruModeling
fuzz_build "$work/fuzz_simulatorImport" -I"$lib" \
  "$here/fuzz_simulatorImport.cpp" "$lib/oruSimulatorImport.cpp" "$lib/oruDecimalText.cpp"
mkdir -p "$work/seeds"
python3 - "$work/seeds" "$src/tests/oruModeling/data" <<'PY'
import glob, os, sys
d, data = sys.argv[1], sys.argv[2]
seeds = {
    'db': b'Freq.\tV(out)\n1.00000000000000e+01\t(-1.0e-02dB,-3.2e+00\xb0)\n2e1\t(-3dB,-45\xc2\xb0)\n',
    'stepped': b'Freq.\tV(out)\r\nStep Information: R=1k  (Run: 1/2)\r\n10\t(-1dB,0)\r\n'
               b'Step Information: R=2k  (Run: 2/2)\r\n10\t(-2dB,0)\r\n',
    'cr': b'Freq.\tV(out)\r10\t(1dB)\r\r20\t(2dB)',
    'cartesian': b'Freq.\tV(out)\n1e3\t0.5,-0.5\n',
    'odd': b'nan\t(1dB)\n0x10\t(1dB)\n1e999\t(1e-999dB)\n-.5e+3 (x\n',
    'utf16': '\ufeffFreq.\tV(out)\n1e3\t(-6dB,0)\n'.encode('utf-16-le'),
}
for name, text in seeds.items():
    open(os.path.join(d, name), 'wb').write(b'\x00\x00' + text)
# The committed simulator fixtures, each cut to a few kilobytes.
for path in glob.glob(os.path.join(data, '*.txt')):
    open(os.path.join(d, os.path.basename(path)), 'wb').write(b'\x00\x00' + open(path, 'rb').read()[:4096])
PY
fuzz_runs "$work/fuzz_simulatorImport" "$runs" 65536 "$work" "$work/corpus" "$work/seeds"
