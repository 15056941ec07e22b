#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds everything, starts the
# stand-in publisher serving the demo game on loopback and starts the
# launcher against it under Wine: on the X display in DISPLAY when it is set,
# otherwise on an Xvfb display of its own, where it also installs the demo
# game through the window. Either way it saves screenshots of the launcher's
# window and says where. Everything it started is stopped by process id when
# it ends.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash tools/build.sh

ca_dir=$(sed -n 's/^set(VELTHARION_CA_DIR "\(.*\)")$/\1/p' "$root/build/deps-x86_64.cmake")
bin="$root/build/x86_64/bin"
demo="$root/build/demo"
rm -rf "$demo" && mkdir -p "$demo"
python3 tools/standin/democontent.py --game-exe "$bin/demogame.exe" --out "$demo/content"

pids=()
cleanup() {
  local rc=$?
  # The prefix is the demo's own, so this ends only the demo's Wine processes.
  [ -n "${WINEPREFIX:-}" ] && [ -n "${wineserver_pid:-}" ] && wineserver -k 2>/dev/null
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for_file() {
  for _ in $(seq 300); do [ -s "$1" ] && return 0; sleep 0.1; done
  echo "[demo] $2 did not start" >&2
  return 1
}

python3 tools/standin/standin.py serve --content "$demo/content" \
  --cert "$ca_dir/server.pem" --key "$ca_dir/server.key" --port-file "$demo/ports.json" &
pids+=($!)
wait_for_file "$demo/ports.json" "the stand-in publisher"
port() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$demo/ports.json" "$1"; }

# A Wine prefix of the demo's own, made like the test harness's (Chinese code
# page, the skin's faces mapped to the CJK font) and kept between demos.
export VELTHARION_WINEPREFIX="$root/build/demo-wineprefix"
bash tools/harness/prefix.sh
export WINEPREFIX=$VELTHARION_WINEPREFIX
source tools/harness/wine-env.sh

if [ -n "${DISPLAY:-}" ]; then
  own_display=0
  echo "[demo] using your X display $DISPLAY"
else
  own_display=1
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$demo/display" 2>"$demo/xvfb.log" &
  pids+=($!)
  wait_for_file "$demo/display" "Xvfb"
  export DISPLAY=":$(head -n1 "$demo/display")"
  echo "[demo] no DISPLAY: the launcher runs on an Xvfb display of its own ($DISPLAY)"
fi

wineserver -f -p &
wineserver_pid=$!
pids+=($wineserver_pid)
wine wineboot >/dev/null 2>&1 </dev/null

# The launcher runs from a folder of its own, as a player's install would.
app="$demo/launcher"
mkdir -p "$app"
cp "$bin/VeltharionLauncher.exe" "$bin/7z.dll" "$bin/standin-ca.pem" "$app/"
# The VC++ runtime "installer" the launcher offers before a game: the demo
# game under that name only records that it was started.
mkdir -p "$app/VC_redist"
cp "$bin/demogame.exe" "$app/VC_redist/VC_redist.x64.exe"
export VELTHARION_API_HOST="127.0.0.1:$(port api)"
export VELTHARION_CDN_HOST="127.0.0.1:$(port cdn)"
export VELTHARION_COLLECTOR_HOST="127.0.0.1:$(port collector)"
export VELTHARION_COLLECTOR_BACKUP_HOST="127.0.0.1:$(port collector_backup)"
(cd "$app" && exec wine ./VeltharionLauncher.exe) >"$demo/launcher.out" 2>&1 &
launcher=$!
pids+=($launcher)

shots="$demo/screenshots"
mkdir -p "$shots"
export VELTHARION_SCREENSHOTS="Z:${shots//\//\\}"
driver() { wine "$bin/launcher_driver.exe" "$@" 2>>"$demo/driver.err"; }
screenshot() {
  if ! driver screenshot CGameLauncherWnd "$1" 120 >>"$demo/driver.out"; then
    echo "[demo] the launcher's window did not show: $(cat "$demo/driver.err")" >&2
    echo "[demo] its log: $app/LauncherLog/" >&2
    exit 1
  fi
  ls -1t "$shots"/*.png | head -n1
}
# Waits until the named control is visible (and enabled, when asked).
wait_control() {
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    if driver query CGameLauncherWnd | python3 -c '
import json, sys
name, enabled = sys.argv[1], sys.argv[2] == "enabled"
for c in json.load(sys.stdin).get("controls", []):
    if c.get("name") == name and c.get("effectiveVisible") and (c.get("enabled") or not enabled):
        sys.exit(0)
sys.exit(1)' "$1" "${3:-}"; then
      return 0
    fi
    sleep 0.5
  done
  echo "[demo] $1 did not show within $2 s; the launcher's log: $app/LauncherLog/" >&2
  return 1
}

# The check against the stand-in ends with the get-game button.
wait_control btn_download 120
shot_checked=$(screenshot demo-get-game)
shot_installed=""
if [ "$own_display" = 1 ]; then
  # Nobody to press the button: the demo installs the game itself.
  driver click CGameLauncherWnd btn_download >/dev/null
  wait_control btn_startgame 300 enabled
  shot_installed=$(screenshot demo-installed)
fi

cat <<MSG

Running: the stand-in publisher on 127.0.0.1 (HTTPS, CA $ca_dir/ca.pem):
  $(cat "$demo/ports.json")
  web API answers the version check, the launcher information and the action
  report for the demo game (latest 1.0.1, "_sdk_diff" patch from 1.0.0);
  content network serves $demo/content
The launcher ($app) on display $DISPLAY, its log in $app/LauncherLog/.
It checks its version and the game's, then offers to get the game: the button
downloads the demo package into "$app/QMTR Game", verifies it, extracts it and
shows the start button.
Screenshot after the check: $shot_checked
MSG
[ -n "$shot_installed" ] && echo "Screenshot after the installation: $shot_installed"

if [ "$own_display" = 1 ]; then
  echo "No display to show it on: stopping now."
  exit 0
fi
echo "Close the launcher's window or press Ctrl-C to stop everything."
wait "$launcher" || true
