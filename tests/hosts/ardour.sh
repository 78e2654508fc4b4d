#!/usr/bin/env bash
# The plug-in in Ardour 7 (Debian's): Ardour's own VST 2 scanner indexes it; a session made with
# Ardour's Lua session tool gets a track with the plug-in, shows its parameters by their long
# names (all different), saves, loads again with the plug-in in place, rolls and closes.
# Ardour's GUI is a GTK 2 program: there the plug-in offers no editor and Ardour shows its own
# controls for the parameters (see OstranaTarn_Vst/README.md).
# Usage: tests/hosts/ardour.sh BUILD OUT   (BUILD: the build folder with OstranaTarn_Vst/)
# Needs: ardour (scripts/packages.txt, tests). Under a minute.
source "$(dirname "${BASH_SOURCE[0]}")/host_setup.sh" "$@" ardour7-lua
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home LXVST_PATH=$plugins
mkdir -p "$HOME"

# Ardour's scanner (a process of its own, as Ardour runs it) writes what it found to its cache.
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst-scanner -f "$plugins/OstranaVst.so" \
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
timeout 120 ardour7-lua "$work/make.lua" >"$out/ardour_make.log" 2>&1 || fail "making the session: $(tail -5 "$out/ardour_make.log")"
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
timeout 120 ardour7-lua "$work/play.lua" >"$out/ardour_play.log" 2>&1 || fail "loading and playing: $(tail -5 "$out/ardour_play.log")"
grep -q '^played' "$out/ardour_play.log" || fail "the session did not play: $(tail -5 "$out/ardour_play.log")"
echo "Ardour scanned, added, named, saved, loaded and played the plug-in"
