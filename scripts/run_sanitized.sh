#!/usr/bin/env bash
# Builds a whole sanitizer tree and runs every test in it (X server and JACK as in test.sh).
# Usage: bash scripts/run_sanitized.sh address|thread   (env: JOBS, default 2; BUILD_DIR)
#   address  ASan + UBSan (float-cast-overflow included), leaks checked with tests/lsan_suppressions.txt
#   thread   TSan
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:?usage: run_sanitized.sh address|thread}
case $mode in address|thread) ;; *) echo "run_sanitized: mode must be address or thread" >&2; exit 2 ;; esac
build=${BUILD_DIR:-build/sanitize-$mode}
cd "$root"
# Benchmarks say nothing under a sanitizer; leave them out of the tree.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRANA_SANITIZE="$mode" \
  -DOSTRANA_BENCH=OFF >/dev/null
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:exitcode=66:second_deadlock_stack=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
BUILD_DIR=$build JOBS=${JOBS:-2} OSTRANA_SANITIZE=$mode exec bash scripts/test.sh
