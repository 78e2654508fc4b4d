#!/usr/bin/env bash
# Installs what is missing, builds OstranaHost and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRANA_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ -x "$build/OstranaTarn_Live_All/OstranaHost" ]; then
  exec "$build/OstranaTarn_Live_All/OstranaHost" "$@"
fi
