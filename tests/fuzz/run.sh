#!/usr/bin/env bash
# Runs the fuzz targets under libFuzzer for a chosen time each.
#   tests/fuzz/run.sh [SECONDS] [TARGET...]     (default 600 s, every target)
# Builds them with clang (its warnings shown, not fatal: the g++ test build is the gate),
# AddressSanitizer and UndefinedBehaviorSanitizer in
# build/fuzz. Each run starts from the target's seed corpus and keeps what it
# finds in build/fuzz/corpus/<target>; a crash, an input slower than one
# second or more than 2 GB of memory stops that target and leaves the input
# in build/fuzz/findings/<target>. Up to three targets run at once.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-600}"
shift || true
jobs="${FUZZ_JOBS:-3}"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S . -B build/fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DORBELIN_SANITIZE=ON -DORBELIN_FUZZ=ON >/dev/null

if (($# == 0)); then
  set -- $(cd tests/fuzz && ls Fuzz*.cpp | grep -v FuzzSupport | sed 's/^Fuzz//; s/\.cpp$//')
fi
cmake --build build/fuzz --target $(printf 'fuzz_%s ' "$@")

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
run_one() {
  local t="$1"
  mkdir -p "build/fuzz/corpus/$t" "build/fuzz/findings/$t"
  "build/fuzz/fuzz/fuzz_$t" "build/fuzz/corpus/$t" "tests/fuzz/corpus/$t" \
    -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/findings/$t/" >"build/fuzz/findings/$t.log" 2>&1
  local rc=$?
  echo "$t: exit $rc ($(grep -E 'stat::number_of_executed_units' "build/fuzz/findings/$t.log" | awk '{print $2}') runs)"
  return $rc
}
export -f run_one
export seconds
printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
