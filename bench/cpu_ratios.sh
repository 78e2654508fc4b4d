#!/bin/bash
# CPU-time ratios of this build against a reference build (the tree before a change, built
# beside), all measured in one run: the five-module rig (overdrive, Corvane amplifier, cabinet,
# delay, reverb), every amplifier module alone and the cabinet, in mono and stereo channel modes
# (the rig in its modules' default modes and all in stereo), in the float and the double engine.
#
# Every figure is the thread CPU time the callgrind driver spends inside its measured blocks
# (256-frame stereo blocks at 48 kHz, default settings, after a warm-up), so loading and set-up
# never enter it. The two builds run in interleaved pairs: one round runs every case of a chain
# in both builds, one right after the other (the order alternates from round to round), and a
# ratio is the median of the rounds' ratios. Stereo / mono and double / float are taken the same
# way within each build, from the runs of the same rounds.
#
# Both builds run the same driver: this tree's bench/OstranaTarn/callgrind_rig.cpp, compiled and
# linked against the reference folder's own objects in a scratch folder (the reference's
# callgrind_rig target must have been built there), so a driver option added here (channel
# modes, the timing) works on the reference too.
#
# Beside the times: callgrind's instructions per stereo frame of the same cases (valgrind 3.19,
# as Debian 12 ships it; OSTRANA_CALLGRIND=0 leaves them out). Before counting, the drivers are
# scanned for the one register move that valgrind cannot decode (the VEX store form of
# vmovq xmm, xmm, where it stops with SIGILL); any found are listed.
#
#   bench/cpu_ratios.sh [build folder, default build/dev] [reference build folder]
#   OSTRANA_PAIRS      rounds (default 7; the medians need at least 7 to mean much)
#   OSTRANA_BLOCKS     measured blocks per run (default 600, 3.2 s of audio)
#   OSTRANA_CHAINS     chains (default: rig and each module alone), as callgrind_rig takes them
#   OSTRANA_CG_BLOCKS  blocks callgrind counts (default 30)
# Run it pinned away from other work (e.g. taskset -c 2-14); the ratios hold on a busy machine,
# the single times do not.
set -euo pipefail
build=${1:-build/dev}
reference=${2:-}
frames=256
pairs=${OSTRANA_PAIRS:-7}
blocks=${OSTRANA_BLOCKS:-600}
cgBlocks=${OSTRANA_CG_BLOCKS:-30}
chains=${OSTRANA_CHAINS:-"rig amp_tavrelCorvane amp_tavrelBrimstar pre_tavrelCorvane power_tavrelCorvane power_01 convolver"}
source=$(cd "$(dirname "$0")" && pwd)/OstranaTarn/callgrind_rig.cpp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

driver=$build/bench/OstranaTarn/callgrind_rig
[ -x "$driver" ] || { echo "$driver is not built (cmake --build $build --target callgrind_rig)" >&2; exit 1; }

# The driver of this tree on the reference's objects: the reference's own compile and link
# commands with the source, object and program paths swapped.
referenceDriver() {
    local folder=$1 commands compile link object=bench/OstranaTarn/CMakeFiles/callgrind_rig.dir/callgrind_rig.cpp.o
    commands=$(ninja -C "$folder" -t commands bench/OstranaTarn/callgrind_rig) ||
        { echo "$folder has no callgrind_rig target" >&2; return 1; }
    compile=$(grep -F -- "-o $object -c " <<<"$commands" | tail -1)
    link=$(grep -F -- "-o bench/OstranaTarn/callgrind_rig " <<<"$commands" | tail -1)
    [ -n "$compile" ] && [ -n "$link" ] || { echo "$folder: no compile or link command of callgrind_rig" >&2; return 1; }
    compile=$(sed -E "s# -MF [^ ]+# -MF $work/driver.d#; s# -o $object -c [^ ]+# -o $work/driver.o -c $source#" <<<"$compile")
    link=${link//" $object "/" $work/driver.o "}
    link=${link//"-o bench/OstranaTarn/callgrind_rig "/"-o $work/callgrind_rig_reference "}
    (cd "$folder" && eval "$compile" && eval "$link") >"$work/driver.log" 2>&1 ||
        { echo "building the driver on $folder's objects failed:" >&2; cat "$work/driver.log" >&2; return 1; }
    echo "$work/callgrind_rig_reference"
}

# The modes a chain runs in: the rig (or any list) in its modules' defaults and in stereo, a
# module alone in mono and stereo.
modesOf() { case $1 in rig | *,*) echo "default stereo" ;; *) echo "mono stereo" ;; esac; }

# CPU seconds of the measured blocks of one run: driver, install folder, precision, chain, mode.
seconds() {
    local mode=$5 out
    [ "$mode" = default ] && mode=
    out=$(OSTRANA_RIG_MODE=$mode OSTRANA_INSTALL_DIR=${OSTRANA_INSTALL_DIR:-$2} "$1" "$3" "$4" "$frames" "$blocks" 2>"$work/run.log") ||
        { echo "$1 $3 $4 ${mode:-default}: the run failed" >&2; cat "$work/run.log" >&2; exit 1; }
    sed -n 's/^measured \([0-9.e+-]*\) s$/\1/p' <<<"$out"
}

# Instructions per stereo frame inside the measured blocks; "-" when callgrind fails.
instructions() {
    local mode=$5 total
    [ "$mode" = default ] && mode=
    if ! OSTRANA_RIG_MODE=$mode OSTRANA_INSTALL_DIR=${OSTRANA_INSTALL_DIR:-$2} valgrind --tool=callgrind \
        --toggle-collect='*measuredBlocks*' --callgrind-out-file="$work/cg.out" "$1" "$3" "$4" "$frames" "$cgBlocks" \
        >/dev/null 2>"$work/cg.log"; then
        echo "callgrind failed on $1 $3 $4 ${mode:-default}: $(grep -m1 -E 'SIGILL|unhandled|Process terminating' "$work/cg.log" || tail -1 "$work/cg.log")" >&2
        echo "-"
        return
    fi
    total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p; s/^totals: *\([0-9]*\).*/\1/p' "$work/cg.out" | head -1)
    awk -v t="$total" -v f="$frames" -v b="$cgBlocks" 'BEGIN { printf "%.0f", t / (f * b) }'
}

# The register moves valgrind 3.19 cannot decode (VEX 66 0F D6 with a register operand), by function.
undecodable() {
    objdump -d --demangle "$1" | awk '/^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name) }
        /\t(c5 [0-9a-f][0-9a-f]|c4 [0-9a-f][0-9a-f] [0-9a-f][0-9a-f]) d6 [c-f][0-9a-f] / { n++; seen[name] = 1 }
        END { for (f in seen) list = list "; " f; if (n) printf "%d, in %s\n", n, substr(list, 3) }'
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }'; }

referenceProgram=
[ -n "$reference" ] && referenceProgram=$(referenceDriver "$reference")
builds="new"
[ -n "$reference" ] && builds="ref new"
program() { [ "$1" = ref ] && echo "$referenceProgram" || echo "$driver"; }
folder() { [ "$1" = ref ] && echo "$reference" || echo "$build"; }

# One chain: $pairs rounds of every (precision, mode) case in every build; the per-round values
# go to $work/t.<build>.<precision>.<mode> (one line per round), ratios to $work/r.*.
measureChain() {
    local chain=$1 round precision mode b order t
    rm -f "$work"/t.* "$work"/r.*
    for ((round = 0; round < pairs; ++round)); do
        order=$builds
        [ -n "$reference" ] && ((round % 2)) && order="new ref"
        for precision in float double; do
            for mode in $(modesOf "$chain"); do
                for b in $order; do
                    t=$(seconds "$(program $b)" "$(folder $b)" $precision "$chain" $mode)
                    echo "$t" >>"$work/t.$b.$precision.$mode"
                done
            done
        done
    done
}

# Median over the rounds of the per-round ratio of two series files.
medianRatio() { paste -d' ' "$1" "$2" | awk '{ print ($2 > 0 ? $1 / $2 : 0) }' | tr '\n' ' ' | median; }
medianOf() { tr '\n' ' ' <"$1" | median; }
# Per cent of one core: CPU seconds over the seconds of audio.
perCent() { awk -v s="$1" -v n="$blocks" -v f=$frames 'BEGIN { printf "%.2f", 100 * s / (n * f / 48000) }'; }

audio=$(awk -v n="$blocks" -v f=$frames 'BEGIN { printf "%.1f", n * f / 48000 }')
echo "CPU time inside the measured blocks, % of one core ($blocks blocks of $frames frames at 48 kHz = $audio s of audio per run;"
echo "ratios are medians of $pairs interleaved rounds)"
if [ -n "$reference" ]; then
    printf "%-22s %-7s %-8s %9s %9s %7s\n" "chain" "engine" "mode" "ref %" "new %" "new/ref"
else
    printf "%-22s %-7s %-8s %9s\n" "chain" "engine" "mode" "%"
fi
derived=$work/derived
: >"$derived"
for chain in $chains; do
    measureChain "$chain"
    modes=$(modesOf "$chain")
    for precision in float double; do
        for mode in $modes; do
            n=$(medianOf "$work/t.new.$precision.$mode")
            if [ -n "$reference" ]; then
                r=$(medianOf "$work/t.ref.$precision.$mode")
                printf "%-22s %-7s %-8s %9s %9s %7.3f\n" "$chain" $precision $mode "$(perCent "$r")" "$(perCent "$n")" \
                    "$(medianRatio "$work/t.new.$precision.$mode" "$work/t.ref.$precision.$mode")"
            else
                printf "%-22s %-7s %-8s %9s\n" "$chain" $precision $mode "$(perCent "$n")"
            fi
        done
    done
    # Stereo over the mono (or default) mode, and double over float, within each build.
    set -- $modes
    for b in $builds; do
        for precision in float double; do
            echo "$chain $b $precision stereo/$1 $(medianRatio "$work/t.$b.$precision.stereo" "$work/t.$b.$precision.$1")" >>"$derived"
        done
        for mode in $modes; do
            echo "$chain $b $mode double/float $(medianRatio "$work/t.$b.double.$mode" "$work/t.$b.float.$mode")" >>"$derived"
        done
    done
done

echo
echo "Within each build, medians of the same rounds' ratios"
printf "%-22s %-22s %9s %9s\n" "chain" "ratio" "ref" "new"
awk -v hasRef="${reference:+1}" '{ value[$1 SUBSEP $3 SUBSEP $4 SUBSEP $2] = $5
        if (!(($1 SUBSEP $3 SUBSEP $4) in seen)) { seen[$1 SUBSEP $3 SUBSEP $4] = 1; order[++n] = $1 SUBSEP $3 SUBSEP $4 } }
    END { for (i = 1; i <= n; ++i) { split(order[i], k, SUBSEP)
              what = (k[3] == "double/float") ? k[3] " " k[2] : k[2] " " k[3]
              r = hasRef ? sprintf("%9.3f", value[k[1], k[2], k[3], "ref"]) : sprintf("%9s", "-")
              printf "%-22s %-22s %s %9.3f\n", k[1], what, r, value[k[1], k[2], k[3], "new"] } }' "$derived"

[ "${OSTRANA_CALLGRIND:-1}" = 0 ] && exit 0
command -v valgrind >/dev/null || { echo "valgrind is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
echo
for b in $builds; do
    found=$(undecodable "$(program $b)")
    [ -n "$found" ] && echo "$b driver: callgrind cannot decode $found"
done
echo "callgrind instructions per stereo frame ($cgBlocks blocks counted after the warm-up)"
if [ -n "$reference" ]; then
    printf "%-22s %-7s %-8s %9s %9s %7s\n" "chain" "engine" "mode" "ref" "new" "new/ref"
else
    printf "%-22s %-7s %-8s %9s\n" "chain" "engine" "mode" "new"
fi
for chain in $chains; do
    for precision in float double; do
        for mode in $(modesOf "$chain"); do
            n=$(instructions "$driver" "$build" $precision "$chain" $mode)
            if [ -n "$reference" ]; then
                r=$(instructions "$referenceProgram" "$reference" $precision "$chain" $mode)
                q=-
                [ "$r" != - ] && [ "$n" != - ] && q=$(awk -v a="$n" -v b="$r" 'BEGIN { printf "%.3f", a / b }')
                printf "%-22s %-7s %-8s %9s %9s %7s\n" "$chain" $precision $mode "$r" "$n" "$q"
            else
                printf "%-22s %-7s %-8s %9s\n" "$chain" $precision $mode "$n"
            fi
        done
    done
done
