#!/usr/bin/env bash
# Runs the plug-in, its test build and their tests from a sanitizer tree:
#   address  ASan + UBSan: the random sweeps over opcodes, event lists, host values and chunks, and
#            the chunk buffer hand-over (a block freed twice or never shows here);
#   thread   TSan: the audio thread against host control calls (program and parameter changes,
#            chunks, sample rates, MIDI), program names from two threads.
# Both also run the editor tests (open/close cycles, the close behind a modal dialog, host threads
# while the editor is open) when there is a display, and ASan the host-shape tests and the
# editor against loads off the GUI thread.
# Any report of the sanitizer fails the test. Cases that change process-wide state (the wx start,
# the automation switch, the options folder) need a process of their own and are left to the
# normal tree.
# Usage: run_sanitized.sh <sanitizer tree> <address|thread>
set -euo pipefail
tree=$1
mode=$2
skip="-VstGuiStart.*:*QualityMode*:*WrappedAsRtas*"
"$tree/tests/vst/test_OstranaVst" --gtest_brief=1 --gtest_filter="$skip"
"$tree/tests/vst/test_OstranaVstTestPlugin" --gtest_brief=1 --gtest_filter="$skip"
"$tree/tests/vst/test_OstranaVstRealtime" --gtest_brief=1
if [ "$mode" = address ]; then
  "$tree/tests/vst/test_oruVSTWrapper" --gtest_brief=1 --gtest_filter="$skip"
fi
if [ -n "${DISPLAY:-}" ]; then
  # GTK loads and unloads modules of its own while editors open and close; what they leave
  # behind has no library name left for a suppression to match, so leak checking is off for
  # the editor tests alone (memory errors still fail them).
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$tree/tests/vst/test_OstranaVstEditor" --gtest_brief=1
  if [ "$mode" = address ]; then
    # The shapes of host process, each case in a process of its own (each starts the toolkit its
    # own way): the editor on a thread other than the instance's, with the audio thread playing.
    # Not the GTK 2 host: there the plug-in's code loads in a link-map namespace of its own, and
    # ASan's runtime cannot start a second time in one ("ASan runtime does not come first").
    # The editor against loads off the GUI thread: a panel freed twice or used after its free
    # fails here at once.
    "$tree/tests/vst/test_OstranaVstEditorLoads" --gtest_brief=1
    for case in EditorOnAThreadOtherThanTheInstances OpeningTheEditorSilencesNoBlock; do
      ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$tree/tests/vst/test_OstranaVstHostShapes" --gtest_brief=1 \
        --gtest_filter="OstranaVstHostShapes.$case"
    done
  fi
else
  echo "no DISPLAY: the editor tests did not run under the sanitizer"
fi
