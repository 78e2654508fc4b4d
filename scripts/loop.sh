#!/bin/bash
# The edit-build-test loop of one module or component: builds only the programs of the tests
# whose names match, then runs those tests.
#   scripts/loop.sh <pattern> [ctest arguments...]
#   scripts/loop.sh wah                      # the tests named *wah*: test_wah, test_wahFrame
#   scripts/loop.sh oruFormatWrapper --repeat until-fail:3
# <pattern> is a CTest regular expression (as ctest -R takes it). The tree is build/dev
# (OSTRANA_BUILD=<folder> for another); it is configured the first time, with the test
# command's options, and built once whole then (the tests read skins, impulses and the factory
# bank the whole build writes). Afterwards nothing is configured again unless CMake itself
# finds a CMakeLists.txt changed. Tests labelled sanitizer (a tree of their own) are left out.
# The programs are asked of CTest, so the loop follows however the tests are grouped into
# programs. Display tests get an Xvfb of their own, and the standalone's a JACK server, as in
# scripts/test.sh.
set -euo pipefail
if [ $# -lt 1 ] || [ -z "$1" ]; then
    echo "usage: scripts/loop.sh <test name pattern> [ctest arguments...]" >&2
    exit 2
fi
pattern=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OSTRANA_BUILD:-$root/build/dev}
case $build in /*) ;; *) build=$root/$build ;; esac
jobs=${JOBS:-4}

# The compiler cache keyed below the checkout, as the test scripts key it.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1

if [ ! -f "$build/build.ninja" ]; then
    echo "loop: configuring $build (first time: the whole tree is built once)" >&2
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRANA_WERROR=ON \
        -DOSTRANA_BENCH_IN_ALL=OFF >/dev/null
    cmake --build "$build" -j "$jobs"
fi

# The build outputs the matching tests run: every argument of a test's command that names a
# file ninja makes. A test program whose cases CTest learns only from the built program
# (named "<program>_NOT_BUILT" until then) is built first and CTest asked again.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/outputs.cmake" <<'EOF'
file(READ "${json}" text)
string(JSON count LENGTH "${text}" tests)
set(lines "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${text}" tests ${i} name)
    if(name MATCHES "^(.+)_NOT_BUILT$")
      string(APPEND lines "target ${CMAKE_MATCH_1}\n")
      continue()
    endif()
    string(JSON arguments ERROR_VARIABLE none LENGTH "${text}" tests ${i} command)
    if(none)
      continue()
    endif()
    math(EXPR lastArgument "${arguments} - 1")
    foreach(a RANGE ${lastArgument})
      string(JSON argument GET "${text}" tests ${i} command ${a})
      string(APPEND lines "path ${argument}\n")
    endforeach()
  endforeach()
endif()
file(WRITE "${out}" "${lines}")
EOF

# Writes the ninja targets of the matching tests to $work/targets; answers how many programs
# were still unknown to CTest.
collect() {
    ctest --test-dir "$build" --show-only=json-v1 -R "$pattern" -LE sanitizer >"$work/tests.json"
    cmake -Djson="$work/tests.json" -Dout="$work/rows" -P "$work/outputs.cmake"
    : >"$work/targets"
    unbuilt=0
    while read -r kind value; do
        if [ "$kind" = target ]; then
            echo "$value" >>"$work/targets"
            unbuilt=$((unbuilt + 1))
            continue
        fi
        case $value in "$build"/*) ;; *) continue ;; esac
        local relative=${value#"$build"/}
        # Only what ninja makes: a script or a data file a test names is not a target.
        ninja -C "$build" -t query "$relative" >/dev/null 2>&1 && echo "$relative" >>"$work/targets"
    done <"$work/rows"
    sort -u -o "$work/targets" "$work/targets"
}

collect
if [ "$unbuilt" -gt 0 ]; then
    mapfile -t targets <"$work/targets"
    ninja -C "$build" -j "$jobs" "${targets[@]}"
    collect
fi
if [ ! -s "$work/targets" ] && ! grep -q '"name"' "$work/tests.json"; then
    echo "loop: no test matches \"$pattern\" (ctest -N --test-dir $build lists them)" >&2
    exit 1
fi
if [ -s "$work/targets" ]; then
    mapfile -t targets <"$work/targets"
    ninja -C "$build" -j "$jobs" "${targets[@]}"
fi

rm -rf "$work"
trap - EXIT
# shellcheck source=scripts/test_services.sh
source "$root/scripts/test_services.sh"
ctest --test-dir "$build" -R "$pattern" -LE sanitizer --output-on-failure -j "$jobs" "$@"
