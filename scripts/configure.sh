# Sourced by run.sh, test.sh, scripts/clang-build.sh and tests/fuzz/run.sh,
# from the checkout's root.
source scripts/ensure-packages.sh

# configure_build DIR [CMAKE OPTION...]: a Ninja build in DIR, every compile
# going through the compiler cache.
configure_build() {
  local dir="$1"
  shift
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  # Paths relative to the checkout, so every clone and worktree shares one cache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
}

# build_tree DIR [CMAKE OPTION...]: the packages the build needs (installed
# when missing), then the whole tree configured and built in DIR.
# ORBELIN_JOBS limits the compilers that run at once (every core by default).
build_tree() {
  ensure_packages
  configure_build "$@"
  cmake --build "$1" ${ORBELIN_JOBS:+--parallel "$ORBELIN_JOBS"}
}

# build_programs DIR [CMAKE OPTION...]: as build_tree, but only what the
# programs need to run: both editions, the plug-ins and the sample world.
build_programs() {
  ensure_packages
  configure_build "$@"
  cmake --build "$1" ${ORBELIN_JOBS:+--parallel "$ORBELIN_JOBS"} --target OrbelinU OrbelinP
}
