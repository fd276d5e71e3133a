#!/usr/bin/env bash
# Builds the release and starts a program on the simulated programmer:
# ./run.sh [OrbelinU|OrbelinP] [arguments...] (OrbelinU, the USB edition, when no program is named).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure-packages.sh
ensure_packages

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths relative to the checkout, so every clone and worktree shares one cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S . -B build/release -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DORBELIN_TESTS=OFF \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build build/release

name=OrbelinU
case "${1:-}" in
  OrbelinU | OrbelinP)
    name=$1
    shift
    ;;
esac
program=build/release/bin/$name
if [ ! -x "$program" ]; then
  echo "$name is not built yet."
  exit 0
fi
export ORBELIN_PROGRAMMER="${ORBELIN_PROGRAMMER:-sim}"
exec "$program" "$@"
