#!/usr/bin/env bash
# Builds the whole tree, tests included, with clang and warnings as errors in
# build/clang, then runs the tests there (extra arguments go to ctest, e.g.
# scripts/clang-build.sh -j4 -R layering). A second compiler finds what one
# of them lets through.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ORBELIN_PACKAGES+=(clang)
ensure_packages

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S . -B build/clang -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build build/clang

export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
cd build/clang
ctest --output-on-failure "$@"
