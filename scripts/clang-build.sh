#!/usr/bin/env bash
# Builds the whole tree, tests included, with clang and warnings as errors in
# build/clang, then runs the tests there (extra arguments go to ctest, e.g.
# scripts/clang-build.sh -j4 -R layering). A second compiler finds what one
# of them lets through.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configure.sh
ORBELIN_PACKAGES+=(clang)
build_tree build/clang -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++

export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
cd build/clang
ctest --output-on-failure "$@"
