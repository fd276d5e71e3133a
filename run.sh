#!/usr/bin/env bash
# Builds the release and starts a program on the simulated programmer:
# ./run.sh [OrbelinU|OrbelinP] [arguments...] (OrbelinU, the USB edition, when no program is named).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/configure.sh
build_programs build/release -DCMAKE_BUILD_TYPE=Release -DORBELIN_TESTS=OFF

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
