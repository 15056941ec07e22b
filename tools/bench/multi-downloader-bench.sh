#!/usr/bin/env bash
# Time to download a list of 2,000 small files (4 KiB to 256 KiB) that nginx
# serves over HTTPS on loopback: the multi-file downloader (x86_64 build,
# under Wine, 4 workers as the repair uses) beside curl.exe --parallel
# --parallel-max 4 under the same Wine (where curl.exe builds) and native
# aria2c -j4 -i list. A benchmark, not a test: it prints figures and judges
# nothing.
#   bash tools/bench/multi-downloader-bench.sh [build dir, default build/x86_64]
# VELTHARION_BENCH_FILES changes the number of files (default 2000).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$(cd "${1:-$root/build/x86_64}" && pwd)
files=${VELTHARION_BENCH_FILES:-2000}
workers=4

install_if_missing nginx nginx-light
install_if_missing aria2c aria2
install_if_missing curl curl

build_bench_program multi_downloader_bench
have_curl_exe=0
build_curl_exe && have_curl_exe=1 || say "curl.exe did not build; its row is left out"

make_workspace veltharion-multibench
mkdir -p "$work/www/f" "$work/temp" "$work/out/ours" "$work/out/aria" "$work/out/curl"

port=$(free_port)
base=https://127.0.0.1:$port/f

say "writing $files files of 4 KiB to 256 KiB"
python3 - "$work" "$files" "$base" <<'PY'
import os, random, sys
work, count, base = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rng = random.Random(20261212)
ours, aria, curl = [], [], []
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
    curl.append(f'url = "{base}/{name}"\noutput = "Z:{work}/out/curl/{name}"\n')
with open(os.path.join(work, "ours.list"), "w") as f:
    f.writelines(ours)
with open(os.path.join(work, "aria.list"), "w") as f:
    f.writelines(aria)
with open(os.path.join(work, "curl.list"), "w") as f:
    f.writelines(curl)
PY
chmod 755 "$work/www" "$work/www/f"
total_bytes=$(du -sb --apparent-size "$work/www/f" | cut -f1)

write_nginx_conf "$port" 256 "keepalive_requests 100000"
start_nginx "$base/00000.bin"
say "nginx (pid $nginx_pid) serves $base/"

warm_up_wine
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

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
format='%-36s %9s %8s %8s %7s %7s %7s %9s\n'
row() { # name wall user sys whole_files whole_bytes peak_kib
  local files_s mib_s peak_mib
  files_s=$(python3 -c "print(f'{$5 / $2:.0f}')")
  mib_s=$(python3 -c "print(f'{$6 / $2 / 1048576:.1f}')")
  peak_mib=$(python3 -c "print(f'{$7 / 1024:.0f}')")
  printf "$format" "$1" "$5/$files" "$2" "$files_s" "$mib_s" "$3" "$4" "$peak_mib"
}

say "multi-file downloader under Wine, $workers workers"
out=$(timed bash "$wine_run" "$bench_exe" "$(winpath "$work/ours.list")" "$workers")
read -r wall user sys peak _ <<<"$(head -n1 <<<"$out")"
self_line=$(tail -n1 <<<"$out")
read -r got got_bytes <<<"$(arrived "$work/out/ours")"
rows=("$(row "CMultiDownloader (Wine, $workers workers)" "$wall" "$user" "$sys" "$got" "$got_bytes" "$peak")")

if [ "$have_curl_exe" = 1 ]; then
  say "curl.exe --parallel --parallel-max $workers under Wine"
  out=$(timed bash "$wine_run" "$curl_exe" -sS --parallel --parallel-max "$workers" \
    --cacert "$(winpath "$ca/ca.pem")" -K "$(winpath "$work/curl.list")")
  read -r wall user sys peak _ <<<"$(head -n1 <<<"$out")"
  read -r got got_bytes <<<"$(arrived "$work/out/curl")"
  rows+=("$(row "curl.exe --parallel-max $workers (Wine)" "$wall" "$user" "$sys" "$got" "$got_bytes" "$peak")")
fi

aria_version=$(aria2c --version | head -n1 | awk '{print $3}')
say "aria2c -j$workers -i list"
out=$(BENCH_WINEPREFIX='' timed aria2c -q -j "$workers" -i "$work/aria.list" -d "$work/out/aria" \
  --ca-certificate="$ca/ca.pem" --allow-overwrite=true --auto-file-renaming=false)
read -r wall user sys peak _ <<<"$(head -n1 <<<"$out")"
read -r got got_bytes <<<"$(arrived "$work/out/aria")"
rows+=("$(row "aria2c $aria_version -j$workers (native)" "$wall" "$user" "$sys" "$got" "$got_bytes" "$peak")")

echo
echo "$files files of 4 to 256 KiB, $(python3 -c "print(f'{$total_bytes / 1048576:.1f}')") MiB in all, over HTTPS from nginx $(nginx -v 2>&1 | cut -d/ -f2) on 127.0.0.1, $(nproc) CPUs"
printf "$format" "client" "whole" "wall s" "files/s" "MiB/s" "user s" "sys s" "peak MiB"
printf '%s\n' "${rows[@]}"
echo "(whole: files that arrived with the right content; user/sys: the process, its children and,"
echo " for the Wine rows, the prefix's wineserver; peak: the largest resident set among the processes)"
echo "load average (1, 5, 15 min) before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "CMultiDownloader's own account: $self_line"
