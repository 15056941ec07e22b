#!/usr/bin/env bash
# Full install benchmark (not a test): the launcher (x86_64 build, under
# Wine) installs a 1 GiB demo game package that nginx serves over HTTPS on
# loopback, while the stand-in publisher answers its version check with the
# package's address and MD5. The wall time of each phase (download, verify,
# extract) is taken from the launcher's log timestamps and printed beside the
# same three steps done by curl.exe, md5tool.exe and 7z.exe under Wine and by
# curl, md5sum and 7zz natively, with ratios, all from one run:
#   tools/bench/install-bench.sh [BUILD_DIR]
# BUILD_DIR defaults to build/x86_64 (configured by tools/test.sh);
# VELTHARION_BENCH_MIB changes the package size (default 1024). The package
# is made once, reproducibly, into build/bench/data (VELTHARION_BENCH_DIR
# moves it). Runs on a Wine prefix, wineserver, Xvfb display, stand-in and
# nginx of its own, all stopped by process id at the end.
set -euo pipefail
# A failing step inside $(...) ends the run too.
shopt -s inherit_errexit
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$(cd "${1:-$root/build/x86_64}" && pwd)
mib=${VELTHARION_BENCH_MIB:-1024}
bench_dir=${VELTHARION_BENCH_DIR:-$root/build/bench}
version=1.0.1
package_name=game_$version.7z
# The launcher's log lines that open and close the phases.
line_download="开启下载游戏线程"
line_verify="所有文件下载完毕，开始比较文件MD5"
line_extract="所有文件MD5获取完成，开始解压"
line_done="全部解压完成"

install_if_missing nginx nginx-light
install_if_missing curl curl
install_if_missing 7zz 7zip
install_if_missing Xvfb xvfb
if [ ! -f "$build/build.ninja" ] || [ ! -f "$build/bin/7z.dll" ]; then
  say "configure the x86_64 build first: bash tools/test.sh"
  exit 1
fi
say "building the launcher and the driver"
cmake --build "$build" --target VeltharionLauncher launcher_driver >/dev/null
mkdir -p "$bench_dir/data"
build_7z_console "$bench_dir"
have_curl_exe=0
if build_curl_exe; then have_curl_exe=1; else say "curl.exe did not build; its steps are left out"; fi
have_md5_exe=0
if build_md5_exe; then have_md5_exe=1; else say "md5tool.exe did not build; its step is left out"; fi

# The package: random bytes from a fixed seed and fixed times, so every run
# makes the same archive; random data keeps it about as large as its content.
package=$bench_dir/data/install-game-${mib}mib.7z
if [ ! -f "$package" ]; then
  say "making the ${mib} MiB game package (once)"
  src=$bench_dir/data/install-game-src
  rm -rf "$src" && mkdir -p "$src/Data"
  python3 - "$src/Data/game.pak" "$mib" <<'PY'
import random, sys
rng = random.Random(24)
with open(sys.argv[1], "wb") as out:
    for _ in range(int(sys.argv[2])):
        out.write(rng.randbytes(1 << 20))
PY
  printf 'Veltharion demo package\r\n' >"$src/Veltharion.exe"
  find "$src" -exec touch -d '2026-01-01 00:00:00' {} +
  (cd "$src" && TZ=UTC 7zz a -bso0 -bsp0 -mx=1 -mmt=4 "$package.tmp" -- Data Veltharion.exe) && mv "$package.tmp" "$package"
  rm -rf "$src"
fi
package_md5=$(md5sum "$package" | cut -d' ' -f1)
package_size=$(size_of "$package")
unpacked_size=$(7zz l -slt "$package" | sed -n 's/^Size = //p' | awk '{ s += $1 } END { print s }')

make_workspace veltharion-install-bench
mkdir -p "$work/www" "$work/temp"
# nginx serves the cached package (linked when it can be); its workers
# drop root and must read it.
chmod 644 "$package"
ln "$package" "$work/www/$package_name" 2>/dev/null || cp "$package" "$work/www/$package_name"
port=$(free_port)
write_nginx_conf "$port" 64
url=https://127.0.0.1:$port/$package_name
start_nginx -r 0-0 "$url"
say "nginx (pid $nginx_pid) serves $url"

# Everything else this script starts, stopped by process id in reverse.
pids=()
stop_all() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  remove_workspace
}
at_exit stop_all

wait_for_file() {
  for _ in $(seq 300); do [ -s "$1" ] && return 0; sleep 0.1; done
  say "$2 did not start"
  return 1
}

# The stand-in publisher: one instance whose web API answers the version
# check with the package on nginx; its collector takes the telemetry.
python3 "$root/tools/standin/standin.py" supervise --cert "$ca/server.pem" --key "$ca/server.key" \
  --port-file "$work/standin.port" 2>"$work/standin.log" &
pids+=($!)
wait_for_file "$work/standin.port" "the stand-in publisher"
control=127.0.0.1:$(head -n1 "$work/standin.port")
instance=$(curl -sf -X POST -d '{}' "http://$control/instances")
instance_id=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["id"])' "$instance")
standin_port() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$instance" "$1"; }
answer=$(python3 - "$version" "$package_md5" "$package_size" "$unpacked_size" "$url" <<'PY'
import json, sys
version, md5, size, unpacked, url = sys.argv[1:]
package = {"game_exe": "Veltharion.exe", "package_md5": md5, "package_size": size,
           "package_uncompress_size": unpacked, "package_url": url, "package_url_backup": url}
data = {"game_id": "47203", "game_version": version, "game_name": "Veltharion", "game_package": package,
        "launcher_info": {"launcher_version": "3.0.16.0"}}
body = json.dumps({"code": 0, "message": "success", "data": data})
print(json.dumps({"role": "api", "method": "POST", "path": "/api/pcg/config/pkgVerCheck/v2", "status": 200,
                  "body": body, "headers": [["Content-Type", "application/json"]]}))
PY
)
curl -sf -X POST -d "$answer" "http://$control/instances/$instance_id/responses" >/dev/null
VELTHARION_API_HOST=127.0.0.1:$(standin_port api)
VELTHARION_CDN_HOST=127.0.0.1:$port
VELTHARION_COLLECTOR_HOST=127.0.0.1:$(standin_port collector)
VELTHARION_COLLECTOR_BACKUP_HOST=127.0.0.1:$(standin_port collector_backup)
export VELTHARION_API_HOST VELTHARION_CDN_HOST VELTHARION_COLLECTOR_HOST VELTHARION_COLLECTOR_BACKUP_HOST

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for_file "$work/display" "Xvfb"
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY

use_bench_prefix
export BENCH_WINEPREFIX=$bench_prefix
source "$root/tools/harness/wine-env.sh"
start_wineserver
wine wineboot >/dev/null 2>&1 </dev/null

# The launcher in a folder of its own; the player's state of the prefix is
# reset and the install folder preset, so the start-up plan offers the
# download at once.
app=$work/launcher
install=$work/install
mkdir -p "$app" "$install"
cp "$build/bin/VeltharionLauncher.exe" "$build/bin/7z.dll" "$build/bin/standin-ca.pem" "$app/"
documents=$WINEPREFIX/drive_c/users/$(id -un)/Documents
rm -rf "$documents/QMTR"
mkdir -p "$documents/QMTR"
printf '[GAME]\r\ngamesavepath=%s\\\r\n' "$(winpath "$install")" >"$documents/QMTR/default.conf"
driver() { wine "$build/bin/launcher_driver.exe" "$@" 2>>"$work/driver.err" | tr -d '\r'; }

say "launcher under Wine: start, get game, wait for the install"
wine "$app/VeltharionLauncher.exe" >/dev/null 2>"$work/launcher.err" &
launcher_pid=$!
pids+=("$launcher_pid")
visible() { # control name: true once the main window shows it
  driver query CGameLauncherWnd | python3 -c '
import json, sys
name = sys.argv[1]
state = json.load(sys.stdin)
sys.exit(0 if any(c["name"] == name and c["effectiveVisible"] for c in state["controls"]) else 1)' "$1" 2>/dev/null
}
ready=0
for _ in $(seq 600); do
  if visible btn_download; then ready=1; break; fi
  kill -0 "$launcher_pid" 2>/dev/null || break
  sleep 0.1
done
[ "$ready" = 1 ] || { say "the launcher did not offer the download"; exit 1; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
driver click CGameLauncherWnd btn_download >/dev/null

log_text() { cat "$app"/LauncherLog/*.log 2>/dev/null | iconv -f GBK -t UTF-8 -c; }
wait_for_line() { # text seconds
  local limit=$(($(date +%s) + $2))
  while [ "$(date +%s)" -lt "$limit" ]; do
    log_text | grep -qF "$1" && return 0
    kill -0 "$launcher_pid" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}
launcher_phases=(- - -)
if ! wait_for_line "$line_download" 60; then
  say "the launcher started no download after the click: its column stays empty"
elif ! wait_for_line "$line_done" 1800; then
  log_text >"$work/launcher.log"
  say "the launcher did not finish the install; its log ends:"
  tail -n 20 "$work/launcher.log" >&2
  exit 1
else
  log_text >"$work/launcher.log"
  # Kept for reading where a phase's time went.
  cp "$work/launcher.log" "$bench_dir/install-launcher.log"
  say "the launcher's log is in $bench_dir/install-launcher.log"
  # Seconds since midnight of the first log line holding the text.
  # The log pads the milliseconds with blanks ("09:43:49. 67"), so the time
  # is cut by position and the blanks read as zeros.
  stamp() {
    grep -m1 -F "$1" "$work/launcher.log" | cut -d' ' -f2- | cut -c1-12 | tr ' ' 0 |
      awk -F: '{ printf "%.3f", $1 * 3600 + $2 * 60 + $3 }'
  }
  t_download=$(stamp "$line_download")
  t_verify=$(stamp "$line_verify")
  t_extract=$(stamp "$line_extract")
  t_done=$(stamp "$line_done")
  for t in t_download t_verify t_extract t_done; do
    [ -n "${!t}" ] || { say "no log line for ${t#t_}"; exit 1; }
  done
  launcher_phases=("$(elapsed "$t_download" "$t_verify" 2)" "$(elapsed "$t_verify" "$t_extract" 2)"
    "$(elapsed "$t_extract" "$t_done" 2)")
fi
driver post CGameLauncherWnd 16 0 0 >/dev/null || true
for _ in $(seq 100); do kill -0 "$launcher_pid" 2>/dev/null || break; sleep 0.1; done

# The reference tree, and what the launcher installed is the same (beside
# it, the launcher's own version file).
7zz x -y -bso0 -bsp0 "-o$work/reference" "$package" >/dev/null
if [ "${launcher_phases[0]}" != - ]; then
  differences=$(LC_ALL=C diff -rq "$work/reference" "$install" | grep -v "^Only in $install" || true)
  [ -z "$differences" ] || { say "the launcher's installed files differ from the package:"; echo "$differences" >&2; exit 1; }
fi
rm -rf "$install"

# The same three steps, one tool each; prints the step's wall seconds.
step() { # command...
  local start end
  sync
  start=$(now)
  "$@" >/dev/null 2>>"$work/steps.err" || { say "$1 failed: $(tail -n 3 "$work/steps.err")"; exit 1; }
  end=$(now)
  elapsed "$start" "$end" 2
}
peer_run() { # label download-command verify-command extract-command; the package goes to $work/peer.7z
  local down verify extract
  rm -rf "$work/peer.7z" "$work/out" && mkdir -p "$work/out"
  down=$(step "${@:2:1}")
  [ "$(size_of "$work/peer.7z")" = "$package_size" ] || { say "$1: the download is incomplete"; exit 1; }
  verify=$(step "${@:3:1}")
  extract=$(step "${@:4:1}")
  diff -rq "$work/reference" "$work/out" >/dev/null || { say "$1: the extracted files differ"; exit 1; }
  rm -rf "$work/peer.7z" "$work/out"
  echo "$down $verify $extract"
}
wine_download() { bash "$wine_run" "$curl_exe" -sS --cacert "$(winpath "$ca/ca.pem")" -o "$(winpath "$work/peer.7z")" "$url"; }
wine_verify() { bash "$wine_run" "$md5_exe" "$(winpath "$work/peer.7z")" | grep -q "^$package_md5"; }
wine_extract() { bash "$wine_run" "$console_exe" x -y -bso0 -bsp0 "-o$(winpath "$work/out")" "$(winpath "$work/peer.7z")"; }
native_download() { curl -sS --cacert "$ca/ca.pem" -o "$work/peer.7z" "$url"; }
native_verify() { md5sum "$work/peer.7z" | grep -q "^$package_md5"; }
native_extract() { 7zz x -y -bso0 -bsp0 "-o$work/out" "$work/peer.7z"; }

wine_phases=(- - -)
if [ "$have_curl_exe" = 1 ] && [ "$have_md5_exe" = 1 ]; then
  say "curl.exe, md5tool.exe and 7z.exe under Wine"
  read -r -a wine_phases <<<"$(peer_run "Wine tools" wine_download wine_verify wine_extract)"
fi
say "curl, md5sum and 7zz natively"
read -r -a native_phases <<<"$(peer_run "native tools" native_download native_verify native_extract)"

sum() { awk '{ s = 0; for (i = 1; i <= NF; i++) { if ($i == "-") { print "-"; exit } s += $i } printf "%.2f\n", s }' <<<"$*"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2fx\n", a / b }'; }
row() { # phase launcher wine native
  printf '%-10s %14s %22s %22s %14s %14s\n' "$1" "$2 s" "$3 s" "$4 s" "$(ratio "$2" "$3")" "$(ratio "$2" "$4")"
}

echo
echo "Full install of a $((package_size / 1048576)) MiB package ($((unpacked_size / 1048576)) MiB unpacked) over HTTPS from nginx $(nginx -v 2>&1 | cut -d/ -f2) on 127.0.0.1"
echo "($(uname -m), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores; one run)"
echo "load average (1, 5, 15 min) at the click: $load_before, at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %14s %22s %22s %14s %14s\n' "phase" "launcher/Wine" "curl.exe,md5tool,7z.exe" "curl,md5sum,7zz" "vs Wine tools" "vs native"
printf '%-10s %14s %22s %22s %14s %14s\n' "" "" "(Wine)" "(native)" "" ""
names=(download verify extract)
for i in 0 1 2; do
  row "${names[$i]}" "${launcher_phases[$i]}" "${wine_phases[$i]}" "${native_phases[$i]}"
done
row total "$(sum "${launcher_phases[@]}")" "$(sum "${wine_phases[@]}")" "$(sum "${native_phases[@]}")"
echo "(launcher: from its log, \"$line_download\" to \"$line_done\"; ratios are launcher time / peer time; Wine tool steps include starting the program under a running wineserver)"
