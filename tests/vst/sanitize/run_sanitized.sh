#!/usr/bin/env bash
# Builds the plug-in, its test build and their tests in a sanitizer tree of its own and runs them:
#   address  ASan + UBSan: the random sweeps over opcodes, event lists, host values and chunks, and
#            the chunk buffer hand-over (a block freed twice or never shows here);
#   thread   TSan: the audio thread against host control calls, program names from two threads.
# Any report of the sanitizer fails the test. The first run builds the engine once; later runs
# rebuild only what changed. Cases that change process-wide state (the wx start, the automation
# switch, the options folder) need a process of their own and are left to the normal tree.
# Usage: run_sanitized.sh <source root> <work dir> <address|thread>
set -euo pipefail
src=$1
work=$2
mode=$3
if [ ! -f "$work/build.ninja" ]; then
  cmake -S "$src" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRANA_SANITIZE="$mode" \
    -DOSTRANA_BENCH=OFF >"$work.configure.log" 2>&1 || { cat "$work.configure.log"; exit 1; }
fi
targets=(OstranaVst OstranaVstTest test_OstranaVst test_OstranaVstTest)
[ "$mode" = address ] && targets+=(test_oruVSTWrapper)
ninja -C "$work" -j3 "${targets[@]}" >"$work.build.log" 2>&1 || { tail -50 "$work.build.log"; exit 1; }

export ASAN_OPTIONS="detect_leaks=1 halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
skip="-VstGuiStart.*:*QualityMode*:*WrappedAsRtas*"
"$work/tests/vst/test_OstranaVst" --gtest_brief=1 --gtest_filter="$skip"
"$work/tests/vst/test_OstranaVstTest" --gtest_brief=1 --gtest_filter="$skip"
if [ "$mode" = address ]; then
  "$work/tests/vst/test_oruVSTWrapper" --gtest_brief=1 --gtest_filter="$skip"
fi
