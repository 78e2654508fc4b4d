#!/usr/bin/env bash
# Builds with clang and warnings as errors, so that the tree stays at zero warnings under clang
# as the test command keeps it under g++. "all" builds what the test command's tree builds in
# full: the programs, the plug-in, the tools, every test program and the benchmarks (the test
# command's clang stage runs this). With no argument only the engine and DSP libraries (the
# product library OstranaTarn and everything it links), a quick check of what differs most
# between the two compilers. It keeps going past a failed file, so one run lists them all.
# Usage: bash scripts/clang_check.sh [all | target...]   (env: CLANG_BUILD_DIR, JOBS)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
command -v clang++-14 >/dev/null || { echo "clang++-14 is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
build=${CLANG_BUILD_DIR:-build/clang}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(OstranaTarn)
t0=$(date +%s)
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRANA_WERROR=ON \
  -DOSTRANA_BENCH_IN_ALL=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]}" -- -k 0
echo "times: clang check (${targets[*]}) $(( $(date +%s) - t0 )) s"
