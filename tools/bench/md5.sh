#!/usr/bin/env bash
# MD5 throughput of the launcher's CMD5 (the x86_64 build under Wine) beside
# `openssl md5` and `md5sum`, all over the same file in one run:
#   tools/bench/md5.sh [BUILD_DIR] [SIZE_MIB]
# BUILD_DIR defaults to build/x86_64 (configured by tools/test.sh), SIZE_MIB
# to 1024. The file is random, made in /tmp and removed afterwards; it is read
# once before timing so every tool hashes from the page cache.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$(cd "${1:-$root/build/x86_64}" && pwd)
size_mib=${2:-1024}

cmake --build "$build" --target md5_bench >/dev/null
bench_exe="$build/bin/md5_bench.exe"

file=$(mktemp /tmp/veltharion-md5-bench.XXXXXX)
at_exit 'rm -f "$file"'
use_bench_prefix
say "writing ${size_mib} MiB of random bytes to $file"
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$file"
cat "$file" >/dev/null

rate() { awk -v mib="$size_mib" -v s="$1" 'BEGIN { printf "%.1f", mib / s }'; }

file_win=$(winpath "$file")
rows=()
digests=()
# CMD5 times itself, so Wine's start-up stays out of its figure; the wall
# time including start-up is shown beside it. The first row is the
# launcher's own way (1 KiB stream reads over a 1 MiB buffer), the second
# the same reads on a stream's own small buffer (one system call each), the
# third the digest with 1 MiB reads, which shows how much the reads cost.
for mode in "|1 KiB reads over 1 MiB buffer, as launcher" "plain|1 KiB reads, stream's own buffer" "1024|1 MiB reads"; do
  block=${mode%%|*}
  start=$(now)
  read -r digest seconds mibs < <(bash "$wine_run" "$bench_exe" "$file_win" ${block:+"$block"} | tr -d '\r')
  wall=$(elapsed "$start" "$(now)")
  rows+=("CMD5 (Wine, ${mode#*|})|$seconds|$mibs|$digest|wall ${wall}s with Wine start-up")
  digests+=("$digest")
done

start=$(now)
openssl_digest=$(openssl md5 -r "$file" | cut -d' ' -f1)
seconds=$(elapsed "$start" "$(now)")
rows+=("openssl md5 ($(openssl version | cut -d' ' -f1-2))|$seconds|$(rate "$seconds")|$openssl_digest|")

start=$(now)
md5sum_digest=$(md5sum "$file" | cut -d' ' -f1)
seconds=$(elapsed "$start" "$(now)")
rows+=("md5sum ($(md5sum --version | head -n1 | awk '{print $NF}'))|$seconds|$(rate "$seconds")|$md5sum_digest|")

printf '\nMD5 over %d MiB (%s, %s)\n' "$size_mib" "$(uname -m)" "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
printf '%-58s %9s %9s  %-32s  %s\n' tool seconds "MiB/s" digest note
for row in "${rows[@]}"; do
  IFS='|' read -r tool seconds mibs digest note <<<"$row"
  printf '%-58s %9s %9s  %-32s  %s\n' "$tool" "$seconds" "$mibs" "$digest" "$note"
done

for digest in "${digests[@]}" "$md5sum_digest"; do
  if [ "$digest" != "$openssl_digest" ]; then
    say "the digests differ"
    exit 1
  fi
done
