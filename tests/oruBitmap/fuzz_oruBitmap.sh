#!/usr/bin/env bash
# Fuzzes every bitmap member for a bounded time against the per-pixel references.
# Usage: fuzz_oruBitmap.sh SOURCE_ROOT WORK_DIR SECONDS
set -euo pipefail
src=$1
work=$2
seconds=${3:-5}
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
fuzz_run "$work/fuzz_oruBitmap" "$seconds" 256 "$work" "$work/corpus"
