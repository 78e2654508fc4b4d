#!/usr/bin/env bash
# The test command's slow stage alone (scripts/test.sh runs it itself on four cores or more):
# builds the ordinary tree if needed and the benchmarks, then the address and thread sanitizer
# trees with what their tests need, and runs those tests (label "sanitizer"); then builds the
# clang fuzz tree and fuzzes every target for OSTRANA_FUZZ_SECONDS each (scripts/run_fuzz.sh;
# default 60, 0 leaves the fuzzing out).
# Usage: bash scripts/test_slow.sh   (env: BUILD_DIR, JOBS, OSTRANA_FUZZ_SECONDS)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
t0=$(date +%s)
bash scripts/setup.sh all
build=${BUILD_DIR:-build/test}
export JOBS=${JOBS:-$(nproc)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$JOBS"
cmake --build "$build" -j "$JOBS" --target bench/all
source scripts/test_services.sh
set +e
ctest --test-dir "$build" --output-on-failure -j "$JOBS" --timeout 3000 -L sanitizer
rc=$?
fuzz_seconds=${OSTRANA_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" != 0 ]; then
  BUILD_DIR="$build" bash scripts/run_fuzz.sh "$fuzz_seconds"
  frc=$?
  [ $frc = 77 ] || [ $rc -ne 0 ] || rc=$frc
fi
set -e
echo "times: slow stage $(( $(date +%s) - t0 )) s"
exit $rc
