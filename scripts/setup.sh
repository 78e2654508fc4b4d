#!/usr/bin/env bash
# Installs, only when missing, the Debian packages the project needs (scripts/packages.txt).
# Usage: bash scripts/setup.sh [build|all]
#   build  what building the programs and the plug-in needs (the "build" and "standalone" lines)
#   all    everything, tests and benchmarks included (the default)
# Runs as root on a fresh Debian 12 machine; uses sudo when not root.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scope=${1:-all}
case $scope in build|all) ;; *) echo "setup: unknown scope '$scope' (build or all)" >&2; exit 2 ;; esac
# A line: package, then "# <who> ..." where <who> is build, standalone, tests or benchmarks.
# A line that names nobody of these counts as build.
mapfile -t wanted < <(awk -v scope="$scope" '
  { line = $0; pkg = line; sub(/#.*/, "", pkg); gsub(/[[:space:]]/, "", pkg)
    if (pkg == "") next
    who = "build"
    if (match(line, /#[[:space:]]*[a-z]+/)) {
      w = substr(line, RSTART, RLENGTH); sub(/#[[:space:]]*/, "", w)
      if (w == "standalone" || w == "tests" || w == "benchmarks") who = w
    }
    if (scope == "all" || who == "build" || who == "standalone") print pkg }' "$here/packages.txt" | sort -u)
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#wanted[@]} packages present ($scope)"
  exit 0
fi
if [ -n "${OSTRANA_SETUP_DRY_RUN:-}" ]; then
  echo "setup: would install ${missing[*]}"
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable real-time priority; answer for it.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections 2>/dev/null || true
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
