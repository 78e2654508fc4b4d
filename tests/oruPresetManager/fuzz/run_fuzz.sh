#!/usr/bin/env bash
# Builds the bank-reader fuzzer with clang (the main build uses g++) and runs it for a few
# seconds on a seed corpus. Exit 77 (skipped) when clang's fuzzer runtime is missing.
# Usage: run_fuzz.sh <source root> <work dir> [seconds]
set -euo pipefail
src=$1
work=$2
seconds=${3:-10}
cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ]; then
  echo "clang++ not found: fuzzer skipped"
  exit 77
fi
mkdir -p "$work/corpus" "$work/seeds"
here=$src/tests/oruPresetManager
if ! "$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src/primitives/oruAudioPlugin/PresetManager" \
    "$here/fuzz/fuzz_bankReader.cpp" "$src/primitives/oruAudioPlugin/PresetManager/oruBankFormat.cpp" \
    -o "$work/fuzz_bankReader" 2>"$work/build.log"; then
  if grep -q "libclang_rt.fuzzer\|cannot find -l\|unable to find library" "$work/build.log"; then
    echo "clang's fuzzer runtime is missing: fuzzer skipped"
    exit 77
  fi
  cat "$work/build.log"
  exit 1
fi
# Seeds: the golden bank, a bare header, and the golden bank cut inside its last chunk.
cp "$here/data/golden.bank" "$work/seeds/golden.bank"
head -c 1032 "$here/data/golden.bank" >"$work/seeds/header.bank"
head -c 2100 "$here/data/golden.bank" >"$work/seeds/cut.bank"
"$work/fuzz_bankReader" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=1024 \
  -artifact_prefix="$work/" "$work/corpus" "$work/seeds"
