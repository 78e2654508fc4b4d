#!/usr/bin/env bash
# Usage: test_run_script.sh <source folder>
# scripts/run.sh after a good build on a machine without a display: it names the built program,
# plug-in and user guide, says how to start the program, does not start it, and exits 0. With a
# display it starts the program. The set-up and the build are stand-ins (a copy of the script
# in a folder of its own, with a built tree of empty files), so nothing is installed or built.
set -euo pipefail
source=$1
work=$(mktemp -d /tmp/ostrana_run.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/scripts" "$work/bin" "$work/build/release/OstranaTarn_Live_All" "$work/build/release/OstranaTarn_Vst"
cp "$source/scripts/run.sh" "$work/scripts/"
echo 'exit 0' > "$work/scripts/setup.sh"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/cmake"
host=$work/build/release/OstranaTarn_Live_All/OstranaHost
printf '#!/bin/sh\necho "the program started"\n' > "$host"
chmod +x "$work/bin/cmake" "$host"
touch "$work/build/release/OstranaTarn_Vst/OstranaVst.so" "$work/build/release/userguide.pdf"

set +e
out=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin:$PATH" bash scripts/run.sh 2>&1)
rc=$?
set -e
echo "$out"
[ $rc -eq 0 ] || fail "exit code $rc without a display"
grep -q "program: *$host" <<<"$out" || fail "the program's place is not named"
grep -q "plug-in: *$work/build/release/OstranaTarn_Vst/OstranaVst.so" <<<"$out" || fail "the plug-in's place is not named"
grep -q "user guide: *$work/build/release/userguide.pdf" <<<"$out" || fail "the user guide's place is not named"
grep -q "Start it .*$host" <<<"$out" || fail "no word on how to start it"
! grep -q "the program started" <<<"$out" || fail "started the program without a display"

out=$(cd "$work" && DISPLAY=:0 PATH="$work/bin:$PATH" bash scripts/run.sh 2>&1)
grep -q "the program started" <<<"$out" || fail "did not start the program with a display"
echo "ok"
