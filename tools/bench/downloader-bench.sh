#!/usr/bin/env bash
# Throughput, CPU time and peak memory of the DOWNLOADER library (x86_64
# build, under Wine) with 1, 4 and 8 connections beside aria2c with the same
# connection counts and the curl command line, on one 1 GiB file that nginx
# serves over HTTPS on loopback; then what resuming costs after the library's
# process is killed half way. A benchmark, not a test: it prints figures and
# judges nothing.
#   bash tools/bench/downloader-bench.sh [build dir, default build/x86_64]
# VELTHARION_BENCH_MIB changes the file size (default 1024).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build/x86_64}" && pwd)
mib=${VELTHARION_BENCH_MIB:-1024}
cache=${VELTHARION_CACHE:-/var/cache/veltharion}
ca=$cache/ca-r3
counts=(1 4 8)
kill_at=0.5

say() { echo "[bench] $*" >&2; }

install_if_missing() {
  command -v "$1" >/dev/null 2>&1 && return
  say "installing $2"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2" >/dev/null
}
install_if_missing nginx nginx-light
install_if_missing aria2c aria2
install_if_missing curl curl

say "building the benchmark program"
cmake --build "$build" --target downloader_bench >/dev/null
bench_exe=$build/bin/downloader_bench.exe

work=$(mktemp -d /tmp/veltharion-dlbench.XXXXXX)
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# nginx's workers drop root; they must reach the files.
chmod 755 "$work"
mkdir -p "$work/www" "$work/temp" "$work/out"

say "writing a $mib MiB file"
head -c "$((mib * 1048576))" /dev/urandom >"$work/www/big.bin"
chmod 644 "$work/www/big.bin"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<EOF
daemon off;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/temp;
  proxy_temp_path $work/temp;
  fastcgi_temp_path $work/temp;
  uwsgi_temp_path $work/temp;
  scgi_temp_path $work/temp;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $ca/server.pem;
    ssl_certificate_key $ca/server.key;
    root $work/www;
  }
}
EOF
nginx -e "$work/error.log" -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
url=https://127.0.0.1:$port/big.bin
ready=0
for _ in $(seq 100); do
  if curl -sf --cacert "$ca/ca.pem" -o /dev/null -r 0-0 "$url"; then ready=1; break; fi
  kill -0 "$nginx_pid" 2>/dev/null || break
  sleep 0.1
done
[ "$ready" = 1 ] || { cat "$work/error.log" >&2; say "nginx did not start"; exit 1; }
say "nginx (pid $nginx_pid) serves $url"

winpath() { echo "Z:${1//\//\\}"; }
# Runs a command; prints "wall user sys maxrss_kib rc" of it and its children,
# then its stdout. Under Wine, the prefix's wineserver does part of the work
# (socket and file requests); its CPU over the run is added to user and sys.
# It is found by its working folder, which Wine names after the prefix's
# device and inode. Peak memory is the largest resident set among the
# command's processes (for Wine rows the program's process, Wine included).
timed() {
  python3 - "$@" <<'PY'
import os, resource, subprocess, sys, time

def wineserver_cpu():
    prefix = os.environ.get("BENCH_WINEPREFIX")
    if not prefix:
        return 0.0, 0.0
    st = os.stat(prefix)
    want = f"server-{st.st_dev:x}-{st.st_ino:x}"
    tick = os.sysconf("SC_CLK_TCK")
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.basename(os.readlink(f"/proc/{pid}/cwd")) != want:
                continue
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if "wineserver" in open(f"/proc/{pid}/comm").read():
                return int(fields[11]) / tick, int(fields[12]) / tick
        except OSError:
            continue
    return 0.0, 0.0

before = resource.getrusage(resource.RUSAGE_CHILDREN)
server_before = wineserver_cpu()
start = time.monotonic()
run = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
wall = time.monotonic() - start
server_after = wineserver_cpu()
after = resource.getrusage(resource.RUSAGE_CHILDREN)
user = after.ru_utime - before.ru_utime + server_after[0] - server_before[0]
system = after.ru_stime - before.ru_stime + server_after[1] - server_before[1]
print(f"{wall:.3f} {user:.2f} {system:.2f} {after.ru_maxrss} {run.returncode}")
print(run.stdout.strip())
PY
}
wine_run=$root/tools/harness/wine-run.sh
export BENCH_WINEPREFIX=${VELTHARION_WINEPREFIX:-$root/build/wineprefix}
# Start the Wine prefix and its server before anything is timed.
bash "$wine_run" "$bench_exe" >/dev/null 2>&1 || true

bytes=$((mib * 1048576))
row() { # name connections wall user sys maxrss_kib size
  local mibs
  mibs=$(python3 -c "print(f'{$7 / $3 / 1048576:.1f}' if $7 == $bytes else 'failed')")
  printf '%-26s %5s %9s %9s %9s %9s %10s\n' "$1" "$2" "$mibs" "$3" "$4" "$5" "$(($6 / 1024))"
}
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2" | tail -n1; }

results=()
self_lines=()
for n in "${counts[@]}"; do
  say "library under Wine, $n connection(s)"
  out=$(timed bash "$wine_run" "$bench_exe" "$url" "$(winpath "$work/out/ours.bin")" "$n")
  read -r wall user sys rss rc <<<"$(head -n1 <<<"$out")"
  results+=("$(row "DOWNLOADER (Wine)" "$n" "$wall" "$user" "$sys" "$rss" "$(size_of "$work/out/ours.bin")")")
  self_lines+=("$n: $(tail -n1 <<<"$out")")
  rm -f "$work/out/ours.bin"*
done

aria_version=$(aria2c --version | head -n1 | awk '{print $3}')
for n in "${counts[@]}"; do
  say "aria2c, $n connection(s)"
  out=$(BENCH_WINEPREFIX= timed aria2c -q -x "$n" -s "$n" -k 10M --ca-certificate="$ca/ca.pem" \
    --allow-overwrite=true --auto-file-renaming=false -d "$work/out" -o aria.bin "$url")
  read -r wall user sys rss rc <<<"$(head -n1 <<<"$out")"
  results+=("$(row "aria2c $aria_version (native)" "$n" "$wall" "$user" "$sys" "$rss" "$(size_of "$work/out/aria.bin")")")
  rm -f "$work/out/aria.bin"*
done

say "curl command line (native)"
out=$(BENCH_WINEPREFIX= timed curl -sS --cacert "$ca/ca.pem" -o "$work/out/curl.bin" "$url")
read -r wall user sys rss rc <<<"$(head -n1 <<<"$out")"
results+=("$(row "curl $(curl --version | head -n1 | cut -d' ' -f2) (native)" 1 "$wall" "$user" "$sys" "$rss" "$(size_of "$work/out/curl.bin")")")
rm -f "$work/out/curl.bin"

# Resume: a 4-connection run killed (TerminateProcess, nothing flushed) once
# half the file has arrived, then a second run on the same target.
say "library under Wine, 4 connections, killed at ${kill_at} of the file"
out=$(timed bash "$wine_run" "$bench_exe" "$url" "$(winpath "$work/out/resume.bin")" 4 "$kill_at")
kill_line=$(grep 'mode=kill' <<<"$out" || true)
read -r kill_wall _ <<<"$(head -n1 <<<"$out")"
say "library under Wine, 4 connections, resuming"
out=$(timed bash "$wine_run" "$bench_exe" "$url" "$(winpath "$work/out/resume.bin")" 4)
read -r resume_wall resume_user resume_sys resume_rss resume_rc <<<"$(head -n1 <<<"$out")"
resume_line=$(tail -n1 <<<"$out")
resume_size=$(size_of "$work/out/resume.bin")
rm -f "$work/out/resume.bin"*

echo
echo "$mib MiB over HTTPS from nginx $(nginx -v 2>&1 | cut -d/ -f2) on 127.0.0.1, written to $work/out (file system: $(df --output=fstype "$work" | tail -n1 | tr -d ' ')), $(nproc) CPUs"
printf '%-26s %5s %9s %9s %9s %9s %10s\n' "client" "conns" "MiB/s" "wall s" "user s" "sys s" "peak MiB"
printf '%s\n' "${results[@]}"
echo "(user/sys: the process, its children and, for the Wine rows, the prefix's wineserver;"
echo " peak: largest resident set among the run's processes, Wine's own mappings included)"
echo "DOWNLOADER's own account (in-process CPU and peak working set):"
printf '  %s\n' "${self_lines[@]}"
echo
if [ -n "$kill_line" ]; then
  python3 - "$kill_line" "$resume_line" "$kill_wall" "$resume_wall" "$resume_size" "$bytes" <<'PY'
import sys
def fields(line):
    return dict(kv.split("=", 1) for kv in line.split() if "=" in kv)
kill, resume = fields(sys.argv[1]), fields(sys.argv[2])
kill_wall, resume_wall, size, total = float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
received = int(kill["received"])
indexed = int(resume["indexed_before"])
refetched = max(0, received - indexed)
fetched = total - indexed
mib = 1048576
rate = fetched / float(resume["seconds"]) if float(resume["seconds"]) > 0 else 0
print("resume after a kill (4 connections):")
print(f"  killed run: {received / mib:.1f} MiB received when killed, {kill_wall:.2f} s wall")
print(f"  resume index at restart: {indexed / mib:.1f} MiB recorded on disk")
print(f"  fetched again: {refetched / mib:.1f} MiB ({100.0 * refetched / total:.1f} % of the file"
      + (f", {refetched / rate:.2f} s at the resumed run's rate)" if rate else ")"))
print(f"  resumed run: {fetched / mib:.1f} MiB in {float(resume['seconds']):.2f} s "
      f"({rate / mib:.1f} MiB/s), {resume_wall:.2f} s wall, result {resume['result']}, "
      f"final size {'right' if size == total else 'WRONG'}")
PY
else
  echo "resume after a kill: the run ended before it reached ${kill_at} of the file"
fi
