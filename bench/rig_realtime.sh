#!/bin/bash
# CPU time of the rigs per second of audio, as "× real time" (seconds of audio per second of
# CPU), in both engines: the callgrind driver runs natively twice, with a short and a long
# count of 256-frame blocks at 48 kHz, and the difference of the two CPU times (user + system)
# leaves the blocks alone (set-up, impulse loading and warm-up cancel). With a second build
# folder (the tree before a change) the ratio of the two figures prints beside them; both
# runs share the machine's load, which the single figures do not escape.
#   bench/rig_realtime.sh [build folder, default build/dev] [reference build folder]
set -euo pipefail
build=${1:-build/dev}
reference=${2:-}
frames=256
short=200
long=${OSTRANA_LONG_BLOCKS:-4200}
chains=${OSTRANA_CHAINS:-"amp_tavrelCorvane,convolver rig"}

# CPU seconds of one driver run.
cpu() {
    local folder=$1 precision=$2 chain=$3 blocks=$4
    local TIMEFORMAT='%U %S'
    { time OSTRANA_INSTALL_DIR=${OSTRANA_INSTALL_DIR:-$folder} "$folder/bench/OstranaTarn/callgrind_rig" \
        "$precision" "$chain" "$frames" "$blocks" >/dev/null 2>&1; } 2>&1 | tail -1 | awk '{ print $1 + $2 }'
}

# Seconds of audio per CPU second for the blocks alone.
speed() {
    local a b
    a=$(cpu "$1" "$2" "$3" "$short")
    b=$(cpu "$1" "$2" "$3" "$long")
    awk -v a="$a" -v b="$b" -v n=$((long - short)) -v f=$frames \
        'BEGIN { d = b - a; printf "%.1f", (d > 0 ? n * f / 48000 / d : 0) }'
}

if [ -n "$reference" ]; then
    printf "%-28s %8s %10s %10s %7s\n" "chain" "engine" "x rt was" "x rt" "ratio"
else
    printf "%-28s %8s %10s\n" "chain" "engine" "x rt"
fi
for chain in $chains; do
    for precision in float double; do
        s=$(speed "$build" "$precision" "$chain")
        if [ -n "$reference" ]; then
            r=$(speed "$reference" "$precision" "$chain")
            awk -v n="$chain" -v p="$precision" -v r="$r" -v s="$s" \
                'BEGIN { printf "%-28s %8s %10.1f %10.1f %7.2f\n", n, p, r, s, (r > 0 ? s / r : 0) }'
        else
            printf "%-28s %8s %10.1f\n" "$chain" "$precision" "$s"
        fi
    done
done
echo "(seconds of audio per CPU second, $frames-frame blocks at 48 kHz, $((long - short)) blocks timed)"
