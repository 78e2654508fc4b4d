#!/usr/bin/env bash
# The test command's slow stage alone (scripts/test.sh runs it itself on four cores or more):
# builds the ordinary tree if needed and the benchmarks, then the address and thread sanitizer
# trees with what their tests need, and runs those tests (label "sanitizer").
# Usage: bash scripts/test_slow.sh   (env: BUILD_DIR, JOBS)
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
set -e
echo "times: slow stage $(( $(date +%s) - t0 )) s"
exit $rc
