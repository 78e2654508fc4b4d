#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
# Usage: bash scripts/test.sh   (env: BUILD_DIR, JOBS, OSTRANA_SANITIZE, OSTRANA_SANITIZER_STAGE)
#
# The tests that run against a second tree built with a sanitizer (label "sanitizer") come
# last, in a stage of their own: building those trees costs more than the whole ordinary build.
# OSTRANA_SANITIZER_STAGE=auto (the default) runs the stage on machines with four cores or more
# and leaves it to scripts/test_sanitizers.sh on smaller ones; "on" and "off" decide outright.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
t0=$(date +%s)
bash scripts/setup.sh all
t1=$(date +%s)
build=${BUILD_DIR:-build/test}
# Exported: the sanitizer trees' builds inside CTest take the same number of jobs.
export JOBS=${JOBS:-$(nproc)}
# The compiler cache keys files by their path below the checkout, so another clone of the same
# commit on this machine finds its objects.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTRANA_SANITIZE="${OSTRANA_SANITIZE:-}" >/dev/null
t2=$(date +%s)
cmake --build "$build" -j "$JOBS"
t3=$(date +%s)

source scripts/test_services.sh

set +e
ctest --test-dir "$build" --output-on-failure -j "$JOBS" --timeout 600 -LE sanitizer
rc=$?
set -e
t4=$(date +%s)

stage=${OSTRANA_SANITIZER_STAGE:-auto}
if [ "$stage" = auto ]; then
  if [ "$(nproc)" -ge 4 ]; then stage=on; else stage=off; fi
fi
if [ -n "${OSTRANA_SANITIZE:-}" ]; then
  stage=none # an instrumented tree already ran every test instrumented
elif [ "$stage" = on ]; then
  set +e
  ctest --test-dir "$build" --output-on-failure -j "$JOBS" --timeout 3000 -L sanitizer
  src=$?
  set -e
  [ $rc -ne 0 ] || rc=$src
else
  echo "The sanitizer stage did not run here ($(nproc) cores): bash scripts/test_sanitizers.sh runs it."
fi
t5=$(date +%s)
echo "times: setup $((t1 - t0)) s, configure $((t2 - t1)) s, build $((t3 - t2)) s, tests $((t4 - t3)) s, sanitizer stage $((t5 - t4)) s ($stage)"
exit $rc
