#!/usr/bin/env bash
# Builds the benchmarks in Release for this checkout and for a baseline commit
# (the benchmark sources of this checkout compiled against the baseline's
# tree), runs both in one go and prints one table with the ratios. Then, unless
# --no-e2e is given, times the end-to-end suite under the sanitizers the way
# ./test.sh builds it, in both trees, over the baseline's test cases.
#
#   bench/run.sh [--no-e2e] [--repetitions N] [--filter REGEX]
#   ORBELIN_BENCH_BASELINE=<commit> bench/run.sh     (default: the tree before the speed-ups)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/ensure-packages.sh
ensure_packages

baseline="${ORBELIN_BENCH_BASELINE:-21cc164ab5e29b14eda0ddd4261c8b899210c88d}"
repetitions=3
filter=.
e2e=1
while (($#)); do
  case "$1" in
    --no-e2e) e2e=0 ;;
    --repetitions) repetitions="$2"; shift ;;
    --filter) filter="$2"; shift ;;
    *) echo "usage: bench/run.sh [--no-e2e] [--repetitions N] [--filter REGEX]" >&2; exit 2 ;;
  esac
  shift
done

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
out="$root/build/bench"
mkdir -p "$out"

# configure_and_build <source> <build> <build type> <sanitize> <tests> <target>
configure_and_build() {
  # Paths relative to each source tree, so both share the compiler cache with every checkout.
  CCACHE_BASEDIR="$1" cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE="$3" -DORBELIN_SANITIZE="$4" \
    -DORBELIN_TESTS="$5" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
  CCACHE_BASEDIR="$1" cmake --build "$2" --target "$6"
}

# The baseline tree, with this checkout's benchmark sources in it.
base_src="$out/baseline-src"
if [ "$(cat "$base_src/.commit" 2>/dev/null)" != "$baseline" ]; then
  # The archive's files carry the commit's time, older than the objects of
  # another baseline: those builds start afresh.
  rm -rf "$base_src" "$out/baseline" "$out/baseline-test"
  mkdir -p "$base_src"
  git -C "$root" archive "$baseline" | tar -x -C "$base_src"
  echo "$baseline" >"$base_src/.commit"
fi
rm -rf "$base_src/bench"
cp -r "$root/bench" "$base_src/bench"

echo "== building the benchmarks (this checkout, then baseline ${baseline:0:12})"
configure_and_build "$root" "$out/current" Release OFF OFF orbelin_bench
configure_and_build "$base_src" "$out/baseline" Release OFF OFF orbelin_bench

run_bench() {
  "$1/bin/orbelin_bench" --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_out="$2"
}
echo "== running the baseline, then this checkout"
run_bench "$out/baseline" "$out/baseline.tsv"
run_bench "$out/current" "$out/current.tsv"

e2e_base=""
e2e_now=""
if ((e2e)); then
  echo "== building the end-to-end suite with the sanitizers (this checkout, then baseline)"
  configure_and_build "$root" "$root/build/test" Debug ON ON e2e_tests
  configure_and_build "$base_src" "$out/baseline-test" Debug ON ON e2e_tests
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  # The baseline's cases, so that cases added since do not count against this checkout.
  cases=$("$out/baseline-test/tests/e2e_tests" --gtest_list_tests |
    awk '/^[^ ]/ { suite = $1; next } { print suite $1 }' | paste -sd: -)
  seconds() {
    local start end
    start=$(date +%s%N)
    (cd "$(dirname "$1")" && "$1" --gtest_filter="$cases" >/dev/null)
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e9 }'
  }
  echo "== running the end-to-end suite (baseline, then this checkout)"
  e2e_base=$(seconds "$out/baseline-test/tests/e2e_tests")
  e2e_now=$(seconds "$root/build/test/tests/e2e_tests")
fi

echo
echo "Benchmarks, $(date -u +%Y-%m-%d), $(nproc) cores; median of $repetitions runs; speed-up = baseline / now"
awk -F"\t" -v e2eBase="$e2e_base" -v e2eNow="$e2e_now" -f "$root/bench/table.awk" "$out/baseline.tsv" "$out/current.tsv"
