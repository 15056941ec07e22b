#!/usr/bin/env bash
# Repair scan benchmark (not a test): the launcher's repair scan (the x86_64
# build under Wine, hashing every file its repair list names and comparing
# the hashes) over an installed tree of 2,000 files, beside md5sum natively
# and md5tool.exe (OpenSSL's MD5) under Wine over the same files, with the
# ratios and the load average, all from one run:
#   tools/bench/repair-bench.sh [BUILD_DIR] [FILES]
# BUILD_DIR defaults to build/x86_64, FILES to 2000. The tree (sizes 1 KiB to
# 128 KiB from a fixed seed, about 125 MiB) is made in /tmp and removed
# afterwards; it is read once before timing so every tool hashes from the
# page cache. Each tool runs VELTHARION_BENCH_RUNS times (default 3); the
# best time counts.
set -euo pipefail
shopt -s inherit_errexit
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$(cd "${1:-$root/build/x86_64}" && pwd)
files=${2:-2000}
runs=${VELTHARION_BENCH_RUNS:-3}

build_bench_program repair_scan_bench
have_md5_exe=0
if build_md5_exe; then have_md5_exe=1; else say "md5tool.exe did not build; its row is left out"; fi

make_workspace veltharion-repair-bench
tree=$work/Game
say "writing $files files into $tree"
# md5tool.exe reads its files from a list of Windows paths (names-win.txt).
python3 - "$tree" "$files" "$work/version_files.json" "$work/names.txt" \
  "$(winpath "$tree")" "$work/names-win.txt" <<'PY'
import hashlib, json, os, random, sys
tree, count, listing, names, wintree, winnames = sys.argv[1], int(sys.argv[2]), *sys.argv[3:]
rng = random.Random(36)
entries = []
with open(names, "w") as out:
    for i in range(count):
        rel = f"data/{i % 40:02d}/{i // 40:03d}/file{i:05d}.pak"
        path = os.path.join(tree, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = rng.randbytes(rng.randint(1024, 128 * 1024))
        with open(path, "wb") as f:
            f.write(data)
        entries.append({"file": rel, "md5": hashlib.md5(data).hexdigest(), "size": len(data), "timestamp": 0})
        out.write(rel + "\n")
with open(listing, "w") as f:
    json.dump({"game_version": "1.0.1", "version_files": entries}, f)
with open(winnames, "w") as f:
    for e in entries:
        f.write(wintree + "\\" + e["file"].replace("/", "\\") + "\n")
PY
total_mib=$(du -sm "$tree" | cut -f1)
cat "$work/names.txt" | (cd "$tree" && xargs cat) >/dev/null

use_bench_prefix
export BENCH_WINEPREFIX=$bench_prefix
source "$root/tools/harness/wine-env.sh"
# Output into a file, not a pipe: a Wine service the first program starts
# keeps a pipe open and a reader waits for ever.
in_wine() {
  wine "$@" >"$work/wine.out" 2>"$work/wine.err"
  tr -d '\r' <"$work/wine.out"
}
start_wineserver
in_wine "$bench_exe" >/dev/null || true
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

best() { sort -n | head -n1; }

say "launcher scan under Wine"
launcher_times=()
for _ in $(seq "$runs"); do
  read -r seconds listed differing < <(in_wine "$bench_exe" "$(winpath "$tree")\\" \
    "$(winpath "$work/version_files.json")")
  if [ "$listed" != "$files" ] || [ "$differing" != 0 ]; then
    say "the scan listed $listed files and found $differing differing; expected $files and 0"
    exit 1
  fi
  launcher_times+=("$seconds")
done
launcher=$(printf '%s\n' "${launcher_times[@]}" | best)

say "md5sum natively"
native_times=()
for _ in $(seq "$runs"); do
  start=$(now)
  (cd "$tree" && xargs md5sum <"$work/names.txt") >"$work/md5sum.out"
  native_times+=("$(elapsed "$start" "$(now)")")
done
native=$(printf '%s\n' "${native_times[@]}" | best)
# md5sum agrees with the list the scan checked against.
python3 - "$work/version_files.json" "$work/md5sum.out" <<'PY'
import json, sys
want = {e["file"]: e["md5"] for e in json.load(open(sys.argv[1]))["version_files"]}
got = dict(reversed(line.split(None, 1)) for line in open(sys.argv[2]).read().split("\n") if line)
got = {k.strip(): v for k, v in got.items()}
sys.exit(0 if got == want else "md5sum and the list differ")
PY

wine_tool=
if [ "$have_md5_exe" = 1 ]; then
  say "md5tool.exe under Wine"
  wine_times=()
  for _ in $(seq "$runs"); do
    start=$(now)
    count=$(in_wine "$md5_exe" "@$(winpath "$work/names-win.txt")" | wc -l)
    wine_times+=("$(elapsed "$start" "$(now)")")
    [ "$count" = "$files" ] || { say "md5tool.exe hashed $count files"; exit 1; }
  done
  wine_tool=$(printf '%s\n' "${wine_times[@]}" | best)
fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
rate() { awk -v n="$files" -v s="$1" 'BEGIN { printf "%.0f", n / s }'; }
printf '\nRepair scan of %d files, %d MiB (%s, %s)\n' "$files" "$total_mib" "$(uname -m)" \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
printf 'load average before %s, after %s (%s cores); best of %d runs\n' "$load_before" "$load_after" "$(nproc)" "$runs"
printf '%-44s %9s %9s %16s\n' tool seconds "files/s" "launcher / tool"
printf '%-44s %9s %9s %16s\n' "launcher repair scan (Wine, own timer)" "$launcher" "$(rate "$launcher")" "1.00"
printf '%-44s %9s %9s %16s\n' "md5sum (native)" "$native" "$(rate "$native")" "$(ratio "$launcher" "$native")"
if [ -n "$wine_tool" ]; then
  printf '%-44s %9s %9s %16s\n' "md5tool.exe (Wine, wall incl. start-up)" "$wine_tool" "$(rate "$wine_tool")" \
    "$(ratio "$launcher" "$wine_tool")"
fi
