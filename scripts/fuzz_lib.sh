# Sourced by the fuzz scripts under tests/. Builds a libFuzzer target with clang under ASan and
# UBSan (the main build uses g++) and fuzzes it for a bounded time or number of inputs. Exit 77
# means skipped: clang or its fuzzer runtime is missing.
#
#   fuzz_build <binary> <clang arguments...>
#       builds when the binary is missing or older than any file among the arguments or the
#       headers beside them;
#   fuzz_run <binary> <seconds> <max_len> <work dir> <corpus dir> [seed dirs...]
#       fuzzes; any finding fails the test and leaves its input in <work dir>/artifacts/.
#       FUZZ_EXTRA_FLAGS (words) are handed to the fuzzer as further options.
#   fuzz_runs <binary> <runs> <max_len> <work dir> <corpus dir> [seed dirs...]
#       the same, bounded by the number of inputs tried (after those of the corpus) instead of
#       by time: a busy machine does the same work, later. A run still going after
#       FUZZ_DEADLINE seconds (default 600) is ended and fails, saying so.

fuzz_build()
{
  local bin=$1
  shift
  local cxx
  cxx=$(command -v clang++-14 || command -v clang++ || true)
  if [ -z "$cxx" ]; then
    echo "clang++ not found: fuzzer skipped"
    exit 77
  fi
  local stale=1 arg
  if [ -x "$bin" ]; then
    stale=0
    for arg in "$@"; do
      [ -f "$arg" ] || continue
      for f in "$arg" "$(dirname "$arg")"/*.h; do
        if [ -f "$f" ] && [ "$f" -nt "$bin" ]; then stale=1; break 2; fi
      done
    done
  fi
  [ "$stale" = 1 ] || return 0
  mkdir -p "$(dirname "$bin")"
  if ! "$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer \
      -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
      "$@" -o "$bin.tmp" 2>"$bin.build.log"; then
    if grep -q "libclang_rt.fuzzer\|cannot find -l\|unable to find library" "$bin.build.log"; then
      echo "clang's fuzzer runtime is missing: fuzzer skipped"
      exit 77
    fi
    cat "$bin.build.log"
    exit 1
  fi
  mv "$bin.tmp" "$bin"
}

fuzz_run()
{
  local bin=$1 seconds=$2
  shift 2
  fuzz_exec "" -max_total_time="$seconds" "$bin" "$@"
}

fuzz_runs()
{
  local bin=$1 runs=$2 deadline=${FUZZ_DEADLINE:-600} status=0
  shift 2
  fuzz_exec "$deadline" -runs="$runs" "$bin" "$@" || status=$?
  if [ "$status" -eq 124 ]; then
    echo "FAIL: the fuzzer had not finished its $runs inputs after $deadline s"
    return 1
  fi
  return "$status"
}

# fuzz_exec <deadline or ""> <budget option> <binary> <max_len> <work dir> <corpus dir> [seed dirs...]:
# the fuzzer with the options both kinds of run share, ended after the deadline (seconds) if one is given.
fuzz_exec()
{
  local deadline=$1 budget=$2 bin=$3 maxlen=$4 work=$5
  shift 5
  mkdir -p "$work/artifacts" "$@"
  local extra within=()
  read -r -a extra <<< "${FUZZ_EXTRA_FLAGS:-}"
  [ -z "$deadline" ] || within=(timeout --kill-after=10 "$deadline")
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
    "${within[@]}" "$bin" "$@" "$budget" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 "${extra[@]}"
}
