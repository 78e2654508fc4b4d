#!/usr/bin/env bash
# Fuzzes the RIFF/Wave64 reader for a number of inputs from the seed corpus.
# Usage: fuzz_orummFileHandling.sh SOURCE_ROOT WORK_DIR RUNS
set -euo pipefail
src=$1
work=$2
runs=${3:-1500}
here="$src/tests/orummFileHandling"
source "$src/scripts/fuzz_lib.sh"
# shellcheck disable=SC2046
fuzz_build "$work/fuzz_orummFileHandling" \
  -I"$src/primitives/orummFileHandling" -I"$src/primitives/oruMessage" -I"$src/platform" \
  $(wx-config --cxxflags base) \
  "$here/fuzz_orummFileHandling.cpp" \
  "$src/primitives/orummFileHandling/orummFileHandling.cpp" \
  "$src/primitives/orummFileHandling/oruDitherSamples.cpp" \
  "$src/primitives/oruMessage/oruFile.cpp" \
  "$src/primitives/oruMessage/oruMessage.cpp" \
  "$src/primitives/oruMessage/oruLog.cpp" \
  "$src/platform/oruThread.cpp" \
  $(wx-config --libs base) -lpthread
fuzz_runs "$work/fuzz_orummFileHandling" "$runs" 4096 "$work" "$work/corpus" "$here/fuzz_seeds"
