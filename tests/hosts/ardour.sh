#!/usr/bin/env bash
# The plug-in in Ardour 7 (Debian's): Ardour's own VST 2 scanner indexes it; a session made with
# Ardour's Lua session tool gets a track with the plug-in, shows its parameters by their long
# names (all different), saves, loads again with the plug-in in place, rolls and closes.
# Then Ardour's GUI (a GTK 2 program), under the X server of $DISPLAY, once for each of the
# plug-in's engines: it loads the session, the mixer opens the plug-in's editor (grabbed: the
# header and the chain of the first factory program), the editor takes a click, the session
# rolls with the editor open, the editor closes and opens again, and Ardour quits in time.
# Writes the grabs and logs to OUT.
# Usage: tests/hosts/ardour.sh BUILD OUT   (BUILD: the build folder with OstranaTarn_Vst/)
# Needs: ardour, xdotool, imagemagick (scripts/packages.txt, tests). About two minutes.
# The test owns its Ardour: a home of its own, the plug-in made by its name, windows looked for
# among its own Ardour's only (another Ardour of the user's may run beside it), and everything
# its Ardour started ended with the script.
source "$(dirname "${BASH_SOURCE[0]}")/host_setup.sh" "$@" ardour7-lua
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY (source scripts/test_services.sh)" >&2; exit 2; }
export HOME=$work/home LXVST_PATH=$plugins
mkdir -p "$HOME"

# The plug-in's installation: the build's skin, impulses and factory bank, so a new instance
# plays (and shows) the first factory program; its options choose the engine (the GUI runs
# below take each in turn).
install=$work/install
mkdir -p "$install/factory"
for folder in skins resources impulses reverbs; do ln -s "$build/$folder" "$install/$folder"; done
cp "$build/tools/bankgen/factory.bank" "$install/factory/factory.bank"
export OSTRANA_INSTALL_DIR=$install

# Ardour's scanner (a process of its own, as Ardour runs it) writes what it found to its cache.
within 300 env LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f "$plugins/OstranaVst.so" \
  >"$out/ardour_scan.log" 2>&1 || fail "Ardour's scanner failed: $(tail -3 "$out/ardour_scan.log")"
cache=$(find "$HOME/.cache/ardour7/vst" -name '*.v2i' | head -1)
[ -n "$cache" ] || fail "no scan result"
grep -q 'name="Ostrana Lumr".*category="Effect".*n_inputs="2" n_outputs="2"' "$cache" ||
  fail "unexpected scan result: $(cat "$cache")"

session=$work/session
cat >"$work/make.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start()
local s = create_session("$session", "session", 48000)
assert(s, "no session")
local track = s:new_audio_track(2, 2, nil, 1, "guitar", ARDOUR.PresentationInfo.max_order,
                                ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(s, "Ostrana Lumr", ARDOUR.PluginType.LXVST, "")
assert(not p:isnil(), "Ardour could not make the plug-in")
assert(track:add_processor_by_index(p, 0, nil, true) == 0, "the plug-in was not added")
local plugin = p:to_insert():plugin(0)
for i = 0, plugin:parameter_count() - 1 do print("param\t" .. plugin:parameter_label(i)) end
s:save_state("", false, false, false, false, false)
print("saved")
LUA
within 600 ardour7-lua "$work/make.lua" >"$out/ardour_make.log" 2>&1 || fail "making the session: $(tail -5 "$out/ardour_make.log")"
grep -q '^saved' "$out/ardour_make.log" || fail "the session was not saved: $(tail -5 "$out/ardour_make.log")"
labels=$(grep '^param' "$out/ardour_make.log" | cut -f2)
[ "$(wc -l <<<"$labels")" -eq 33 ] || fail "Ardour shows $(wc -l <<<"$labels") parameters, not 33"
dups=$(sort <<<"$labels" | uniq -d)
[ -z "$dups" ] || fail "Ardour shows names twice: $dups"
grep -q "Distpedal Gain2" <<<"$labels" || fail "the long names are not shown: $labels"

cat >"$work/play.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start()
local s = load_session("$session", "session")
assert(s, "the session did not load")
local found = false
for r in s:get_routes():iter() do
  local proc = r:nth_plugin(0)
  if not proc:isnil() and proc:name():find("Ostrana") then found = true end
end
assert(found, "the loaded session has lost the plug-in")
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(2000000)
s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(200000)
s:save_state("", false, false, false, false, false)
print("played")
LUA
within 600 ardour7-lua "$work/play.lua" >"$out/ardour_play.log" 2>&1 || fail "loading and playing: $(tail -5 "$out/ardour_play.log")"
grep -q '^played' "$out/ardour_play.log" || fail "the session did not play: $(tail -5 "$out/ardour_play.log")"

# --- Ardour's GUI ---------------------------------------------------------------------------
# A user who has been here before (no first-run wizard) and whose audio setup is the dummy
# backend, started on its own.
mkdir -p "$HOME/.config/ardour7" "$HOME/.local/share"
touch "$HOME/.config/ardour7/.a7"
cat >"$HOME/.config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML

colours() { convert "$1" -format %k info:; }
# settled WINDOW: waits until two grabs of WINDOW a second apart are the same (it has drawn
# what it shows), for at most a minute.
settled() {
  local same
  import -window "$1" "$work/settled_a.png" 2>/dev/null || true
  for _ in $(seq 60); do
    sleep 1
    import -window "$1" "$work/settled_b.png" 2>/dev/null || true
    same=$(compare -metric AE "$work/settled_a.png" "$work/settled_b.png" /dev/null 2>&1 || true)
    [ "${same%% *}" != 0 ] || return 0
    mv "$work/settled_b.png" "$work/settled_a.png"
  done
}
# drawn WINDOW FILE CROP...: grabs WINDOW into FILE until each CROP (WxH+X+Y) of it shows more
# than 1000 colours (drawn), for at most a minute; answers whether it did.
drawn() {
  local window=$1 file=$2 crop ok
  shift 2
  for _ in $(seq 60); do
    import -window "$window" "$file" 2>/dev/null || true
    ok=1
    for crop in "$@"; do
      [ "$(convert "$file" -crop "$crop" +repage -format %k info: 2>/dev/null || echo 0)" -gt 1000 ] || ok=""
    done
    [ -z "$ok" ] || return 0
    sleep 1
  done
  return 1
}
# mixing WINDOW: waits until the main window shows the mixer with the track's strip: its
# plug-in's entry (Ardour draws a plug-in before the fader reddish) at the point the editor is
# opened from, for at most a minute; answers whether it did.
mixing() {
  local reddish
  for _ in $(seq 60); do
    import -window "$1" "$work/mixing.png" 2>/dev/null || true
    reddish=$(convert "$work/mixing.png" -crop 60x10+305+209 +repage -scale '1x1!' -format '%[fx:r-g>0.08]' info: 2>/dev/null || true)
    [ "$reddish" != 1 ] || return 0
    sleep 1
  done
  return 1
}
# shot NAME: the whole screen to OUT, for whoever reads a failure.
shot() { import -window root "$out/$1.png" 2>/dev/null || true; }
editorName="Ostrana Lumr"

for engine in single double; do
  quality=false
  [ $engine = double ] && quality=true
  printf '[options]\nqualitymode = %s\nlog = true\n' $quality >"$install/options.ini"
  rm -f "$install/Session.htm"
  log=$out/ardour_gui_$engine.log
  spawn ardour -n -a "$session/session.ardour" >"$log" 2>&1
  main=$(waitFor "^session - Ardour" 300) || { shot ardour_$engine; fail "$engine: Ardour did not show the session: $(tail -3 "$log")"; }
  settled "$main"
  # The mixer (the Mix button at the top right of the main window; the session saved by the
  # first run opens in it), with the track's strip and its processors on the left.
  xdotool mousemove 1325 72 click 1
  mixing "$main" || { shot ardour_$engine; fail "$engine: the Mix button did not show the mixer's strip with the plug-in"; }
  settled "$main"
  # Double-click on the plug-in's entry in the strip opens its editor (and closes it again).
  toggle() { xdotool mousemove 335 214 click --repeat 2 --delay 80 1; }
  toggle
  editor=$(waitFor "$editorName" 120) || { shot ardour_$engine; fail "$engine: the mixer opened no plug-in window"; }
  xdotool mousemove 1590 1190
  # The editor's first drawing, however long it takes on this machine.
  drawn "$editor" "$out/ardour_editor_$engine.png" 764x130+0+34 764x300+0+170 || true
  # Ardour's plug-in bar takes the window's first 34 rows; below it the editor's header (skin,
  # knobs, meters, bank and program rows) and the chain of the first program.
  convert "$out/ardour_editor_$engine.png" -crop 764x130+0+34 +repage "$work/header.png"
  convert "$out/ardour_editor_$engine.png" -crop 764x300+0+170 +repage "$work/chain.png"
  # Measured: about 3400 colours in the header and 12500 in the amplifier's and the cabinet's
  # panels; a black window has 1, an empty chain about 140.
  [ "$(colours "$work/header.png")" -gt 1000 ] || fail "$engine: the editor's header is not drawn ($(colours "$work/header.png") colours)"
  [ "$(colours "$work/chain.png")" -gt 1000 ] || fail "$engine: the chain's modules are not drawn ($(colours "$work/chain.png") colours)"
  # A click on the input's automatic level switch lights it.
  xdotool windowmove --sync "$editor" 820 150
  convert "$out/ardour_editor_$engine.png" -crop 70x24+36+137 +repage "$work/switch_before.png"
  xdotool mousemove --sync $((820 + 72)) $((150 + 149)) click 1
  # The switch lights once the editor has taken the click and drawn it.
  changed=0
  for _ in $(seq 60); do
    import -window "$editor" "$work/clicked.png"
    convert "$work/clicked.png" -crop 70x24+36+137 +repage "$work/switch_after.png"
    changed=$(compare -metric AE "$work/switch_before.png" "$work/switch_after.png" /dev/null 2>&1 || true)
    [ "${changed%% *}" -gt 50 ] 2>/dev/null && break
    sleep 0.5
  done
  [ "${changed%% *}" -gt 50 ] 2>/dev/null || fail "$engine: the click on the editor changed nothing ($changed pixels)"
  xdotool mousemove 1590 1190
  # The session rolls with the editor open.
  xdotool key --window "$main" space
  sleep 3
  xdotool key --window "$main" space
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "$engine: Ardour ended while rolling with the editor open: $(tail -3 "$log")"
  # Closed and opened again.
  toggle
  for _ in $(seq 300); do [ -z "$(shown "$editorName")" ] && break; sleep 0.2; done
  [ -z "$(shown "$editorName")" ] || { shot ardour_$engine; fail "$engine: the plug-in window did not close"; }
  sleep 1
  toggle
  editor=$(waitFor "$editorName" 120) || { shot ardour_$engine; fail "$engine: the plug-in window did not open again"; }
  xdotool mousemove 1590 1190
  drawn "$editor" "$out/ardour_editor_again_$engine.png" 764x130+0+34 || true
  [ "$(colours "$out/ardour_editor_again_$engine.png")" -gt 1000 ] || fail "$engine: the editor opened again draws nothing"
  toggle
  sleep 1
  # Ardour quits (and saves) in time, without a crash.
  xdotool key --window "$main" ctrl+q
  for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then shot ardour_$engine; fail "$engine: Ardour did not quit within two minutes"; fi
  status=0
  wait "$pid" || status=$?
  pid=""
  [ $status -eq 0 ] || fail "$engine: Ardour ended with status $status: $(tail -3 "$log")"
  cp "$install/Session.htm" "$out/plugin_session_$engine.htm" 2>/dev/null || true
  echo "$engine engine: the editor drew, took a click, closed and opened again in Ardour's mixer"
done
echo "Ardour scanned, added, named, saved, loaded and played the plug-in, and showed its editor"
