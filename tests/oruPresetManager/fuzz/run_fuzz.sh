#!/usr/bin/env bash
# Fuzzes the bank-file reader for a number of inputs on a seed corpus.
# Usage: run_fuzz.sh <source root> <work dir> [runs]
set -euo pipefail
src=$1
work=$2
runs=${3:-200000}
source "$src/scripts/fuzz_lib.sh"
here=$src/tests/oruPresetManager
fuzz_build "$work/fuzz_bankReader" -I"$src/primitives/oruAudioPlugin/PresetManager" \
  "$here/fuzz/fuzz_bankReader.cpp" "$src/primitives/oruAudioPlugin/PresetManager/oruBankFormat.cpp"
# Seeds: the golden bank, a bare header, and the golden bank cut inside its last chunk.
mkdir -p "$work/seeds"
cp "$here/data/golden.bank" "$work/seeds/golden.bank"
head -c 1032 "$here/data/golden.bank" >"$work/seeds/header.bank"
head -c 2100 "$here/data/golden.bank" >"$work/seeds/cut.bank"
fuzz_runs "$work/fuzz_bankReader" "$runs" 8192 "$work" "$work/corpus" "$work/seeds"
