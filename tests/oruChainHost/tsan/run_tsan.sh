#!/usr/bin/env bash
# Builds the chain-edit tests in a thread-sanitizer tree of their own
# (-DOSTRANA_SANITIZE=thread) and runs the test that edits the chain while another thread
# runs blocks; any report of the sanitizer fails the test.
# Usage: run_tsan.sh <source root> <work dir>
set -euo pipefail
src=$1
work=$2
if [ ! -f "$work/build.ninja" ]; then
  cmake -S "$src" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRANA_SANITIZE=thread >"$work.configure.log" 2>&1 \
    || { cat "$work.configure.log"; exit 1; }
fi
ninja -C "$work" -j3 test_oruChainEdits >"$work.build.log" 2>&1 || { tail -50 "$work.build.log"; exit 1; }
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
  "$work/tests/oruChainHost/test_oruChainEdits" --gtest_filter='*EditsWhileBlocksRun*'
