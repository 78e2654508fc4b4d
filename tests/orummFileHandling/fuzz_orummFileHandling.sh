#!/usr/bin/env bash
# Builds the RIFF/Wave64 reader with its libFuzzer target under ASan and UBSan (clang-14;
# the main build is g++) and fuzzes it for a bounded time from the seed corpus.
# Usage: fuzz_orummFileHandling.sh SOURCE_ROOT WORK_DIR SECONDS
# Exit 77 (skipped) when clang-14 or its fuzzer runtime is missing.
set -euo pipefail
src=$1
work=$2
seconds=${3:-5}
here="$src/tests/orummFileHandling"
cxx=$(command -v clang++-14 || true)
if [ -z "$cxx" ]; then
  echo "clang++-14 not found: fuzzing skipped"
  exit 77
fi
mkdir -p "$work/corpus" "$work/artifacts"
bin="$work/fuzz_orummFileHandling"
sources=(
  "$here/fuzz_orummFileHandling.cpp"
  "$src/primitives/orummFileHandling/orummFileHandling.cpp"
  "$src/primitives/orummFileHandling/oruDitherSamples.cpp"
  "$src/primitives/oruMessage/oruFile.cpp"
  "$src/primitives/oruMessage/oruMessage.cpp"
  "$src/primitives/oruMessage/oruLog.cpp"
  "$src/platform/oruThread.cpp"
)
# Rebuild only when a source or header changed since the last build.
stale=1
if [ -x "$bin" ]; then
  stale=0
  for f in "${sources[@]}" "$src"/primitives/orummFileHandling/*.h "$src"/primitives/oruMessage/*.h "$src"/platform/oruThread.h; do
    if [ "$f" -nt "$bin" ]; then stale=1; break; fi
  done
fi
if [ "$stale" = 1 ]; then
  # shellcheck disable=SC2046
  "$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src/primitives/orummFileHandling" -I"$src/primitives/oruMessage" -I"$src/platform" \
    $(wx-config --cxxflags base) "${sources[@]}" $(wx-config --libs base) -lpthread \
    -o "$bin.tmp"
  mv "$bin.tmp" "$bin"
fi
cp -f "$here"/fuzz_seeds/* "$work/corpus/"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
"$bin" "$work/corpus" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1
