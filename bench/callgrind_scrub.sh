#!/bin/bash
# What the block entry's non-finite scrub costs: instructions per stereo frame of the whole
# block (the road with the scrub) and of the scrub alone (orucGenericNative::scrubInput,
# inclusive), so "off" is the first minus the second; for the empty chain and the five-module
# rig (overdrive, Corvane amplifier, cabinet, delay, reverb) in both engines, counted by
# valgrind's callgrind inside the measured blocks only.
#   bench/callgrind_scrub.sh [build folder, default build/dev] [frames per block, default 256]
set -euo pipefail
build=${1:-build/dev}
frames=${2:-256}
blocks=200
command -v valgrind >/dev/null || { echo "valgrind is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
command -v callgrind_annotate >/dev/null || { echo "callgrind_annotate is missing" >&2; exit 1; }
driver="$build/bench/OstranaTarn/callgrind_rig"
[ -x "$driver" ] || { echo "$driver is not built (cmake --build $build --target callgrind_rig)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The cabinet finds its default impulse in the build folder.
export OSTRANA_INSTALL_DIR=${OSTRANA_INSTALL_DIR:-$build}

printf "%-22s %14s %14s %14s %8s\n" "chain" "with scrub" "scrub alone" "without" "share"
for precision in float double; do
    for chain in empty rig; do
        out="$work/$precision-$chain.out"
        valgrind --tool=callgrind --toggle-collect='*measuredBlocks*' --callgrind-out-file="$out" \
            "$driver" "$precision" "$chain" "$frames" "$blocks" >/dev/null 2>"$work/log" ||
            { echo "$precision $chain: the run failed" >&2; cat "$work/log" >&2; exit 1; }
        total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p; s/^totals: *\([0-9]*\).*/\1/p' "$out" | head -1)
        scrub=$(callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null |
            awk '/scrubInput\(int, int\) \[/ && !done { gsub(",", "", $1); print $1; done = 1 }')
        awk -v t="$total" -v s="${scrub:-0}" -v f="$frames" -v b="$blocks" -v n="$precision $chain" \
            'BEGIN { w = t / (f * b); a = s / (f * b);
                     printf "%-22s %14.1f %14.1f %14.1f %7.2f%%\n", n, w, a, w - a, 100 * a / (w - a) }'
    done
done
echo "(instructions per stereo frame, $frames-frame blocks at 48 kHz, $blocks blocks counted)"
