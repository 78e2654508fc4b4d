# Sourced by the host scripts with their arguments BUILD OUT and the host's program: sets
# `build`, `out` (created), `plugins` (the folder with OstranaVst.so) and `work` (a temporary
# folder), or exits 2 saying what is missing. At exit the host process in `pid` (if any) is
# ended and `work` removed.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: <script> BUILD OUT" >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
plugins=$build/OstranaTarn_Vst
[ -f "$plugins/OstranaVst.so" ] || { echo "no $plugins/OstranaVst.so" >&2; exit 2; }
command -v "$3" >/dev/null || { echo "$3 is not installed (bash scripts/setup.sh all)" >&2; exit 2; }
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  [ -z "$pid" ] || wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
