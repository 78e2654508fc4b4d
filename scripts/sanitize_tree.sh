#!/usr/bin/env bash
# Configures (once) and builds a sanitizer tree for the tests that run against it.
# Usage: sanitize_tree.sh <source root> <tree> <address|thread> <target>...
set -euo pipefail
src=$1 tree=$2 mode=$3
shift 3
if [ ! -f "$tree/build.ninja" ]; then
  # -O1: the sanitizers' own checks cost more than the optimiser saves, and an -O1 tree builds
  # in two thirds of the time.
  cmake -S "$src" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRANA_SANITIZE="$mode" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DOSTRANA_BENCH=OFF >"$tree.configure.log" 2>&1 || { cat "$tree.configure.log"; exit 1; }
fi
ninja -C "$tree" -j "${JOBS:-$(nproc)}" "$@" >"$tree.build.log" 2>&1 || { tail -60 "$tree.build.log"; exit 1; }
echo "sanitize tree $mode: built $*"
