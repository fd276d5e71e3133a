#!/usr/bin/env bash
# Runs the fuzz targets under libFuzzer for a chosen time each.
#   tests/fuzz/run.sh [SECONDS] [TARGET...]     (default 600 s, every target)
# Builds them with clang (its warnings shown, not fatal: the g++ test build is the gate),
# AddressSanitizer and UndefinedBehaviorSanitizer in
# build/fuzz. Each run starts from the target's seed corpus and keeps what it
# finds in build/fuzz/corpus/<target>; a crash or more than 2 GB of memory
# stops that target and leaves the input in build/fuzz/findings/<target>.
# The machine is shared, so the runs go at the lowest priority, two targets at
# once (FUZZ_JOBS), and an input that ran past one second under that load is
# kept and the run goes on; once the time is up each such input is run again
# alone, up to three times, and only one slower than a second every time
# counts as a hang.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-600}"
shift || true
jobs="${FUZZ_JOBS:-2}"
source scripts/configure.sh

configure_build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DORBELIN_SANITIZE=ON -DORBELIN_FUZZ=ON >/dev/null

if (($# == 0)); then
  set -- $(cd tests/fuzz && ls Fuzz*.cpp | grep -v FuzzSupport | sed 's/^Fuzz//; s/\.cpp$//')
fi
cmake --build build/fuzz --target $(printf 'fuzz_%s ' "$@")

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The leaks of system libraries that the tests suppress are no finding here either.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
run_one() {
  local t="$1"
  local findings="build/fuzz/findings/$t"
  mkdir -p "build/fuzz/corpus/$t" "$findings"
  # A temporary folder of the target's own, emptied when it is done: the
  # children a run kills on a time-out never remove their scratch folders.
  export TMPDIR="$PWD/build/fuzz/tmp/$t"
  rm -rf "$TMPDIR"
  mkdir -p "$TMPDIR"
  nice -n 19 "build/fuzz/fuzz/fuzz_$t" "build/fuzz/corpus/$t" "tests/fuzz/corpus/$t" \
    -fork=1 -ignore_timeouts=1 -ignore_crashes=0 -ignore_ooms=0 \
    -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$findings.log" 2>&1
  local rc=$?
  local slow=0 f ms
  for f in "$findings"/timeout-*; do
    [ -e "$f" ] || continue
    local fast=0 try
    for try in 1 2 3; do
      ms=$("build/fuzz/fuzz/fuzz_$t" -runs=1 "$f" 2>&1 | sed -n 's/.* in \([0-9]*\) ms$/\1/p' | tail -1)
      if [ -n "$ms" ] && [ "$ms" -lt 1000 ]; then
        fast=1
        break
      fi
    done
    if ((fast)); then
      rm -f "$f"
    else
      echo "$t: $f takes ${ms:-over 1000} ms alone"
      slow=1
    fi
  done
  rm -rf "$TMPDIR"
  echo "$t: exit $rc, $(grep -E '^#[0-9]+' "$findings.log" | tail -1 | cut -d: -f1 | tr -d '#') runs"
  ((rc == 0 && slow == 0))
}
export -f run_one
export seconds
printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
