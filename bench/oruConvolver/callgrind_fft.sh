#!/bin/bash
# Instructions per forward-plus-inverse pair of FFTReal and of the bare measured FFTW plans it
# runs on, and their ratio (ours ÷ FFTW), counted by valgrind's callgrind at N = 256, 512,
# 4096, 8192 and 65536 in float and double. The plans are measured once, outside valgrind,
# into one wisdom file both sides read, so both run the same FFTW kernels: the ratio is the
# layer's own cost, free of the machine's load and of planning luck.
#   bench/oruConvolver/callgrind_fft.sh [build folder, default build/dev]
set -euo pipefail
build=${1:-build/dev}
driver="$build/bench/oruConvolver/callgrind_FFTReal"
command -v valgrind >/dev/null || { echo "valgrind is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
[ -x "$driver" ] || { echo "$driver is not built" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes="256 512 4096 8192 65536"
"$driver" measure "$work/wisdom" $sizes

# Instructions per pair of one driver run: callgrind's total for the counted function.
count() {
    local out="$work/$1-$2-$3.out" pairs=$4
    valgrind --tool=callgrind --toggle-collect='*measuredPairs*' --callgrind-out-file="$out" \
        "$driver" "$1" "$2" "$3" "$pairs" "$work/wisdom" >/dev/null 2>"$out.log" ||
        { echo "$1 $2 $3: the run failed" >&2; cat "$out.log" >&2; exit 1; }
    local total
    total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p; s/^totals: *\([0-9]*\).*/\1/p' "$out" | head -1)
    echo $((total / pairs))
}

printf "%-7s %6s %12s %12s %7s\n" precision N ours fftw ratio
for precision in float double; do
    for n in $sizes; do
        pairs=$((2097152 / n))
        [ $pairs -gt 400 ] && pairs=400
        ours=$(count $precision $n ours $pairs)
        fftw=$(count $precision $n fftw $pairs)
        awk -v p=$precision -v n=$n -v o=$ours -v f=$fftw 'BEGIN { printf "%-7s %6d %12d %12d %7.3f\n", p, n, o, f, o / f }'
    done
done
