#!/usr/bin/env bash
# Runs the standalone program's in-process tests from the address-sanitizer tree: the preferences
# store, the splash windows and the main window with their lifetimes, the stream callback and
# MIDI input.
# Any report of the sanitizer fails the test.
# Usage: run_sanitized.sh <sanitizer tree>
set -euo pipefail
tree=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export LSAN_OPTIONS="suppressions=$here/lsan_gui_libraries.supp:print_suppressions=0"
"$tree/tests/oruPref/test_oruPref" --gtest_brief=1
"$tree/tests/OstranaTarn_Live_All/test_oruHostAudio" --gtest_brief=1
"$tree/tests/OstranaTarn_Live_All/test_oruHostMidi" --gtest_brief=1
"$tree/tests/oruSplash/test_oruSplash" --gtest_brief=1
"$tree/tests/OstranaTarn_Live_All/test_mainFrame" --gtest_brief=1
