#!/usr/bin/env bash
# ctest's emulator: runs one Windows program under the harness's Wine prefix,
# with the Chinese code page the players have. Exit code is the program's.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
export WINEPREFIX=${VELTHARION_WINEPREFIX:-$root/build/wineprefix}
source "$here/wine-env.sh"
if ! bash "$here/prefix.sh"; then
  echo "[harness] wine-run.sh: the Wine prefix $WINEPREFIX is not ready" >&2
  exit 1
fi
exec wine "$@"
