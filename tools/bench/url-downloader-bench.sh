#!/usr/bin/env bash
# Throughput and CPU of UrlDownloaderCURL (x86_64 build, under Wine) beside
# the curl command line (native, and curl.exe under Wine where it builds) on
# one 1 GiB file that nginx serves over HTTPS on loopback; then the rate the
# downloader holds under speed limits. A benchmark, not a test: it prints
# figures and judges nothing.
#   bash tools/bench/url-downloader-bench.sh [build dir, default build/x86_64]
# VELTHARION_BENCH_MIB changes the file size (default 1024).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$(cd "${1:-$root/build/x86_64}" && pwd)
mib=${VELTHARION_BENCH_MIB:-1024}
limits=(1024 10240)
window=10

install_if_missing nginx nginx-light
install_if_missing curl curl

build_bench_program url_downloader_bench

have_curl_exe=0
build_curl_exe && have_curl_exe=1 || say "curl.exe did not build; its row is left out"

make_workspace veltharion-bench
mkdir -p "$work/www" "$work/temp"

serve_big_file

warm_up_wine

bytes=$((mib * 1048576))
row() { # name wall user sys rc size
  local mibs
  mibs=$(python3 -c "print(f'{$6 / $2 / 1048576:.1f}' if $6 == $bytes else 'failed')")
  printf '%-34s %9s %9s %9s %9s\n' "$1" "$mibs" "$2" "$3" "$4"
}

results=()
say "UrlDownloaderCURL under Wine"
out=$(timed bash "$wine_run" "$bench_exe" "$url" "$(winpath "$work/ours.bin")")
read -r wall user sys _ rc <<<"$(head -n1 <<<"$out")"
results+=("$(row "UrlDownloaderCURL (Wine)" "$wall" "$user" "$sys" "$rc" "$(size_of "$work/ours.bin")")")
self_line=$(tail -n1 <<<"$out")
rm -f "$work/ours.bin"

say "curl command line (native)"
out=$(BENCH_WINEPREFIX='' timed curl -sS --cacert "$ca/ca.pem" -o "$work/curl.bin" "$url")
read -r wall user sys _ rc <<<"$(head -n1 <<<"$out")"
results+=("$(row "curl $(curl --version | head -n1 | cut -d' ' -f2) (native)" "$wall" "$user" "$sys" "$rc" "$(size_of "$work/curl.bin")")")
rm -f "$work/curl.bin"

if [ "$have_curl_exe" = 1 ]; then
  say "curl.exe under Wine"
  out=$(timed bash "$wine_run" "$curl_exe" -sS --cacert "$(winpath "$ca/ca.pem")" -o "$(winpath "$work/curlwin.bin")" "$url")
  read -r wall user sys _ rc <<<"$(head -n1 <<<"$out")"
  results+=("$(row "curl.exe (Wine)" "$wall" "$user" "$sys" "$rc" "$(size_of "$work/curlwin.bin")")")
  rm -f "$work/curlwin.bin"
fi

limit_lines=()
for limit in "${limits[@]}"; do
  say "UrlDownloaderCURL under Wine, limit $limit KiB/s for ${window} s"
  out=$(timed bash "$wine_run" "$bench_exe" "$url" "$(winpath "$work/limited.bin")" "$limit" "$window")
  limit_lines+=("$(tail -n1 <<<"$out")")
  rm -f "$work/limited.bin"
done

echo
echo "$mib MiB over HTTPS from nginx $(nginx -v 2>&1 | cut -d/ -f2) on 127.0.0.1, written to $work (file system: $(df --output=fstype "$work" | tail -n1 | tr -d ' '))"
printf '%-34s %9s %9s %9s %9s\n' "client" "MiB/s" "wall s" "user s" "sys s"
printf '%s\n' "${results[@]}"
echo "(user/sys: the process, its children and, for the Wine rows, the prefix's wineserver)"
echo "UrlDownloaderCURL's own account: $self_line"
echo
printf '%-16s %16s %8s\n' "limit KiB/s" "measured KiB/s" "ratio"
for line in "${limit_lines[@]}"; do
  python3 - "$line" <<'PY'
import sys
fields = dict(kv.split("=", 1) for kv in sys.argv[1].split())
print(f"{fields['limit_KiBps']:<16} {fields['measured_KiBps']:>16} {fields['ratio']:>8}   "
      f"(over {fields['window']} s; abort took {fields['abort_ms']} ms)")
PY
done
