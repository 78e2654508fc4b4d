# Sourced by the host scripts with their arguments BUILD OUT and the host's program: sets
# `build`, `out` (created) and `plugins` (the folder with OstranaVst.so), or exits 2 saying
# what is missing.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: <script> BUILD OUT" >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
plugins=$build/OstranaTarn_Vst
[ -f "$plugins/OstranaVst.so" ] || { echo "no $plugins/OstranaVst.so" >&2; exit 2; }
command -v "$3" >/dev/null || { echo "$3 is not installed (bash scripts/setup.sh all)" >&2; exit 2; }
fail() { echo "FAIL: $*" >&2; exit 1; }
