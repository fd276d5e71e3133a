#!/usr/bin/env bash
# Builds the benchmarks in Release for this checkout and for baseline commits
# (the benchmark sources of this checkout compiled against each baseline's
# tree) and runs them in alternation, round after round, the order turned
# every round, so that a change in the machine's load falls on every tree
# alike. In the same rounds the Intel HEX and Motorola S loads and saves run
# as processes of their own beside srec_cat on the same files (time, peak
# memory and processor time), and in the first rounds the Intel HEX load of a
# far larger image (256 MB) beside srec_cat's. Prints one table with the
# median and spread of every tree, the speed-ups, and a warning where the
# spread is wide. Then, unless --no-e2e is given, times the end-to-end suite
# of this checkout and of the tree before the block compares, alternating as
# well: built in Release as the benchmarks are (the figure the target is
# stated on), and under the sanitizers the way ./test.sh builds it.
# Both trees run the baseline's test cases; where a case was rewritten since
# under another name, this checkout runs the new cases of the same fixture in
# its place.
#
# The programs with windows run on an X server of their own (Xvfb). The table
# ends with every target, its figure from this run and whether it is met.
#
#   bench/run.sh [--rounds N] [--e2e-rounds N] [--e2e-runs N] [--no-e2e] [--e2e-only] [--no-srec]
#                [--filter REGEX] [--targets] [--min-time SECONDS] [--image-mb N] [--time-limit MINUTES]
#                [--huge-image-mb N] [--huge-rounds N]
#   ORBELIN_BENCH_BASELINES="<commit> ..." bench/run.sh
#
# ORBELIN_JOBS limits the compilers that build at once, as for ./test.sh.
# --targets runs only the benchmarks the targets are stated on. --min-time is
# how long each benchmark runs at least in a round (Google Benchmark's
# default, 0.5 s, unless given). --image-mb sets the size of the large image
# of the file benchmarks and the srec_cat comparison (16 MB unless given).
# --huge-image-mb sets the size of the far larger image (256 MB unless given,
# 0 for none; at most 256), loaded in the first --huge-rounds rounds (2 unless
# given): its peak memory is the figure, which the load of the machine does
# not move. --time-limit bounds the run on a busy machine: once that many minutes have
# passed since the rounds began no further round starts (the end-to-end
# rounds likewise), and the table says how many rounds it holds.
# --e2e-runs is how many times the Release suite runs in each end-to-end round
# (5 by default, in 5 rounds unless --e2e-rounds says otherwise), each run
# timed on its own, the two trees taking turns run by run; the figure is the
# median of all runs of a tree, beside it the median processor time (user and
# system), which a busy machine moves less than the wall time. --e2e-only
# times the end-to-end suite without building or running the benchmarks.
#
# Default baselines, each with its part in the targets: the tree before the
# speed-ups, the tree before the simulator's block compares and the buffered
# hex reader, the tree before the conversion image moved into memory, and the
# tree before a load held one image and the waits slept. Other baselines
# given take the parts by position: the last one that of the block compares.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/ensure-packages.sh
# What only the benchmarks need: srec_cat to hold the hex loads against, and
# an X server for the windows.
ORBELIN_PACKAGES+=(srecord xvfb xauth)
ensure_packages

speedBase=21cc164ab5e29b14eda0ddd4261c8b899210c88d
blockBase=cdb1e946f6622357a2254603e346eab4e421d64f
memoryBase=e5bcf6183289bda3f2764f42853a871bd19ea803
sleepBase=a4f537fafff7ed5fffde81fad79568127a49c830
read -r -a baselines <<<"${ORBELIN_BENCH_BASELINES:-$speedBase $memoryBase $sleepBase $blockBase}"
rounds=5
e2eRounds=5
e2eRuns=5
filter=.
e2e=1
benchmarks=1
srec=1
minTime=""
timeLimit=0
hugeMb=256
hugeRounds=2
usage="usage: bench/run.sh [--rounds N] [--e2e-rounds N] [--e2e-runs N] [--no-e2e] [--e2e-only] [--no-srec]
                    [--filter REGEX] [--targets] [--min-time SECONDS] [--image-mb N] [--time-limit MINUTES]
                    [--huge-image-mb N] [--huge-rounds N]"
while (($#)); do
  case "$1" in
    --no-e2e) e2e=0 ;;
    --e2e-only) benchmarks=0 ;;
    --no-srec) srec=0 ;;
    --rounds) rounds="$2"; shift ;;
    --e2e-rounds) e2eRounds="$2"; shift ;;
    --e2e-runs) e2eRuns="$2"; shift ;;
    --filter) filter="$2"; shift ;;
    --targets) filter='ProgramVerifyUsb/8|ProgramVerifyInProgram|ProgramOnRealClock|StartUpToCatalogue|FileLoad' ;;
    --min-time) minTime="$2"; shift ;;
    --image-mb) export ORBELIN_BENCH_IMAGE_MB="$2"; shift ;;
    --time-limit) timeLimit="$2"; shift ;;
    --huge-image-mb) hugeMb="$2"; shift ;;
    --huge-rounds) hugeRounds="$2"; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
benchArgs=(--benchmark_filter="$filter")
[ -n "$minTime" ] && benchArgs+=(--benchmark_min_time="$minTime")
imageMb="${ORBELIN_BENCH_IMAGE_MB:-16}"
# over_time: true once the time limit (if any) has passed since the rounds began.
over_time() { ((timeLimit > 0 && SECONDS - roundsStart >= timeLimit * 60)); }

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
out="$root/build/bench"
mkdir -p "$out"

# configure_and_build <source> <build> <build type> <sanitize> <tests> <target...>
configure_and_build() {
  local src="$1" build="$2" type="$3" sanitize="$4" tests="$5"
  shift 5
  # Paths relative to each source tree, so both share the compiler cache with every checkout.
  CCACHE_BASEDIR="$src" cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DORBELIN_SANITIZE="$sanitize" \
    -DORBELIN_TESTS="$tests" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
  local target
  for target in "$@"; do
    CCACHE_BASEDIR="$src" cmake --build "$build" --target "$target" ${ORBELIN_JOBS:+--parallel "$ORBELIN_JOBS"}
  done
}

# Each baseline tree, with this checkout's benchmark sources in it, in
# build/bench/base-<commit>.
trees=()
for commit in "${baselines[@]}"; do
  commit=$(git -C "$root" rev-parse "$commit^{commit}")
  label="base-${commit:0:7}"
  src="$out/$label-src"
  if [ "$(cat "$src/.commit" 2>/dev/null)" != "$commit" ]; then
    # The archive's files carry the commit's time, older than the objects of
    # another baseline: those builds start afresh.
    rm -rf "$src" "$out/$label" "$out/$label-test" "$out/$label-release-test"
    mkdir -p "$src"
    git -C "$root" archive "$commit" | tar -x -C "$src"
    echo "$commit" >"$src/.commit"
  fi
  rm -rf "$src/bench"
  cp -r "$root/bench" "$src/bench"
  if ((benchmarks)); then
    echo "== building the benchmarks of baseline ${commit:0:12}"
    configure_and_build "$src" "$out/$label" Release OFF OFF orbelin_bench orbelin_filetool
  fi
  trees+=("$label")
done
if ((benchmarks)); then
  echo "== building the benchmarks of this checkout"
  configure_and_build "$root" "$out/now" Release OFF OFF orbelin_bench orbelin_filetool
fi
trees+=(now)
last="${trees[${#trees[@]} - 2]}"
# The label of a default baseline when it is among the trees. When none of
# them is, the baselines given take the parts by position (the second
# argument); otherwise a part whose tree is missing has none, and its
# targets are left out.
inTrees() { [[ " ${trees[*]} " == *" base-${1:0:7} "* ]]; }
anyDefault=0
for commit in "$speedBase" "$blockBase" "$memoryBase" "$sleepBase"; do inTrees "$commit" && anyDefault=1; done
role() {
  if inTrees "$1"; then echo "base-${1:0:7}"; elif ((anyDefault)); then echo ""; else echo "$2"; fi
}
blockLabel=$(role "$blockBase" "$last")
speedLabel=$(role "$speedBase" "${trees[0]}")
memoryLabel=$(role "$memoryBase" "")
sleepLabel=$(role "$sleepBase" "")
# The end-to-end suite is held against the tree before the block compares.
last="$blockLabel"
if ((e2e)) && [ -z "$last" ]; then
  echo "== no tree before the block compares among the baselines: the end-to-end suite is not timed"
  e2e=0
fi

runs="$out/runs"
rm -rf "$runs"
mkdir -p "$runs"
load_average() { cut -d' ' -f1-3 /proc/loadavg; }
loadStart=$(load_average)
roundsStart=$SECONDS
roundsDone=0

if ((benchmarks)); then
  # An X server of our own for the windows; stopped on every way out.
  display=99
  while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true' EXIT
  export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

  # The files srec_cat and the file tool load: the large image in each format.
  files="$out/files"
  rm -rf "$files"
  mkdir -p "$files"
  "$out/now/bin/orbelin_filetool" write binary "$files/image.bin"
  "$out/now/bin/orbelin_filetool" write intel "$files/image.hex"
  "$out/now/bin/orbelin_filetool" write motorola "$files/image.s19"
  if ((srec && hugeMb > 0)); then
    ORBELIN_BENCH_IMAGE_MB="$hugeMb" "$out/now/bin/orbelin_filetool" write intel "$files/huge.hex"
  fi

  # measure <name> <result file> <program> [arg...]: one process, its time and
  # peak memory as a row of the table.
  measure() {
    local name="$1" result="$2"
    shift 2
    local line
    line=$("$out/now/bin/orbelin_filetool" measure "$@" 2>/dev/null) || { printf '%s\tfailed\n' "$name" >>"$result"; return; }
    awk -F"\t" -v name="$name" '{ printf "%s\t%.3f\tpeak_mb=%.1f cpu_ms=%.1f\n", name, $1 * 1000, $2 / 1024, $3 * 1000 }' \
      <<<"$line" >>"$result"
  }

  # processes <tree> <result file> <round>: the loads and saves of one tree,
  # or of srec_cat for the tree "srec_cat"; in the first rounds also the
  # load of the far larger image.
  processes() {
    local tree="$1" result="$2" round="$3" format name ext file
    for format in intel motorola; do
      if [ "$format" = intel ]; then name=IntelHex; ext=hex; else name=MotorolaS; ext=s19; fi
      file="$files/image.$ext"
      if [ "$tree" = srec_cat ]; then
        measure "FileLoad/$name" "$result" srec_cat "$file" "-$format" -o /dev/null
        measure "FileSave/$name" "$result" srec_cat "$files/image.bin" -binary -o "$files/saved.$ext" "-$format"
      else
        measure "FileLoad/$name" "$result" "$out/$tree/bin/orbelin_filetool" load "$format" "$file"
        measure "FileSave/$name" "$result" "$out/$tree/bin/orbelin_filetool" convert "$format" "$files/image.bin" \
          "$files/saved.$ext"
      fi
    done
    if ((hugeMb > 0 && round <= hugeRounds)); then
      if [ "$tree" = srec_cat ]; then
        measure "FileLoadHuge/IntelHex" "$result" srec_cat "$files/huge.hex" -intel -o /dev/null
      else
        measure "FileLoadHuge/IntelHex" "$result" env ORBELIN_BENCH_IMAGE_MB="$hugeMb" \
          "$out/$tree/bin/orbelin_filetool" load intel "$files/huge.hex"
      fi
    fi
  }

  for round in $(seq "$rounds"); do
    if over_time; then
      echo "== the time limit of $timeLimit minutes has passed: no round after round $roundsDone"
      break
    fi
    order=("${trees[@]}")
    ((srec)) && order+=(srec_cat)
    if ((round % 2 == 0)); then
      reversed=()
      for ((i = ${#order[@]} - 1; i >= 0; i--)); do reversed+=("${order[i]}"); done
      order=("${reversed[@]}")
    fi
    echo "== round $round of $rounds: ${order[*]} (load $(load_average))"
    for tree in "${order[@]}"; do
      result="$runs/$tree.$round.tsv"
      if [ "$tree" != srec_cat ]; then
        "$out/$tree/bin/orbelin_bench" "${benchArgs[@]}" --benchmark_out="$result" >/dev/null
      fi
      if ((srec)) && [[ "FileLoad/IntelHex FileSave/IntelHex" =~ $filter ]]; then processes "$tree" "$result" "$round"; fi
    done
    roundsDone=$round
  done
  kill "$xvfb" 2>/dev/null || true
fi

e2eCaseNote=""
if ((e2e)); then
  echo "== building the end-to-end suite in Release and with the sanitizers (this checkout, then $last)"
  configure_and_build "$root" "$out/now-release-test" Release OFF ON e2e_tests
  configure_and_build "$out/$last-src" "$out/$last-release-test" Release OFF ON e2e_tests
  configure_and_build "$root" "$root/build/test" Debug ON ON e2e_tests
  configure_and_build "$out/$last-src" "$out/$last-test" Debug ON ON e2e_tests
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  list_cases() { "$1" --gtest_list_tests | awk '/^[^ ]/ { suite = $1; next } { print suite $1 }'; }
  # The baseline's cases, so that cases added since do not count against this
  # checkout. A baseline case this checkout no longer has was rewritten under
  # another name: in its place run this checkout's cases of the same fixture
  # (the suite name without its instantiation prefix) that the baseline lacks.
  list_cases "$out/$last-release-test/tests/e2e_tests" | sort >"$runs/cases.base"
  list_cases "$out/now-release-test/tests/e2e_tests" | sort >"$runs/cases.now"
  fixture() { sed -E 's|^([^.]*/)?([^./]*)\..*|\2|'; }
  comm -23 "$runs/cases.base" "$runs/cases.now" | fixture | sort -u >"$runs/fixtures.rewritten"
  comm -13 "$runs/cases.base" "$runs/cases.now" >"$runs/cases.added"
  paste -d' ' <(fixture <"$runs/cases.added") "$runs/cases.added" |
    awk 'NR == FNR { rewritten[$1] = 1; next } ($1 in rewritten) { print $2 }' "$runs/fixtures.rewritten" - \
      >"$runs/cases.instead"
  kept=$(comm -12 "$runs/cases.base" "$runs/cases.now" | wc -l)
  lost=$(comm -23 "$runs/cases.base" "$runs/cases.now" | wc -l)
  instead=$(wc -l <"$runs/cases.instead")
  baseCases=$(paste -sd: "$runs/cases.base")
  nowCases=$( (comm -12 "$runs/cases.base" "$runs/cases.now"; cat "$runs/cases.instead") | paste -sd: -)
  e2eCaseNote="$last runs its $(wc -l <"$runs/cases.base") cases, now $kept of them"
  ((lost > 0)) && e2eCaseNote+=" and, in place of the $lost rewritten since, $instead new cases of the same fixtures"
  # run_once <suite> <cases> <result file> <name>: one run of the suite, one
  # process, as two rows: its wall time and its processor time (user and
  # system) in ms, or "failed" when the suite fails.
  run_once() {
    local suite="$1" cases="$2" result="$3" name="$4" times status=0
    times=$( {
      TIMEFORMAT='%3R %3U %3S'
      time (cd "$(dirname "$suite")" && QT_QPA_PLATFORM=offscreen "$suite" --gtest_filter="$cases" >/dev/null 2>&1)
    } 2>&1) || status=$?
    if ((status != 0)); then
      printf '%s\tfailed\n%sCpu\tfailed\n' "$name" "$name" >>"$result"
      return
    fi
    awk -v name="$name" '{ printf "%s\t%.3f\n%sCpu\t%.3f\n", name, $1 * 1000, name, ($2 + $3) * 1000 }' \
      <<<"$times" >>"$result"
  }
  release_suite() {
    if [ "$1" = now ]; then echo "$out/now-release-test/tests/e2e_tests"; else echo "$out/$1-release-test/tests/e2e_tests"; fi
  }
  sanitized_suite() {
    if [ "$1" = now ]; then echo "$root/build/test/tests/e2e_tests"; else echo "$out/$1-test/tests/e2e_tests"; fi
  }
  cases_of() {
    if [ "$1" = now ]; then echo "$nowCases"; else echo "$baseCases"; fi
  }
  # Every run is timed on its own and the figure is the median of all of a
  # tree's runs, so a burst of load spoils a few runs of each tree rather
  # than a round's mean of one of them. The trees take turns run by run,
  # the order turned at every pair (A B B A A B ...) and every round starting
  # with the other tree, so that neither runs first more often nor always
  # right behind the other. One untimed run of each Release suite first: no
  # tree's first timed run reads its program from the disk.
  for tree in "$last" now; do run_once "$(release_suite "$tree")" "$(cases_of "$tree")" /dev/null warm-up; done
  e2eDone=0
  for round in $(seq "$e2eRounds"); do
    if over_time; then
      echo "== the time limit of $timeLimit minutes has passed: no end-to-end round after round $e2eDone"
      break
    fi
    echo "== end-to-end round $round of $e2eRounds (load $(load_average))"
    if ((round % 2 == 1)); then pair=("$last" now); else pair=(now "$last"); fi
    for ((k = 0; k < e2eRuns; k++)); do
      if ((k % 2 == 0)); then turn=("${pair[@]}"); else turn=("${pair[1]}" "${pair[0]}"); fi
      for tree in "${turn[@]}"; do
        run_once "$(release_suite "$tree")" "$(cases_of "$tree")" "$runs/$tree.e2e$round.tsv" EndToEndSuite
      done
    done
    # The sanitizer builds once a round each, after the Release runs.
    for tree in "${pair[@]}"; do
      run_once "$(sanitized_suite "$tree")" "$(cases_of "$tree")" "$runs/$tree.e2e$round.tsv" EndToEndSuiteSanitized
    done
    e2eDone=$round
  done
fi
loadEnd=$(load_average)

echo
echo "Benchmarks, $(date -u '+%Y-%m-%d %H:%M') UTC, $(nproc) cores, load average $loadStart at the start and $loadEnd at the end;"
e2eRoundsNote=""
((${e2eDone:-0} > 0)) &&
  e2eRoundsNote=" (end-to-end suite: $e2eDone, each $e2eRuns runs in Release and one under the sanitizers, the median of all runs)"
if ((benchmarks)); then
  echo "each cell: median ms of $roundsDone rounds$e2eRoundsNote, the trees run in turn,"
  echo "and spread = (slowest - fastest) / median;"
  echo "speed-up = that baseline / now; the programs with windows on Xvfb; large image $imageMb MB${minTime:+; at least $minTime s per benchmark a round}"
else
  echo "the end-to-end suite only: ${e2eDone:-0} rounds, each $e2eRuns runs in Release and one under the sanitizers,"
  echo "the median of all runs of each tree, spread = (slowest - fastest) / median, speed-up = baseline / now"
fi
labels=""
for tree in "${trees[@]}"; do labels+="$tree "; done
awk -F"\t" -v trees="$labels" -v e2eCases="$e2eCaseNote" -v blockBase="$blockLabel" -v speedBase="$speedLabel" \
  -v memoryBase="$memoryLabel" -v sleepBase="$sleepLabel" -v hugeMb="$hugeMb" -f "$root/bench/table.awk" "$runs"/*.tsv
