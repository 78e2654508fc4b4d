#!/usr/bin/env bash
# Fuzzes every bitmap member against the per-pixel references, for a number of inputs (a busy
# machine takes longer over the same work).
# Usage: fuzz_oruBitmap.sh SOURCE_ROOT WORK_DIR RUNS
set -euo pipefail
src=$1
work=$2
runs=${3:-4000}
here="$src/tests/oruBitmap"
lib="$src/primitives/oruBitmap"
source "$src/scripts/fuzz_lib.sh"
# shellcheck disable=SC2046
fuzz_build "$work/fuzz_oruBitmap" -ffp-contract=off \
  -I"$lib" -I"$src/primitives/oruMessage" -I"$src/platform" \
  $(wx-config --cxxflags base) \
  "$here/fuzz_oruBitmap.cpp" "$here/oruBitmapFuzzHarness.cpp" \
  "$lib/oruBitmap.cpp" "$lib/oruColour.cpp" "$lib/oruBitmapColour.cpp" "$lib/oruBitmapCompose.cpp" \
  "$lib/oruBitmapRegion.cpp" "$lib/oruBitmapLayers.cpp" "$lib/oruBitmapDraw.cpp" \
  "$src/primitives/oruMessage/oruLog.cpp" \
  "$src/platform/oruThread.cpp" \
  $(wx-config --libs base) -lpthread
fuzz_runs "$work/fuzz_oruBitmap" "$runs" 256 "$work" "$work/corpus"
