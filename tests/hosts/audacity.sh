#!/usr/bin/env bash
# The plug-in in Audacity 3.2 (Debian's), headless under the X server of $DISPLAY: Audacity scans
# and enables it, applies it to a generated tone, opens its editor, and keeps answering its
# scripting pipe throughout. Writes the grab of the editor and the exported files to OUT.
# Usage: tests/hosts/audacity.sh BUILD OUT   (BUILD: the build folder with OstranaTarn_Vst/)
# Needs: audacity, xdotool, imagemagick (scripts/packages.txt, tests). About a minute.
source "$(dirname "${BASH_SOURCE[0]}")/host_setup.sh" "$@" audacity
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY (source scripts/test_services.sh)" >&2; exit 2; }


# A fresh user: no splash, temporary files of its own (so nothing to recover), the scripting
# module switched on.
home=$work/home
pipe_module=/usr/lib/audacity/modules/mod-script-pipe.so
mkdir -p "$home/.config/audacity" "$work/tmp"
cat >"$home/.config/audacity/audacity.cfg" <<CFG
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
CFG

to=/tmp/audacity_script_pipe.to.$(id -u)
from=/tmp/audacity_script_pipe.from.$(id -u)
rm -f "$to" "$from"
HOME=$home VST_PATH=$plugins NO_AT_BRIDGE=1 audacity >"$out/audacity.log" 2>&1 &
pid=$!
for _ in $(seq 600); do [ -p "$from" ] && break; kill -0 "$pid" 2>/dev/null || fail "Audacity ended at start"; sleep 0.1; done
[ -p "$from" ] || fail "Audacity's scripting pipe did not appear within a minute"
exec 3>"$to" 4<"$from"
# The first start greets with a modal help window that holds the scripting commands back.
for _ in $(seq 300); do
  greeting=$(xdotool search --onlyvisible --name "^Welcome to Audacity" 2>/dev/null | head -1 || true)
  [ -z "$greeting" ] || { xdotool windowfocus --sync "$greeting" key Return; break; }
  sleep 0.2
done

# ask COMMAND [SECONDS]: sends one scripting command and prints its answer; fails when
# Audacity does not answer in time (default 30 s) or reports a failure.
ask() {
  printf '%s\n' "$1" >&3
  local line answer="" ok=""
  while IFS= read -r -t "${2:-30}" line <&4; do
    answer+="$line"$'\n'
    case $line in
      "BatchCommand finished: OK"*) ok=1; break ;;
      "BatchCommand finished:"*) break ;;
    esac
  done
  printf '%s' "$answer"
  [ -n "$ok" ] || { echo "FAIL: '$1' answered: $answer" >&2; return 1; }
}

# Scanned and enabled: Audacity lists the plug-in's effect command.
registry=$home/.config/audacity/pluginregistry.cfg
command=$(ask "GetInfo: Type=Commands Format=Brief" 120 | grep -o '"OstranaLumr"' | head -1 || true)
[ -n "$command" ] || fail "Audacity does not list the plug-in (scan failed?): $(grep -A8 OstranaVst "$registry" 2>/dev/null)"

# A tone, applied to, exported before and after.
ask "NewMonoTrack:" >/dev/null
ask "Select: Start=0 End=2 Track=0 TrackCount=1" >/dev/null
ask "Tone: Frequency=220 Amplitude=0.5" >/dev/null
ask "Export2: Filename=$out/dry.wav NumChannels=1" >/dev/null
ask "Select: Start=0 End=2 Track=0 TrackCount=1" >/dev/null
ask "OstranaLumr:" 120 >/dev/null
ask "Export2: Filename=$out/applied.wav NumChannels=1" >/dev/null
[ -s "$out/applied.wav" ] || fail "no export after applying the plug-in"
echo "applied and exported: $out/applied.wav"

# The editor, opened as a user does: the Effect menu, then the plug-in's entry (the last one:
# Audacity lists plug-ins grouped by vendor after its own). Places inside Audacity's window at
# the test display's fixed fonts.
ask "Select: Start=0 End=2 Track=0 TrackCount=1" >/dev/null
main=$(xdotool search --onlyvisible --name "^Audacity$" | head -1)
[ -n "$main" ] || fail "no Audacity window"
xdotool mousemove --window "$main" 419 12 click 1
sleep 1
xdotool mousemove --window "$main" 473 366 click 1
dialog=""
for _ in $(seq 150); do
  dialog=$(xdotool search --onlyvisible --name "Ostrana Lumr" 2>/dev/null | head -1 || true)
  [ -z "$dialog" ] || break
  sleep 0.2
done
[ -n "$dialog" ] || { import -window root "$out/audacity_no_editor.png"; fail "the plug-in's dialog did not open"; }
sleep 3  # the editor's first drawing
import -window "$dialog" "$out/audacity_editor.png"
colours=$(convert "$out/audacity_editor.png" -format %k info:)
echo "editor grabbed: $out/audacity_editor.png, $colours colours"
[ "$colours" -gt 64 ] || fail "the editor shows $colours colours: nothing drawn"
# Audacity keeps answering while the editor is open.
ask "GetInfo: Type=Tracks Format=Brief" 10 >/dev/null || fail "Audacity stopped answering with the editor open"
xdotool windowfocus --sync "$dialog" key Escape
for _ in $(seq 50); do xdotool search --onlyvisible --name "Ostrana Lumr" >/dev/null 2>&1 || break; sleep 0.2; done
ask "GetInfo: Type=Tracks Format=Brief" 10 >/dev/null || fail "Audacity stopped answering after the editor closed"
echo "Audacity answered with the editor open and after it closed"
