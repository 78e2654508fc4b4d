# Sourced by the test scripts: the services the tests need, ours alone, ended with the script.
#   an X server (Xvfb) for the display tests, unless DISPLAY is set already;
#   a JACK server on its dummy driver for the standalone program's real audio streams.
ostrana_service_pids=()
ostrana_stop_services() { for p in "${ostrana_service_pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap ostrana_stop_services EXIT
# A run ended by a signal (a CI job's timeout, ^C) still ends its servers: bash runs the EXIT
# trap on `exit`, not on a signal's default action.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { disp=":$n"; break; }
  done
  Xvfb "$disp" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
  ostrana_service_pids+=($!)
  export DISPLAY="$disp"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${disp#:}" ] && break; sleep 0.1; done
fi
if command -v jackd >/dev/null; then
  # A server name of this run's own, so parallel runs on one machine do not meet.
  export JACK_DEFAULT_SERVER="ostrana_ci_$$"
  jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
  ostrana_service_pids+=($!)
  for _ in $(seq 50); do jack_lsp -s "$JACK_DEFAULT_SERVER" >/dev/null 2>&1 && break; sleep 0.1; done
fi
# GTK's accessibility bridge starts a D-Bus helper during start-up, forking from a process whose
# other threads may hold a lock (a sanitizer's allocator): the child then hangs. No test needs
# the bridge.
export NO_AT_BRIDGE=1
