#!/usr/bin/env bash
# Sets up (tools/setup.sh) and builds both architectures into build/x86_64
# and build/i686.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && cd .. && pwd)
source "$root/tools/steps.sh"

run_step "build: set-up"
bash "$root/tools/setup.sh" "$root/build"
for arch in x86_64 i686; do
  run_step "build: $arch"
  echo "[build] $arch" >&2
  cmake -S "$root" -B "$root/build/$arch" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch-w64-mingw32.cmake" \
    -DVELTHARION_DEPS_FILE="$root/build/deps-$arch.cmake" "$@" >/dev/null
  cmake --build "$root/build/$arch" -j"$(nproc)"
done
