#!/usr/bin/env bash
# Runs a command on a busy machine: one busy loop per core this script may use (its CPU
# affinity, e.g. under taskset), at normal priority, beside the command. The loops end with the
# command, and on their own within a moment if this script is killed.
# Usage: bash scripts/busy.sh COMMAND [ARGS...]     (exit status: the command's)
#        bash scripts/busy.sh                       (busy until interrupted)
# Example, the README's test command on a busy machine: bash scripts/busy.sh bash scripts/test.sh
set -uo pipefail

# The cores of this process's affinity, e.g. "0-3,8,10-11" expanded.
cores=()
IFS=, read -ra ranges <<<"$(taskset -cp $$ | sed 's/.*: *//')"
for range in "${ranges[@]}"; do
  if [[ $range == *-* ]]; then
    for ((c = ${range%-*}; c <= ${range#*-}; ++c)); do cores+=("$c"); done
  else
    cores+=("$range")
  fi
done

owner=$$
loops=()
stop() {
  for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${loops[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for c in "${cores[@]}"; do
  # Pinned, so each core has one; it looks for its owner every few million steps.
  taskset -c "$c" bash -c 'while kill -0 '"$owner"' 2>/dev/null; do for ((i = 0; i < 2000000; ++i)); do :; done; done' &
  loops+=($!)
done
echo "busy.sh: ${#cores[@]} busy loops on cores ${cores[*]}" >&2

if [ $# -eq 0 ]; then
  while :; do sleep 3600; done
fi
# The command keeps this script's affinity: it competes with the loops on every core.
"$@"
