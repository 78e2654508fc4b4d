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
  # Xvfb picks a free display itself and names it on the pipe once it takes connections: a
  # number looked for here could be taken by another run before its server starts, and the
  # socket shows before the server answers. -noreset: by default the server resets when its
  # last client leaves and drops the connections that come meanwhile; a test that drives a
  # program with short clients (xdotool, import) is now and then that last client just as the
  # program it drives connects.
  ostrana_xvfb_dir=$(mktemp -d)
  ostrana_xvfb_ready=$ostrana_xvfb_dir/display
  mkfifo "$ostrana_xvfb_ready"
  Xvfb -displayfd 3 -noreset -screen 0 1600x1200x24 -nolisten tcp 3>"$ostrana_xvfb_ready" >/dev/null 2>&1 &
  ostrana_service_pids+=($!)
  ostrana_display=""
  read -r -t 120 ostrana_display <"$ostrana_xvfb_ready" || true
  rm -rf "$ostrana_xvfb_dir"
  if [ -n "$ostrana_display" ]; then
    export DISPLAY=":$ostrana_display"
  else
    echo "test_services.sh: Xvfb did not start (it named no display within two minutes): the display tests will fail" >&2
  fi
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
