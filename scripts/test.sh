#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
# Usage: bash scripts/test.sh   (env: BUILD_DIR, JOBS, OSTRANA_SANITIZE)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
t0=$(date +%s)
bash scripts/setup.sh all
build=${BUILD_DIR:-build/test}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTRANA_SANITIZE="${OSTRANA_SANITIZE:-}" >/dev/null
t1=$(date +%s)
cmake --build "$build" -j "$jobs"
t2=$(date +%s)

# Services the tests need: an X server for GUI tests, a JACK server on its dummy driver
# for real audio streams. Both are ours and end with this script.
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { disp=":$n"; break; }
  done
  Xvfb "$disp" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY="$disp"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${disp#:}" ] && break; sleep 0.1; done
fi

if command -v jackd >/dev/null; then
  # A server name of this run's own, so parallel runs on one machine do not meet.
  export JACK_DEFAULT_SERVER="ostrana_ci_$$"
  jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do jack_lsp -s "$JACK_DEFAULT_SERVER" >/dev/null 2>&1 && break; sleep 0.1; done
fi

# GTK's accessibility bridge starts a D-Bus helper during start-up, forking from a process whose
# other threads may hold a lock (a sanitizer's allocator): the child then hangs. No test needs
# the bridge.
export NO_AT_BRIDGE=1

set +e
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
rc=$?
set -e
t3=$(date +%s)
echo "times: setup+configure $((t1 - t0)) s, build $((t2 - t1)) s, tests $((t3 - t2)) s"
exit $rc
