#!/usr/bin/env bash
# Fuzzes the four whole-module targets (fuzz_engineChunk, fuzz_programImport, fuzz_stompBlock,
# fuzz_power01Block) of a clang tree configured with -DOSTRANA_FUZZ=ON, each for a bounded time,
# starting from the seeds that make_fuzz_seeds of an ordinary tree writes: a chain of every
# module type in both engines, and every stomp box's and power_01's default block.
# Usage: run_fuzz.sh <source root> <ordinary tree> <fuzz tree> <work dir> [seconds per target]
set -euo pipefail
src=$1
tree=$2
fuzztree=$3
work=$4
seconds=${5:-60}
source "$src/scripts/fuzz_lib.sh"
"$tree/tests/OstranaTarn/make_fuzz_seeds" "$work/seeds"
for target in fuzz_engineChunk fuzz_programImport fuzz_stompBlock fuzz_power01Block; do
  bin="$fuzztree/tests/OstranaTarn/$target"
  if [ ! -x "$bin" ]; then
    echo "$target: not built in $fuzztree (cmake --build $fuzztree --target $target)"
    continue
  fi
  echo "== $target"
  fuzz_run "$bin" "$seconds" 1048576 "$work/$target" "$work/$target/corpus" "$work/seeds/$target"
done
