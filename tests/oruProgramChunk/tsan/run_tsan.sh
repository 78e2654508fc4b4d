#!/usr/bin/env bash
# Builds the program concurrency test in a thread-sanitizer tree of its own
# (-DOSTRANA_SANITIZE=thread) and runs it; any report of the sanitizer fails the test.
# The first run builds the engine libraries once; later runs only rebuild what changed.
# Usage: run_tsan.sh <source root> <work dir>
set -euo pipefail
src=$1
work=$2
if [ ! -f "$work/build.ninja" ]; then
  cmake -S "$src" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRANA_SANITIZE=thread >"$work.configure.log" 2>&1 \
    || { cat "$work.configure.log"; exit 1; }
fi
ninja -C "$work" -j3 test_oruProgramConcurrency >"$work.build.log" 2>&1 || { tail -50 "$work.build.log"; exit 1; }
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
  "$work/tests/oruProgramChunk/test_oruProgramConcurrency"
