#!/bin/bash
# What the road's non-finite guards cost: instructions per stereo frame of the whole block
# (the road with both guards), of the block entry's scrub alone (orucGenericNative::scrubInput,
# inclusive) and of the check at the end of every module's block alone
# (orucGenericNative::keepModuleFinite, inclusive); each share is of the road without that
# guard (the whole minus it). For the empty chain and the five-module rig (overdrive, Corvane
# amplifier, cabinet, delay, reverb) in both engines, counted by valgrind's callgrind inside
# the measured blocks only.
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

printf "%-15s %10s %12s %8s %14s %8s\n" "chain" "whole" "scrub alone" "share" "module check" "share"
for precision in float double; do
    for chain in empty rig; do
        out="$work/$precision-$chain.out"
        valgrind --tool=callgrind --toggle-collect='*measuredBlocks*' --callgrind-out-file="$out" \
            "$driver" "$precision" "$chain" "$frames" "$blocks" >/dev/null 2>"$work/log" ||
            { echo "$precision $chain: the run failed" >&2; cat "$work/log" >&2; exit 1; }
        total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p; s/^totals: *\([0-9]*\).*/\1/p' "$out" | head -1)
        annotated=$(callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null)
        scrub=$(awk '/scrubInput\(int, int\) \[/ && !done { gsub(",", "", $1); print $1; done = 1 }' <<<"$annotated")
        check=$(awk '/keepModuleFinite\(/ && !done { gsub(",", "", $1); print $1; done = 1 }' <<<"$annotated")
        awk -v t="$total" -v s="${scrub:-0}" -v k="${check:-0}" -v f="$frames" -v b="$blocks" -v n="$precision $chain" \
            'BEGIN { w = t / (f * b); a = s / (f * b); c = k / (f * b);
                     printf "%-15s %10.1f %12.1f %7.2f%% %14.1f %7.2f%%\n", n, w, a, 100 * a / (w - a), c, 100 * c / (w - c) }'
    done
done
echo "(instructions per stereo frame, $frames-frame blocks at 48 kHz, $blocks blocks counted)"
