#!/usr/bin/env bash
# Builds the libFuzzer tree (clang, ASan + UBSan, engine and DSP without the GUI part) and fuzzes
# every target in it for a bounded time each; the four whole-module targets (fuzz_engineChunk,
# fuzz_programImport, fuzz_stompBlock, fuzz_power01Block) start from the seeds an ordinary tree's
# make_fuzz_seeds writes: a chain of every module type in both engines, every stomp box's and
# power_01's default block. The two whole-engine targets (fuzz_engineChunk, fuzz_programImport)
# run without the fuzzer's entropic input scheduling: each input reaches twelve to twenty
# thousand coverage features, and weighing them after every input took half of the run (1.5 to
# 2.5 times the executions without it, with as much coverage). Prints each target's executions
# and executions per second; a finding fails the run and leaves its input in
# <work>/<target>/artifacts/. Exit 77: clang is missing.
# Too slow for the ordinary test stage: scripts/test_slow.sh runs it.
# Usage: bash scripts/run_fuzz.sh [seconds per target, default 60]
#   (env: BUILD_DIR ordinary tree, default build/test; FUZZ_DIR, default build/fuzz;
#    FUZZ_WORK, default <FUZZ_DIR>/runs; JOBS, default 2)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-60}
build=${BUILD_DIR:-build/test}
fuzztree=${FUZZ_DIR:-build/fuzz}
work=${FUZZ_WORK:-$fuzztree/runs}
jobs=${JOBS:-2}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
if ! command -v clang++-14 >/dev/null; then
  echo "clang++-14 is missing (scripts/setup.sh installs it): fuzzing skipped"
  exit 77
fi
targets=(fuzz_engineChunk fuzz_programImport fuzz_stompBlock fuzz_power01Block fuzz_chunkReader fuzz_bankReader
  fuzz_textFile fuzz_prefReader fuzz_circuitRecords fuzz_orummFileHandling fuzz_oruBitmap fuzz_simulatorImport)
[ -f "$fuzztree/build.ninja" ] || CC=clang-14 CXX=clang++-14 cmake -S . -B "$fuzztree" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRANA_FUZZ=ON -DOSTRANA_GUI=OFF >/dev/null
cmake --build "$fuzztree" -j "$jobs" --target "${targets[@]}"
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target make_fuzz_seeds

source scripts/fuzz_lib.sh
rm -rf "$work/seeds"
"$build/tests/OstranaTarn/make_fuzz_seeds" "$work/seeds"
rc=0
for target in "${targets[@]}"; do
  bin=$(find "$fuzztree/tests" -name "$target" -type f -executable | head -1)
  seeds=()
  [ -d "$work/seeds/$target" ] && seeds=("$work/seeds/$target")
  mkdir -p "$work/$target"
  echo "== $target ($seconds s)"
  flags=
  case $target in fuzz_engineChunk | fuzz_programImport) flags=-entropic=0 ;; esac
  if ! FUZZ_EXTRA_FLAGS=$flags fuzz_run "$bin" "$seconds" 1048576 "$work/$target" "$work/$target/corpus" "${seeds[@]}" \
      2>"$work/$target/log"; then
    rc=1
    tail -40 "$work/$target/log"
  fi
  awk -v t="$target" '/stat::number_of_executed_units/ { runs = $NF } /stat::average_exec_per_sec/ { rate = $NF }
      END { printf "%s: %s executions, %s per second\n", t, runs, rate }' "$work/$target/log"
done
exit $rc
