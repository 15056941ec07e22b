#!/usr/bin/env bash
# ctest's emulator: runs one Windows program under the harness's Wine prefix,
# with the Chinese code page the players have. Exit code is the program's.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
export WINEPREFIX=${VELTHARION_WINEPREFIX:-$root/build/wineprefix}
source "$here/wine-env.sh"
bash "$here/prefix.sh" || exit 1
exec wine "$@"
