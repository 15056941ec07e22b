#!/usr/bin/env bash
# Time to download a list of 2,000 small files (4 KiB to 256 KiB) that nginx
# serves over HTTPS on loopback: the multi-file downloader (x86_64 build,
# under Wine, 4 workers as the repair uses) beside aria2c -j4 -i list. A
# benchmark, not a test: it prints figures and judges nothing.
#   bash tools/bench/multi-downloader-bench.sh [build dir, default build/x86_64]
# VELTHARION_BENCH_FILES changes the number of files (default 2000).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build/x86_64}" && pwd)
files=${VELTHARION_BENCH_FILES:-2000}
workers=4
cache=${VELTHARION_CACHE:-/var/cache/veltharion}
ca=$cache/ca-r3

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
cmake --build "$build" --target multi_downloader_bench >/dev/null
bench_exe=$build/bin/multi_downloader_bench.exe

work=$(mktemp -d /tmp/veltharion-multibench.XXXXXX)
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
mkdir -p "$work/www/f" "$work/temp" "$work/out/ours" "$work/out/aria"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base=https://127.0.0.1:$port/f

say "writing $files files of 4 KiB to 256 KiB"
python3 - "$work" "$files" "$base" <<'PY'
import os, random, sys
work, count, base = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rng = random.Random(20261212)
ours, aria = [], []
for i in range(count):
    name = f"{i:05d}.bin"
    size = rng.randint(4096, 262144)
    path = os.path.join(work, "www", "f", name)
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    os.chmod(path, 0o644)
    target = "Z:" + os.path.join(work, "out", "ours", name).replace("/", "\\")
    ours.append(f"{base}/{name}\t{target}\t{size}\n")
    aria.append(f"{base}/{name}\n")
with open(os.path.join(work, "ours.list"), "w") as f:
    f.writelines(ours)
with open(os.path.join(work, "aria.list"), "w") as f:
    f.writelines(aria)
PY
chmod 755 "$work/www" "$work/www/f"
total_bytes=$(du -sb --apparent-size "$work/www/f" | cut -f1)

cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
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
CONF
nginx -e "$work/error.log" -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
ready=0
for _ in $(seq 100); do
  if curl -sf --cacert "$ca/ca.pem" -o /dev/null "$base/00000.bin"; then ready=1; break; fi
  kill -0 "$nginx_pid" 2>/dev/null || break
  sleep 0.1
done
[ "$ready" = 1 ] || { cat "$work/error.log" >&2; say "nginx did not start"; exit 1; }
say "nginx (pid $nginx_pid) serves $base/"

# Runs a command; prints "wall user sys rc" of it and its children, then its
# stdout. For the Wine row the prefix's wineserver, found by its working
# folder (named after the prefix's device and inode), adds its CPU time.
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
print(f"{wall:.3f} {user:.2f} {system:.2f} {run.returncode}")
print(run.stdout.strip())
PY
}
wine_run=$root/tools/harness/wine-run.sh
export BENCH_WINEPREFIX=${VELTHARION_WINEPREFIX:-$root/build/wineprefix}
# Start the Wine prefix and its server before anything is timed.
bash "$wine_run" "$bench_exe" >/dev/null 2>&1 || true

# Files of a folder that arrived whole: their count and bytes.
arrived() {
  python3 - "$work/www/f" "$1" <<'PY'
import filecmp, os, sys
source, target = sys.argv[1], sys.argv[2]
same = [n for n in sorted(os.listdir(source)) if os.path.isfile(os.path.join(target, n))
        and filecmp.cmp(os.path.join(source, n), os.path.join(target, n), shallow=False)]
print(len(same), sum(os.path.getsize(os.path.join(target, n)) for n in same))
PY
}
format='%-34s %7s %9s %8s %7s %8s %8s\n'
row() { # name wall user sys whole_files whole_bytes
  local files_s mib_s
  files_s=$(python3 -c "print(f'{$5 / $2:.0f}')")
  mib_s=$(python3 -c "print(f'{$6 / $2 / 1048576:.1f}')")
  printf "$format" "$1" "$5/$files" "$2" "$files_s" "$mib_s" "$3" "$4"
}

say "multi-file downloader under Wine, $workers workers"
out=$(timed bash "$wine_run" "$bench_exe" "Z:${work//\//\\}\\ours.list" "$workers")
read -r wall user sys rc <<<"$(head -n1 <<<"$out")"
self_line=$(tail -n1 <<<"$out")
read -r got got_bytes <<<"$(arrived "$work/out/ours")"
rows=("$(row "CMultiDownloader (Wine, $workers workers)" "$wall" "$user" "$sys" "$got" "$got_bytes")")

aria_version=$(aria2c --version | head -n1 | awk '{print $3}')
say "aria2c -j$workers -i list"
out=$(BENCH_WINEPREFIX= timed aria2c -q -j "$workers" -i "$work/aria.list" -d "$work/out/aria" \
  --ca-certificate="$ca/ca.pem" --allow-overwrite=true --auto-file-renaming=false)
read -r wall user sys rc <<<"$(head -n1 <<<"$out")"
read -r got got_bytes <<<"$(arrived "$work/out/aria")"
rows+=("$(row "aria2c $aria_version -j$workers (native)" "$wall" "$user" "$sys" "$got" "$got_bytes")")

echo
echo "$files files of 4 to 256 KiB, $(python3 -c "print(f'{$total_bytes / 1048576:.1f}')") MiB in all, over HTTPS from nginx $(nginx -v 2>&1 | cut -d/ -f2) on 127.0.0.1, $(nproc) CPUs"
printf "$format" "client" "whole" "wall s" "files/s" "MiB/s" "user s" "sys s"
printf '%s\n' "${rows[@]}"
echo "(whole: files that arrived with the right content; user/sys: the process, its children and,"
echo " for the Wine row, the prefix's wineserver)"
echo "CMultiDownloader's own account: $self_line"
