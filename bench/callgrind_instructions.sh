#!/bin/bash
# Instructions per stereo frame of the empty float engine, the empty double (4x) engine and
# the plug-in path (processReplacing of OstranaVst.so), counted by valgrind's callgrind
# inside the measured blocks only (after a warm-up past the start ramps). Instruction counts
# do not depend on the machine's load, so they guard the cost where timings are too noisy.
#   bench/callgrind_instructions.sh [build folder, default build/dev] [frames per block, default 64]
set -euo pipefail
build=${1:-build/dev}
frames=${2:-64}
blocks=400
command -v valgrind >/dev/null || { echo "valgrind is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions per stereo frame of one driver run: callgrind's total for the counted function.
count() {
    local name=$1; shift
    local out="$work/$name.out"
    valgrind --tool=callgrind --toggle-collect='*measuredBlocks*' --callgrind-out-file="$out" "$@" >/dev/null 2>"$work/$name.log" ||
        { echo "$name: the run failed" >&2; cat "$work/$name.log" >&2; exit 1; }
    local total
    total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p; s/^totals: *\([0-9]*\).*/\1/p' "$out" | head -1)
    awk -v t="$total" -v f="$frames" -v b="$blocks" -v n="$name" \
        'BEGIN { printf "%-24s %10.1f instructions per stereo frame (%d-frame blocks)\n", n, t / (f * b), f }'
}

engine="$build/bench/OstranaTarn/callgrind_rig"
plugin="$build/bench/vst/callgrind_OstranaVst"
count "float engine, empty" "$engine" float empty "$frames" "$blocks"
count "double engine, empty" "$engine" double empty "$frames" "$blocks"
if [ -x "$plugin" ]; then
    count "plug-in path" "$plugin" "$frames" "$blocks"
else
    echo "plug-in path: $plugin not built (needs the GUI build)"
fi
