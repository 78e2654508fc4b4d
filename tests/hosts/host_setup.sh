# Sourced by the host scripts with their arguments BUILD OUT and the host's program: sets
# `build`, `out` (created), `plugins` (the folder with OstranaVst.so) and `work` (a temporary
# folder), or exits 2 saying what is missing. Every host process runs in a session (and process
# group) of its own, started with `spawn` or `within`: at exit, however the script ends, each
# such group is ended whole, so nothing a host started (Audacity's plug-in scanner, Ardour's
# helpers) outlives the test; then `work` is removed.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: <script> BUILD OUT" >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
plugins=$build/OstranaTarn_Vst
[ -f "$plugins/OstranaVst.so" ] || { echo "no $plugins/OstranaVst.so" >&2; exit 2; }
command -v "$3" >/dev/null || { echo "$3 is not installed (bash scripts/setup.sh all)" >&2; exit 2; }
command -v setsid >/dev/null || { echo "setsid is missing (util-linux)" >&2; exit 2; }
fail() { echo "FAIL: $*" >&2; exit 1; }
# skip TEXT: the test cannot run here, for the reason TEXT (CTest counts it skipped, code 77).
skip() { echo "SKIPPED: $*"; exit 77; }
work=$(mktemp -d)
pid=""
owned=()
# spawn COMMAND...: starts COMMAND in the background in a session of its own; sets `pid` (also
# its process group).
spawn() {
  setsid "$@" &
  pid=$!
  owned+=("$pid")
}
# within SECONDS COMMAND...: runs COMMAND in a session of its own and answers its status; after
# SECONDS it is ended (status 124).
within() {
  local seconds=$1
  shift
  setsid timeout --kill-after=10 "$seconds" "$@" &
  local child=$!
  owned+=("$child")
  local status=0
  wait "$child" || status=$?
  return $status
}
# shown NAME: the id of a visible window of the host process `pid` called NAME (a pattern), or
# nothing; another instance's windows are never taken for it.
shown() { xdotool search --all --onlyvisible --pid "$pid" --name "$1" 2>/dev/null | head -1 || true; }
# waitFor NAME SECONDS: prints the id of the host's visible window called NAME once it shows;
# status 1 when SECONDS pass first or the host ends.
waitFor() {
  local id=""
  for _ in $(seq $(($2 * 5))); do
    id=$(shown "$1")
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}
# groupAlive PGID: whether a process of that group still runs (not counting the dead ones not
# yet reaped).
groupAlive() { ps -e -o pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { found = 1 } END { exit !found }'; }
cleanup() {
  local group
  for group in ${owned[@]+"${owned[@]}"}; do kill -TERM -- "-$group" 2>/dev/null || true; done
  for group in ${owned[@]+"${owned[@]}"}; do
    for _ in $(seq 50); do groupAlive "$group" || break; sleep 0.1; done
    kill -KILL -- "-$group" 2>/dev/null || true
  done
  [ -z "$pid" ] || wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
