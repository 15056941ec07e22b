#!/usr/bin/env bash
# ctest's emulator: runs one Windows program under the harness's Wine prefix,
# with the Chinese code page the players have. Exit code is the program's.
#   wine-run.sh [--launcher-display] PROGRAM [ARGUMENTS]
# --launcher-display: on the display and Wine prefix the harness keeps for
# the launcher's end-to-end tests, when it keeps them.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ "${1:-}" = --launcher-display ]; then
  shift
  if [ -n "${VELTHARION_LAUNCHER_WINEPREFIX:-}" ]; then
    export VELTHARION_WINEPREFIX=$VELTHARION_LAUNCHER_WINEPREFIX DISPLAY=$VELTHARION_LAUNCHER_DISPLAY
  fi
fi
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
# The output goes through two FIFOs and a tee each rather than a plain pipe:
# a Wine process the program starts on first need (the display's desktop
# process) inherits the program's output and keeps it open long after the
# program ended, and a pipe would keep ctest waiting for it until the test's
# time-out. Once the program has ended, its tees get a moment to drain and
# are then ended.
out=$(mktemp /tmp/veltharion-wine-run.XXXXXX)
err=$(mktemp /tmp/veltharion-wine-run.XXXXXX)
fifos=$(mktemp -d /tmp/veltharion-wine-run.XXXXXX)
trap 'rm -rf "$out" "$err" "$fifos"' EXIT
mkfifo "$fifos/out" "$fifos/err"
for attempt in 1 2; do
  : >"$out"
  : >"$err"
  tee "$out" <"$fifos/out" &
  tee_out=$!
  tee "$err" <"$fifos/err" >&2 &
  tee_err=$!
  wine "$@" >"$fifos/out" 2>"$fifos/err"
  rc=$?
  for _ in $(seq 20); do
    kill -0 "$tee_out" 2>/dev/null || kill -0 "$tee_err" 2>/dev/null || break
    sleep 0.1
  done
  kill "$tee_out" "$tee_err" 2>/dev/null
  wait "$tee_out" "$tee_err" 2>/dev/null
  if [ $rc -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ $attempt -eq 2 ]; then
    exit $rc
  fi
  echo "[harness] wine-run.sh: $1 ended with status $rc before printing anything; starting it once more" >&2
done
