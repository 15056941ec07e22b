#!/usr/bin/env bash
# Sets up (tools/setup.sh) and builds both architectures into build/x86_64
# and build/i686.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && cd .. && pwd)
source "$root/tools/steps.sh"

run_step "build: set-up"
bash "$root/tools/setup.sh" "$root/build"

# Compiled objects are kept beside the dependency cache, keyed by what goes
# into them with paths taken relative to the checkout, so a fresh clone
# compiles only what changed.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR="${VELTHARION_CACHE:-/var/cache/veltharion}/ccache"
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-6G}
  # The precompiled headers (cmake/Precompiled.cmake) are cached only with
  # this sloppiness; they hold no time macros, and -include puts them before
  # any #define of a source file.
  export CCACHE_SLOPPINESS=pch_defines,time_macros
  # Every compile reads a precompiled header of over 100 MB; ccache hashes it
  # once per build with this, instead of once per compile (20 s against 1.5 s
  # for the 43 cached objects of one library).
  export CCACHE_INODECACHE=true
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
for arch in x86_64 i686; do
  run_step "build: $arch"
  echo "[build] $arch" >&2
  cmake -S "$root" -B "$root/build/$arch" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch-w64-mingw32.cmake" \
    -DVELTHARION_DEPS_FILE="$root/build/deps-$arch.cmake" "${launcher[@]}" "$@" >/dev/null
  cmake --build "$root/build/$arch" -j"$(nproc)"
done
