#!/usr/bin/env bash
# Writes the simulator curve fixtures of test_oruBodeFitting: AC runs of an RC low-pass
# (R = 1 kOhm) computed by ngspice, written in the circuit simulator's text export layout that
# the Bode presenter imports: a title line, a step information line before each run, then per
# frequency "%.14e<TAB>(%.14edB,%.14e°)" with the degree sign as the byte B0, CR LF line ends.
#   data/rc_stepped.txt  C stepped 100n, 47n, 22n; 20 points a decade from 10 Hz to 100 kHz
#   data/rc_6001.txt     C = 100n; 1000 points a decade from 1 Hz to 1 MHz (6001 points, one run)
# Usage: bash make_simulator_fixtures.sh   (needs ngspice and python3; rewrites the files)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run <name> <ac arguments> <capacitor values...>: one ngspice batch run per capacitor.
run()
{
  local name=$1 ac=$2
  shift 2
  local i=1 c
  for c in "$@"; do
    cat >"$work/$name.$i.cir" <<CIR
RC low-pass
V1 in 0 DC 0 AC 1
R1 in out 1k
C1 out 0 $c
.control
set wr_singlescale
set wr_vecnames
option numdgt=15
ac $ac
let lvl = db(v(out))
let ph = cph(v(out)) * 180 / pi
wrdata $work/$name.$i.dat lvl ph
quit
.endc
.end
CIR
    ngspice -b "$work/$name.$i.cir" >"$work/$name.$i.log" 2>&1
    echo "$c" >"$work/$name.$i.value"
    i=$((i + 1))
  done
}

run rc_stepped "dec 20 10 100k" 100n 47n 22n
run rc_6001 "dec 1000 1 1Meg" 100n

python3 - "$work" "$here/data" <<'PY'
import glob, os, sys
work, out = sys.argv[1], sys.argv[2]
for name, stepped in (('rc_stepped', True), ('rc_6001', False)):
    runs = sorted(glob.glob(os.path.join(work, name + '.*.dat')), key=lambda p: int(p.split('.')[-2]))
    text = b'Freq.\tV(out)\r\n'
    for i, path in enumerate(runs, 1):
        value = open(path[:-4] + '.value').read().strip()
        if stepped:
            text += ('Step Information: C=%s  (Run: %d/%d)\r\n' % (value, i, len(runs))).encode()
        for line in open(path).read().splitlines()[1:]:
            f, level, phase = (float(v) for v in line.split())
            text += ('%.14e\t(%.14edB,%.14e' % (f, level, phase)).encode() + b'\xb0)\r\n'
    open(os.path.join(out, name + '.txt'), 'wb').write(text)
PY
