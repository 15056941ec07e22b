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

# On a loaded machine Wine now and then ends a program before any of its own
# code runs: a failing status within a fraction of a second and not one byte
# of output, where every test program prints its first line at once. Such a
# start is made once more, and said so; a program that printed anything keeps
# its result. The output goes on as it comes, so a program killed at its
# time-out still shows how far it got; a copy tells the two starts apart.
out=$(mktemp /tmp/veltharion-wine-run.XXXXXX)
err=$(mktemp /tmp/veltharion-wine-run.XXXXXX)
trap 'rm -f "$out" "$err"' EXIT
set -o pipefail
for attempt in 1 2; do
  : >"$out"
  : >"$err"
  # stdout through one tee, stderr through another that writes to our
  # stderr; the status is the program's (pipefail, tee itself succeeds).
  { wine "$@" 2>&1 1>&3 3>&- | tee "$err" >&2; } 3>&1 | tee "$out"
  rc=$?
  if [ $rc -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ $attempt -eq 2 ]; then
    exit $rc
  fi
  echo "[harness] wine-run.sh: $1 ended with status $rc before printing anything; starting it once more" >&2
done
