#!/usr/bin/env bash
# The plug-in in Audacity 3.2 (Debian's), headless under the X server of $DISPLAY: Audacity scans
# and enables it, applies it to a generated tone, opens its editor, and keeps answering its
# scripting pipe throughout. Writes the grab of the editor and the exported files to OUT.
# Usage: tests/hosts/audacity.sh BUILD OUT   (BUILD: the build folder with OstranaTarn_Vst/)
# Needs: audacity, xdotool, imagemagick (scripts/packages.txt, tests). About a minute.
# The test owns its Audacity: it reaches the plug-in by its name (a shortcut of its own on the
# plug-in's menu entry, whatever other plug-ins the machine has), never reads the answers of an
# Audacity it did not start, and ends everything its Audacity started when it ends.
source "$(dirname "${BASH_SOURCE[0]}")/host_setup.sh" "$@" audacity
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY (source scripts/test_services.sh)" >&2; exit 2; }

uid=$(id -u)
to=/tmp/audacity_script_pipe.to.$uid
from=/tmp/audacity_script_pipe.from.$uid

# Audacity names its scripting pipes by user only, so two of these runs at once on one machine
# (two checkouts' test runs) would read each other's answers: one run at a time per user, the
# later one waiting for the earlier.
exec 9>"/tmp/ostrana_audacity_pipe.$uid.lock"
flock -w 300 9 || skip "another run of this test has held Audacity's scripting pipes ($to) for 5 minutes"
# Nor may an Audacity of this user that this test did not start serve them (the user's own,
# with its scripting module on): its answers would be taken for this test's.
scripted() {
  local p
  for p in $(pgrep -u "$uid" -x audacity || true); do
    grep -q mod-script-pipe "/proc/$p/maps" 2>/dev/null && echo "$p"
  done
  return 0
}
for _ in $(seq 30); do [ -z "$(scripted)" ] && break; sleep 1; done
foreign=$(scripted | xargs)
[ -z "$foreign" ] || skip "an Audacity this test did not start (pid $foreign) serves this user's scripting pipes ($to, $from); its answers would be read as this test's, so the test does not run beside it"
rm -f "$to" "$from"  # left by an Audacity that ended without removing them

# A fresh user of this version of Audacity (so it neither resets the settings below nor greets):
# no splash, temporary files of its own (so nothing to recover), the scripting module switched
# on. The plug-in's folder is a link of the test's own, so that the plug-in's entry in the menu
# has a name the settings can give a shortcut to (Ctrl+Shift+F9): the editor opens by the
# plug-in's name, wherever its maker's entries land among other plug-ins.
home=$work/home
vst=$work/vst
pipe_module=/usr/lib/audacity/modules/mod-script-pipe.so
mkdir -p "$home/.config/audacity" "$work/tmp" "$vst"
ln -s "$plugins/OstranaVst.so" "$vst/OstranaVst.so"
IFS=. read -r major minor micro _ <<<"$(dpkg-query -W -f='${Version}' audacity 2>/dev/null | sed 's/[^0-9.].*//').."
shortcut=Ctrl+Shift+F9
cat >"$home/.config/audacity/audacity.cfg" <<CFG
PrefsVersion=1.1.1r1
[Version]
Major=${major:-3}
Minor=${minor:-2}
Micro=${micro:-4}
[GUI]
ShowSplashScreen=0
[Directories]
TempDir=$work/tmp
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$pipe_module
[ModuleDateTime]
mod-script-pipe=$(date -r "$pipe_module" +%Y-%m-%dT%H:%M:%S)
[NewKeys/Effect_VST_Tavrel Electronics_Ostrana Lumr_$vst]
OstranaVst.so;0=$shortcut
CFG

# The machine's other plug-ins stay out of the test's Audacity where their folders can be
# chosen (LV2, LADSPA): scanning hundreds of them on its first start takes minutes.
mkdir -p "$work/none"
spawn env HOME="$home" VST_PATH="$vst" LV2_PATH="$work/none" LADSPA_PATH="$work/none" NO_AT_BRIDGE=1 audacity >"$out/audacity.log" 2>&1 9>&-
for _ in $(seq 1200); do [ -p "$from" ] && [ -p "$to" ] && break; kill -0 "$pid" 2>/dev/null || fail "Audacity ended at start: $(tail -3 "$out/audacity.log")"; sleep 0.1; done
[ -p "$from" ] || fail "Audacity's scripting pipes did not appear within two minutes"
exec 3>"$to" 4<"$from"
ours() { [ -n "$(find "/proc/$pid/fd" -lname "$1" 2>/dev/null)" ]; }
ours "$to" && ours "$from" || fail "the scripting pipes are not held by this test's Audacity (pid $pid)"

# Commands sent before the main window shows are lost: the first waits for it.
main=$(waitFor "^Audacity$" 120) || fail "Audacity's window did not show within two minutes: $(tail -3 "$out/audacity.log")"
# A first start of another version may greet with a modal help window that holds the scripting
# commands back; it is answered whenever it shows.
dismissGreeting() {
  local greeting
  greeting=$(shown "^Welcome to Audacity")
  [ -z "$greeting" ] || xdotool windowfocus --sync "$greeting" key Return 2>/dev/null || true
}
# ask COMMAND [SECONDS]: sends one scripting command and prints its answer; fails when
# Audacity stays silent for SECONDS (default 120) or reports a failure.
ask() {
  printf '%s\n' "$1" >&3
  local line="" part="" answer="" ok="" silent=0 status
  while :; do
    status=0
    IFS= read -r -t 1 line <&4 || status=$?
    if [ $status -eq 0 ]; then
      line=$part$line
      part=""
      silent=0
      answer+="$line"$'\n'
      case $line in
        "BatchCommand finished: OK"*) ok=1; break ;;
        "BatchCommand finished:"*) break ;;
      esac
    elif [ $status -gt 128 ]; then
      part+=$line
      silent=$((silent + 1))
      [ $silent -lt "${2:-120}" ] || break
      kill -0 "$pid" 2>/dev/null || break
      dismissGreeting
    else
      break  # the pipe closed
    fi
  done
  printf '%s' "$answer"
  [ -n "$ok" ] || { echo "FAIL: '$1' answered: $answer" >&2; return 1; }
}

# Scanned and enabled: Audacity lists the plug-in's effect command, and its menu entry has the
# test's shortcut.
registry=$home/.config/audacity/pluginregistry.cfg
# (Answers go to files: the script keeps its own signals while Audacity thinks.)
ask "GetInfo: Type=Commands Format=Brief" 300 >"$work/commands.txt" || true
grep -q '"OstranaLumr"' "$work/commands.txt" || fail "Audacity does not list the plug-in (scan failed?): $(grep -A8 OstranaVst "$registry" 2>/dev/null)"
ask "GetInfo: Type=Menus Format=Brief" >"$work/menus.txt"
entry=$(grep '"Ostrana Lumr\.\.\."' "$work/menus.txt" || true)
[ -n "$entry" ] || fail "the Effect menu has no entry \"Ostrana Lumr...\""
grep -qF "\"$shortcut\"" <<<"$entry" || fail "Audacity did not give the plug-in's entry the shortcut $shortcut: $entry"

# A tone, applied to, exported before and after.
ask "NewMonoTrack:" >/dev/null
ask "Select: Start=0 End=2 Track=0 TrackCount=1" >/dev/null
ask "Tone: Frequency=220 Amplitude=0.5" >/dev/null
ask "Export2: Filename=$out/dry.wav NumChannels=1" >/dev/null
ask "Select: Start=0 End=2 Track=0 TrackCount=1" >/dev/null
ask "OstranaLumr:" 300 >/dev/null
ask "Export2: Filename=$out/applied.wav NumChannels=1" >/dev/null
[ -s "$out/applied.wav" ] || fail "no export after applying the plug-in"
echo "applied and exported: $out/applied.wav"

# The editor, opened as a user does: the plug-in's entry in the Effect menu, by its shortcut.
ask "Select: Start=0 End=2 Track=0 TrackCount=1" >/dev/null
xdotool windowfocus --sync "$main" key "$(tr '[:upper:]' '[:lower:]' <<<"${shortcut%+*}")+${shortcut##*+}"
dialog=$(waitFor "Ostrana Lumr" 120) || {
  import -window root "$out/audacity_no_editor.png"
  fail "the plug-in's dialog did not open within two minutes of its shortcut: $(tail -3 "$out/audacity.log")"
}
# The editor's first drawing, however long it takes on this machine.
colours=0
for _ in $(seq 120); do
  import -window "$dialog" "$out/audacity_editor.png"
  colours=$(convert "$out/audacity_editor.png" -format %k info:)
  [ "$colours" -le 64 ] || break
  sleep 0.5
done
echo "editor grabbed: $out/audacity_editor.png, $colours colours"
[ "$colours" -gt 64 ] || fail "the editor shows $colours colours a minute after it opened: nothing drawn"
# Audacity keeps answering while the editor is open.
ask "GetInfo: Type=Tracks Format=Brief" >/dev/null || fail "Audacity stopped answering with the editor open"
# Escape closes the dialog from its own bar (the editor's window keeps the keys it is given).
xdotool mousemove --window "$dialog" 300 20 click 1
xdotool windowfocus --sync "$dialog" key Escape
for _ in $(seq 600); do [ -z "$(shown "Ostrana Lumr")" ] && break; sleep 0.2; done
[ -z "$(shown "Ostrana Lumr")" ] || echo "the plug-in's dialog did not close on Escape within two minutes"
ask "GetInfo: Type=Tracks Format=Brief" >/dev/null || fail "Audacity stopped answering after the editor closed"
echo "Audacity answered with the editor open and after it closed"
