#!/usr/bin/env bash
# Start-up, memory and idle of the launcher (the x86_64 build under Wine)
# against the stand-in publisher, beside a bare 1280x730 window of our own
# (tools/bench/BareWindow.cpp) that paints once:
#   tools/bench/startup-bench.sh [BUILD_DIR] [RUNS] [IDLE]
# RUNS starts of each (default 5), bare window and launcher interleaved,
# since under load one start varies more than the two differ. For each: the
# time from process creation to the end of the main window's first paint
# (WM_PAINT done, its pixels drawn), timed by launcher_driver the same way
# for both, and the private memory after IDLE seconds (default 10) idle.
# Both sets of starts run twice: with Wine's desktop process kept up by a
# program that stays on it (as Windows's shell keeps the desktop), and with
# each program starting the desktop itself (Wine ends it a second after the
# last program on it ended; a start then waits 250 to 350 ms for a new one).
# Then one more launcher start, left to idle:
# where its memory is (memory_map.exe for Windows's view, smaps for the
# Linux process's), and its CPU time and wake-ups over 5 s of idle after the
# check and again while hidden in the tray (close button with close_type 1).
# Runs on a Wine prefix, wineserver, Xvfb display and stand-in of its own,
# all ended on exit. The wineserver stays up across the starts, as it does
# on a player's machine once anything ran.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$(cd "${1:-$root/build/x86_64}" && pwd)
runs=${2:-5}
idle=${3:-10}
sample=5

install_if_missing Xvfb xvfb
say "building the launcher, the driver, the bare window and memory_map"
cmake --build "$build" --target VeltharionLauncher launcher_driver demogame bare_window memory_map >/dev/null

work=$(mktemp -d /tmp/startup-bench.XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
at_exit cleanup

wait_for_file() {
  for _ in $(seq 300); do [ -s "$1" ] && return 0; sleep 0.1; done
  say "$2 did not start"
  return 1
}

ca_dir=$(deps_value VELTHARION_CA_DIR)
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

use_bench_prefix
source "$root/tools/harness/wine-env.sh"
start_wineserver
wine wineboot >/dev/null 2>&1 </dev/null

app="$work/launcher"
mkdir -p "$app" "$work/bare"
cp "$build/bin/VeltharionLauncher.exe" "$build/bin/7z.dll" "$build/bin/standin-ca.pem" "$app/"
cp "$build/bin/bare_window.exe" "$work/bare/"
launcher_exe=$(winpath "$app/VeltharionLauncher.exe")
bare_exe=$(winpath "$work/bare/bare_window.exe")
driver() { wine "$build/bin/launcher_driver.exe" "$@" 2>>"$work/driver.err" | tr -d '\r'; }

# Wine runs a program in a Linux process whose command line is the
# program's path; the environment tells the prefix.
wine_process() { # executable name
  local pid
  for pid in $(wine_processes "$bench_prefix"); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | grep -q "$1\$" && { echo "$pid"; return 0; }
  done
  return 0
}
wait_for_desktop_end() {
  for _ in $(seq 100); do
    [ -z "$(wine_process explorer.exe)" ] && return 0
    sleep 0.1
  done
  say "Wine's desktop process did not end"
  return 1
}

declare -A startup memory
start_once() { # mode label exe class n
  local line
  # The launcher's own log lines also go to standard error: kept aside.
  if ! line=$(wine "$build/bin/launcher_driver.exe" startup "$3" "$idle" "$4" 2>"$work/start-$1-$2-$5.err" |
    tr -d '\r') || [ -z "$line" ]; then
    grep '^launcher_driver:' "$work/start-$1-$2-$5.err" >&2 || true
    rm -rf "$build/startup-bench-log" && cp -r "$app/LauncherLog" "$build/startup-bench-log" 2>/dev/null || true
    say "$2 start $5 ($1) failed; the launcher's log is in $build/startup-bench-log"
    exit 1
  fi
  startup[$1 $2]+="$(python3 -c 'import json,sys; print("%.1f" % json.loads(sys.argv[1])["startup_ms"])' "$line") "
  memory[$1 $2]+="$(python3 -c 'import json,sys; print("%.1f" % (json.loads(sys.argv[1])["private_bytes"] / 1048576))' "$line") "
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
(exec wine "$build/bin/launcher_driver.exe" hold-desktop 3600 >"$work/held" 2>>"$work/driver.err") &
holder=$!
pids+=("$holder")
wait_for_file "$work/held" "the program holding Wine's desktop"
for n in $(seq "$runs"); do
  say "start $n of $runs, desktop up: bare window, then launcher (each then $idle s idle)"
  start_once up bare "$bare_exe" VeltharionBareWindow "$n"
  start_once up launcher "$launcher_exe" CGameLauncherWnd "$n"
done
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
for n in $(seq "$runs"); do
  say "start $n of $runs, desktop started by the program: bare window, then launcher (each then $idle s idle)"
  wait_for_desktop_end
  start_once cold bare "$bare_exe" VeltharionBareWindow "$n"
  wait_for_desktop_end
  start_once cold launcher "$launcher_exe" CGameLauncherWnd "$n"
done

# One more launcher, left running. close_type 1 makes its close button hide
# it to the tray, as during a game.
documents=$WINEPREFIX/drive_c/users/$(id -un)/Documents
rm -rf "$documents/QMTR" && mkdir -p "$documents/QMTR"
printf '[SETTING]\r\nclose_type=1\r\n' >"$documents/QMTR/default.conf"
say "launcher left to idle: after the check, then in the tray"
(cd "$app" && exec wine VeltharionLauncher.exe) >/dev/null 2>"$work/idle-launcher.err" &
pids+=($!)
launcher_pid=
for _ in $(seq 300); do
  launcher_pid=$(wine_process VeltharionLauncher.exe)
  [ -n "$launcher_pid" ] && break
  sleep 0.1
done
[ -n "$launcher_pid" ] || { say "the idle launcher's process was not found"; exit 1; }
driver wait-window CGameLauncherWnd 120 >/dev/null || { say "the idle launcher's window did not appear"; exit 1; }
# After the check: one of the action buttons is shown.
checked=0
for _ in $(seq 120); do
  if driver query CGameLauncherWnd | python3 -c '
import json, sys
state = json.load(sys.stdin)
sys.exit(0 if any(c["name"].startswith("btn_") and c["effectiveVisible"] for c in state["controls"]) else 1)'; then
    checked=1
    break
  fi
  sleep 0.5
done
[ "$checked" = 1 ] || { say "the idle launcher never finished its check"; exit 1; }
sleep "$idle"

memory_report=$(wine "$build/bin/memory_map.exe" VeltharionLauncher.exe 12 2>>"$work/driver.err" | tr -d '\r' ||
  echo "memory_map failed: $(tail -n1 "$work/driver.err")")
# The Linux process's view: what is resident and private by what backs it.
# Fonts are mapped by FreeType on the Unix side, outside Windows's view.
smaps_report=$(python3 - "$launcher_pid" <<'PY'
import collections, re, sys
kinds = collections.defaultdict(lambda: [0, 0])
files = collections.Counter()
name = "anonymous"
for line in open(f"/proc/{sys.argv[1]}/smaps"):
    head = line.split()
    if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
        path = head[5] if len(head) > 5 else ""
        low = path.lower()
        if low.endswith((".ttf", ".ttc", ".otf", ".pcf", ".pcf.gz")):
            name = "fonts"
        elif low.endswith((".exe", ".dll")) or ".dll" in low:
            name = "Windows images (exe, DLLs)"
        elif ".so" in low:
            name = "Unix libraries"
        elif path == "[heap]":
            name = "Unix heap"
        elif path.startswith("[") or not path:
            name = "anonymous (Windows heaps, images, stacks)"
        else:
            name = "other files"
        current = path
    elif head[0] == "Rss:":
        kinds[name][0] += int(head[1])
        if current and not current.startswith("["):
            files[current] += int(head[1])
    elif head[0] in ("Private_Clean:", "Private_Dirty:"):
        kinds[name][1] += int(head[1])
print(f"  {'':44} {'resident':>10} {'private':>10}")
for kind, (rss, private) in sorted(kinds.items(), key=lambda k: -k[1][1]):
    print(f"  {kind:44} {rss:7d} KiB {private:6d} KiB")
print("  largest resident files:")
for path, rss in files.most_common(6):
    print(f"    {rss:7d} KiB  {path}")
PY
)

# CPU ticks (user + system) and context switches of the process's threads,
# and the prefix's wineserver's ticks, over the sample; a wake-up is one
# context switch of a thread (voluntary or not).
idle_sample() { # label
  python3 - "$launcher_pid" "$wineserver_pid" "$sample" "$1" <<'PY'
import glob, os, sys, time
pid, server, seconds, label = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
def ticks(stat):
    fields = open(stat).read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])
def read():
    cpu = switches = threads = 0
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            cpu += ticks(f"{task}/stat")
            for line in open(f"{task}/status"):
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    switches += int(line.split()[1])
            threads += 1
        except OSError:
            pass
    try:
        server_cpu = ticks(f"/proc/{server}/stat")
    except OSError:
        server_cpu = 0
    return cpu, switches, threads, server_cpu
a = read()
time.sleep(seconds)
b = read()
hz = os.sysconf("SC_CLK_TCK")
print(f"{label:28} {b[0] - a[0]:>9} {(b[1] - a[1]) / seconds:>12.1f} {b[2]:>8} {b[3] - a[3]:>16}   (1 tick = {1000 // hz} ms)")
PY
}
idle_checked=$(idle_sample "after the check")
driver click CGameLauncherWnd closebtn
hidden=0
for _ in $(seq 120); do
  if ! driver wait-window CGameLauncherWnd 0 >/dev/null; then hidden=1; break; fi
  sleep 0.5
done
[ "$hidden" = 1 ] || { say "the launcher did not hide to the tray"; exit 1; }
sleep 2
idle_tray=$(idle_sample "hidden in the tray")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
driver post CGameLauncherWnd 16 0 0 || true

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

printf '\nStart-up under Wine (%s, %s), %d starts each interleaved, persistent wineserver\n' "$(uname -m)" \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')" "$runs"
printf 'load average (1, 5, 15 min) at the start: %s, at the end: %s\n' "$load_before" "$load_after"
for mode in up cold; do
  # shellcheck disable=SC2086
  {
    bare_ms=$(median ${startup[$mode bare]}) launcher_ms=$(median ${startup[$mode launcher]})
    bare_mib=$(median ${memory[$mode bare]}) launcher_mib=$(median ${memory[$mode launcher]})
  }
  if [ "$mode" = up ]; then
    printf '\nWine'"'"'s desktop process up before each start (as the shell is on Windows):\n'
  else
    printf '\nWine'"'"'s desktop process started by each program (none was running before):\n'
  fi
  printf '%-64s %10s   %s\n' "" "median" "each start"
  printf '%-64s %10s   %s\n' "bare window: creation to end of its first paint, ms" "$bare_ms" "${startup[$mode bare]}"
  printf '%-64s %10s   %s\n' "launcher: creation to end of the main window's first paint, ms" "$launcher_ms" \
    "${startup[$mode launcher]}"
  printf '%-64s %10s\n' "launcher / bare window" "$(ratio "$launcher_ms" "$bare_ms")"
  printf '%-64s %10s   %s\n' "bare window: private memory after ${idle} s idle, MiB" "$bare_mib" \
    "${memory[$mode bare]}"
  printf '%-64s %10s   %s\n' "launcher: private memory after ${idle} s idle, MiB" "$launcher_mib" \
    "${memory[$mode launcher]}"
  printf '%-64s %10s\n' "launcher / bare window" "$(ratio "$launcher_mib" "$bare_mib")"
done
printf '\nWhere the launcher'"'"'s memory is after the check and %s s idle, as Windows sees it (memory_map.exe):\n%s\n' \
  "$idle" "$memory_report"
echo "(a window-sized 32-bit bitmap, 1280x730x4 bytes, is one allocation of 3652 KiB; decoded images are"
echo " allocations of their width x height x 4 bytes, the rest mostly heaps)"
printf '\nAnd as Linux sees the Wine process (/proc/%s/smaps):\n%s\n' "$launcher_pid" "$smaps_report"
printf '\n%-28s %9s %12s %8s %16s\n' "launcher idle over $sample s" "CPU ticks" "wake-ups/s" "threads" "wineserver ticks"
printf '%s\n%s\n' "$idle_checked" "$idle_tray"
