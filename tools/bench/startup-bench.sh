#!/usr/bin/env bash
# Start-up of the launcher (the x86_64 build under Wine) against the stand-in
# publisher: for each of RUNS starts (default 5), the time from the process's
# creation to the first paint of its main window and its private memory after
# IDLE seconds (default 10) of idling; prints the five values and the medians:
#   tools/bench/startup-bench.sh [BUILD_DIR] [RUNS] [IDLE]
# Runs on a Wine prefix, wineserver, Xvfb display and stand-in of its own,
# all stopped by process id at the end. The wineserver stays up across the
# starts, as it does on a player's machine once anything ran.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$(cd "${1:-$root/build/x86_64}" && pwd)
runs=${2:-5}
idle=${3:-10}

install_if_missing Xvfb xvfb
say "building the launcher and the driver"
cmake --build "$build" --target VeltharionLauncher launcher_driver demogame >/dev/null

work=$(mktemp -d /tmp/startup-bench.XXXXXX)
pids=()
cleanup() {
  [ -n "${wineserver_pid:-}" ] && wineserver -k 2>/dev/null
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for_file() {
  for _ in $(seq 300); do [ -s "$1" ] && return 0; sleep 0.1; done
  say "$2 did not start"
  return 1
}

ca_dir=$(sed -n 's/^set(VELTHARION_CA_DIR "\(.*\)")$/\1/p' \
  "$(sed -n 's/^VELTHARION_DEPS_FILE:FILEPATH=//p' "$build/CMakeCache.txt")")
python3 "$root/tools/standin/democontent.py" --game-exe "$build/bin/demogame.exe" --out "$work/content" >/dev/null
python3 "$root/tools/standin/standin.py" serve --content "$work/content" \
  --cert "$ca_dir/server.pem" --key "$ca_dir/server.key" --port-file "$work/ports.json" 2>"$work/standin.log" &
pids+=($!)
wait_for_file "$work/ports.json" "the stand-in publisher"
port() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/ports.json" "$1"; }
export VELTHARION_API_HOST="127.0.0.1:$(port api)"
export VELTHARION_CDN_HOST="127.0.0.1:$(port cdn)"
export VELTHARION_COLLECTOR_HOST="127.0.0.1:$(port collector)"
export VELTHARION_COLLECTOR_BACKUP_HOST="127.0.0.1:$(port collector_backup)"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for_file "$work/display" "Xvfb"
export DISPLAY=":$(head -n1 "$work/display")"

export VELTHARION_WINEPREFIX="$root/build/bench-wineprefix"
bash "$root/tools/harness/prefix.sh"
export WINEPREFIX=$VELTHARION_WINEPREFIX
source "$root/tools/harness/wine-env.sh"
wineserver -f -p &
wineserver_pid=$!
pids+=($wineserver_pid)
wine wineboot >/dev/null 2>&1 </dev/null

app="$work/launcher"
mkdir -p "$app"
cp "$build/bin/VeltharionLauncher.exe" "$build/bin/7z.dll" "$build/bin/standin-ca.pem" "$app/"
exe="Z:${app//\//\\}\\VeltharionLauncher.exe"

startups=()
memories=()
for n in $(seq "$runs"); do
  say "start $n of $runs (then $idle s idle)"
  # The launcher's own log lines also go to standard error: kept aside.
  if ! line=$(wine "$build/bin/launcher_driver.exe" startup "$exe" "$idle" 2>"$work/start-$n.err" | tr -d '\r') ||
    [ -z "$line" ]; then
    grep '^launcher_driver:' "$work/start-$n.err" >&2 || true
    rm -rf "$build/startup-bench-log" && cp -r "$app/LauncherLog" "$build/startup-bench-log" 2>/dev/null || true
    say "start $n failed; the launcher's log is in $build/startup-bench-log"
    exit 1
  fi
  startups+=("$(python3 -c 'import json,sys; print("%.1f" % json.loads(sys.argv[1])["startup_ms"])' "$line")")
  memories+=("$(python3 -c 'import json,sys; print("%.1f" % (json.loads(sys.argv[1])["private_bytes"] / 1048576))' "$line")")
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '\nLauncher start-up under Wine (%s, %s), %d starts, persistent wineserver\n' "$(uname -m)" \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')" "$runs"
printf '%-52s %10s   %s\n' "" "median" "each start"
printf '%-52s %10s   %s\n' "process creation to the main window's first paint, ms" "$(median "${startups[@]}")" "${startups[*]}"
printf '%-52s %10s   %s\n' "private memory after ${idle} s idle, MiB" "$(median "${memories[@]}")" "${memories[*]}"
