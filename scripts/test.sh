#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
# Usage: bash scripts/test.sh   (env: BUILD_DIR, JOBS, OSTRANA_TEST_JOBS, OSTRANA_SANITIZE, OSTRANA_SLOW_STAGE, OSTRANA_CLANG_CHECK)
#
# Two stages. The first builds the programs, the plug-in and the tests and runs every test but
# those labelled "sanitizer". The slow stage builds the benchmarks and runs the "sanitizer"
# tests, which build two more trees of their own (ASan + UBSan, TSan): together more than the
# whole first stage. OSTRANA_SLOW_STAGE=auto (the default) runs it on machines with four cores
# or more and leaves it to scripts/test_slow.sh on smaller ones; "on" and "off" decide outright.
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
stage=${OSTRANA_SLOW_STAGE:-auto}
if [ "$stage" = auto ]; then
  if [ "$(nproc)" -ge 4 ]; then stage=on; else stage=off; fi
fi
[ -z "${OSTRANA_SANITIZE:-}" ] || stage=off # an instrumented tree runs every test instrumented
bench_in_all=OFF
[ "$stage" = off ] || bench_in_all=ON
# Warnings are errors here: the tree stays at zero warnings (scripts/clang_check.sh holds clang
# to the same).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRANA_WERROR=ON \
  -DOSTRANA_SANITIZE="${OSTRANA_SANITIZE:-}" -DOSTRANA_BENCH_IN_ALL=$bench_in_all >/dev/null
t2=$(date +%s)
cmake --build "$build" -j "$JOBS"
t3=$(date +%s)

source scripts/test_services.sh

# One test more than cores: the tests wait for windows, servers and each other's X display for
# a good part of their time (on two cores they kept the cores three-fifths busy), and the display
# tests, one at a time, then set the stage's length.
test_jobs=${OSTRANA_TEST_JOBS:-$((JOBS + 1))}
set +e
ctest --test-dir "$build" --output-on-failure -j "$test_jobs" --timeout 600 -LE sanitizer
rc=$?
set -e
t4=$(date +%s)

# The clang stage (scripts/clang_check.sh all: everything the tree above builds, tests and
# benchmarks included, again with clang and warnings as errors, in build/clang).
# OSTRANA_CLANG_CHECK=auto (the default) runs it with the slow stage; "on" and "off" decide
# outright. With an empty compiler cache it takes some 14 minutes on eight cores and 20 to 30 on
# two, more than a two-core run can spare; with the cache warm, two to three minutes on eight
# (mostly linking), so a two-core machine with a warm cache can afford "on".
clang_check=${OSTRANA_CLANG_CHECK:-auto}
[ "$clang_check" != auto ] || clang_check=$stage
[ -z "${OSTRANA_SANITIZE:-}" ] || clang_check=off
if [ "$clang_check" = on ]; then
  set +e
  bash scripts/clang_check.sh all
  crc=$?
  set -e
  [ $rc -ne 0 ] || rc=$crc
fi

if [ "$stage" = on ]; then
  set +e
  ctest --test-dir "$build" --output-on-failure -j "$JOBS" --timeout 3000 -L sanitizer
  src=$?
  set -e
  [ $rc -ne 0 ] || rc=$src
elif [ -z "${OSTRANA_SANITIZE:-}" ]; then
  echo "The slow stage (benchmarks' build, sanitizer tests) did not run on $(nproc) cores: bash scripts/test_slow.sh runs it."
fi
t5=$(date +%s)
echo "times: setup $((t1 - t0)) s, configure $((t2 - t1)) s, build $((t3 - t2)) s, tests $((t4 - t3)) s, slow stage $((t5 - t4)) s ($stage)"
exit $rc
