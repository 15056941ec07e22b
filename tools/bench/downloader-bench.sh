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
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$(cd "${1:-$root/build/x86_64}" && pwd)
mib=${VELTHARION_BENCH_MIB:-1024}
counts=(1 4 8)
kill_at=0.5

install_if_missing nginx nginx-light
install_if_missing aria2c aria2
install_if_missing curl curl

build_bench_program downloader_bench

make_workspace veltharion-dlbench
mkdir -p "$work/www" "$work/temp" "$work/out"

serve_big_file

warm_up_wine

bytes=$((mib * 1048576))
row() { # name connections wall user sys maxrss_kib size
  local mibs
  mibs=$(python3 -c "print(f'{$7 / $3 / 1048576:.1f}' if $7 == $bytes else 'failed')")
  printf '%-26s %5s %9s %9s %9s %9s %10s\n' "$1" "$2" "$mibs" "$3" "$4" "$5" "$(($6 / 1024))"
}

results=()
self_lines=()
for n in "${counts[@]}"; do
  say "library under Wine, $n connection(s)"
  out=$(timed bash "$wine_run" "$bench_exe" "$url" "$(winpath "$work/out/ours.bin")" "$n")
  read -r wall user sys rss _ <<<"$(head -n1 <<<"$out")"
  results+=("$(row "DOWNLOADER (Wine)" "$n" "$wall" "$user" "$sys" "$rss" "$(size_of "$work/out/ours.bin")")")
  self_lines+=("$n: $(tail -n1 <<<"$out")")
  rm -f "$work/out/ours.bin"*
done

aria_version=$(aria2c --version | head -n1 | awk '{print $3}')
for n in "${counts[@]}"; do
  say "aria2c, $n connection(s)"
  out=$(BENCH_WINEPREFIX='' timed aria2c -q -x "$n" -s "$n" -k 10M --ca-certificate="$ca/ca.pem" \
    --allow-overwrite=true --auto-file-renaming=false -d "$work/out" -o aria.bin "$url")
  read -r wall user sys rss _ <<<"$(head -n1 <<<"$out")"
  results+=("$(row "aria2c $aria_version (native)" "$n" "$wall" "$user" "$sys" "$rss" "$(size_of "$work/out/aria.bin")")")
  rm -f "$work/out/aria.bin"*
done

say "curl command line (native)"
out=$(BENCH_WINEPREFIX='' timed curl -sS --cacert "$ca/ca.pem" -o "$work/out/curl.bin" "$url")
read -r wall user sys rss _ <<<"$(head -n1 <<<"$out")"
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
read -r resume_wall _ <<<"$(head -n1 <<<"$out")"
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
