#!/usr/bin/env bash
# Installs what the build needs, builds OstranaHost and the plug-in (no tests, no benchmarks)
# and starts OstranaHost. (env: BUILD_DIR, JOBS)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
t0=$(date +%s)
bash scripts/setup.sh build
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRANA_TESTS=OFF -DOSTRANA_BENCH=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
echo "built in $(( $(date +%s) - t0 )) s (setup included): $build"
case $build in /*) built=$build ;; *) built=$root/$build ;; esac
host=$built/OstranaTarn_Live_All/OstranaHost
if [ -x "$host" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No display to show the program on: say where everything is and how to start it.
  echo "No display here, so OstranaHost is not started. The build is complete:"
  echo "  program:    $host"
  [ -f "$built/OstranaTarn_Vst/OstranaVst.so" ] &&
    echo "  plug-in:    $built/OstranaTarn_Vst/OstranaVst.so (copy or link it into the host's VST folder, e.g. ~/.vst)"
  [ -f "$built/userguide.pdf" ] && echo "  user guide: $built/userguide.pdf"
  echo "Start it on a desktop with: $host"
  echo "(or on another X display: DISPLAY=:0 $host)"
  exit 0
fi
if [ -x "$host" ]; then
  exec "$host" "$@"
fi
# No standalone program in this build: say what was built instead of ending silently.
echo "OstranaHost is not part of this build; nothing to start." >&2
if [ -f "$build/OstranaTarn_Vst/OstranaVst.so" ]; then
  echo "Built the VST 2 plug-in: $built/OstranaTarn_Vst/OstranaVst.so (copy or link it into the host's VST folder)." >&2
else
  echo "Built the engine libraries in $built; the plug-in needs the GUI build (OSTRANA_GUI=ON)." >&2
fi
exit 1
