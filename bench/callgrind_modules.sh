#!/bin/bash
# Instructions per stereo frame of every module type alone and of the rigs (amplifier and
# cabinet; overdrive, Corvane amplifier, cabinet, delay, reverb) in both engines, default
# settings at 48 kHz, counted by valgrind's callgrind inside the measured blocks only.
# With a second build folder (the tree before a change, built beside), both columns print.
#   bench/callgrind_modules.sh [build folder, default build/dev] [reference build folder] [frames, default 256]
#   OSTRANA_CHAINS="amp_tavrelCorvane rig" narrows the chains.
set -euo pipefail
build=${1:-build/dev}
reference=${2:-}
frames=${3:-256}
blocks=${OSTRANA_BLOCKS:-100}
command -v valgrind >/dev/null || { echo "valgrind is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chains=${OSTRANA_CHAINS:-"empty amp_tavrelCorvane amp_tavrelBrimstar pre_tavrelCorvane power_tavrelCorvane power_01
    convolver convolver@117 ped_screamer delay2 reverb_2 chorus compressor_simple wah fx_03 fx_gr8 utl_levels utl_tuner
    amp_tavrelCorvane,convolver rig"}

# Instructions per stereo frame of one driver run in one build folder.
count() {
    local folder=$1 precision=$2 chain=$3
    local driver="$folder/bench/OstranaTarn/callgrind_rig" out="$work/run.out"
    [ -x "$driver" ] || { echo "$driver is not built (cmake --build $folder --target callgrind_rig)" >&2; exit 1; }
    OSTRANA_INSTALL_DIR=${OSTRANA_INSTALL_DIR:-$folder} valgrind --tool=callgrind --toggle-collect='*measuredBlocks*' \
        --callgrind-out-file="$out" "$driver" "$precision" "$chain" "$frames" "$blocks" >/dev/null 2>"$work/log" ||
        { echo "$precision $chain: the run failed" >&2; cat "$work/log" >&2; exit 1; }
    local total
    total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p; s/^totals: *\([0-9]*\).*/\1/p' "$out" | head -1)
    awk -v t="$total" -v f="$frames" -v b="$blocks" 'BEGIN { printf "%.0f", t / (f * b) }'
}

if [ -n "$reference" ]; then
    printf "%-28s %10s %10s %7s %10s %10s %7s\n" "chain" "float was" "float" "ratio" "double was" "double" "ratio"
else
    printf "%-28s %10s %10s %7s\n" "chain" "float" "double" "d/f"
fi
for chain in $chains; do
    f=$(count "$build" float "$chain")
    d=$(count "$build" double "$chain")
    if [ -n "$reference" ]; then
        rf=$(count "$reference" float "$chain")
        rd=$(count "$reference" double "$chain")
        awk -v n="$chain" -v rf="$rf" -v f="$f" -v rd="$rd" -v d="$d" \
            'BEGIN { printf "%-28s %10d %10d %7.2f %10d %10d %7.2f\n", n, rf, f, f / rf, rd, d, d / rd }'
    else
        awk -v n="$chain" -v f="$f" -v d="$d" 'BEGIN { printf "%-28s %10d %10d %7.2f\n", n, f, d, d / (f > 0 ? f : 1) }'
    fi
done
echo "(instructions per stereo frame, $frames-frame blocks at 48 kHz, $blocks blocks counted after the warm-up)"
