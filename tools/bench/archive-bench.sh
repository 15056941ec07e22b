#!/usr/bin/env bash
# Extraction benchmark (not a test): times Uncompress under Wine, the 7-Zip
# console program built from the same 7-Zip source under Wine, and Debian's
# native 7zz, on a single-file archive and on an archive of many files.
#   tools/bench/archive-bench.sh [BUILD_DIR] [--size-mib N] [--files N]
# BUILD_DIR defaults to build/x86_64 (configured by tools/test.sh); 1024 MiB
# and 20000 files by default. Work files go to build/bench
# (VELTHARION_BENCH_DIR moves them).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$root/build/x86_64
size_mib=1024
files=20000
while [ $# -gt 0 ]; do
  case $1 in
    --size-mib) size_mib=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    -*) echo "usage: $0 [BUILD_DIR] [--size-mib N] [--files N]" >&2; exit 2 ;;
    *) build=$(cd "$1" && pwd); shift ;;
  esac
done

work=${VELTHARION_BENCH_DIR:-$root/build/bench}
if [ ! -f "$build/build.ninja" ] || [ ! -f "$build/bin/7z.dll" ]; then
  say "configure the x86_64 build first: bash tools/test.sh"
  exit 1
fi
mkdir -p "$work/data"

say "building archive_bench.exe"
cmake --build "$build" --target archive_bench >/dev/null
bench_exe=$build/bin/archive_bench.exe

# The console program of the same source, loading the same engine beside it.
build_7z_console "$work"
console=$(dirname "$console_exe")

single=$work/data/single-${size_mib}mib.7z
many=$work/data/many-${files}.7z
export LC_ALL=C.UTF-8
if [ ! -f "$single" ]; then
  say "making a ${size_mib} MiB single-file archive"
  rm -rf "$work/data/single-src" && mkdir -p "$work/data/single-src"
  # Four bits of entropy per byte: compresses to about half, like a game pack.
  python3 - "$work/data/single-src/game.pak" "$size_mib" <<'PY'
import os, sys
table = bytes(range(16)) * 16
with open(sys.argv[1], "wb") as out:
    for _ in range(int(sys.argv[2])):
        out.write(os.urandom(1 << 20).translate(table))
PY
  (cd "$work/data/single-src" && 7zz a -bso0 -bsp0 "$single.tmp" game.pak) && mv "$single.tmp" "$single"
  rm -rf "$work/data/single-src"
fi
if [ ! -f "$many" ]; then
  say "making a ${files}-file archive"
  rm -rf "$work/data/many-src" && mkdir -p "$work/data/many-src"
  python3 - "$work/data/many-src" "$files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20000)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(3, 9))) for _ in range(4000)]
for i in range(count):
    folder = os.path.join(root, "dir%03d" % (i // 200))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(512, 16384)
    text = b" ".join(rng.choice(words) for _ in range(size // 5))[:size]
    with open(os.path.join(folder, "file%05d.dat" % i), "wb") as out:
        out.write(text)
PY
  (cd "$work/data/many-src" && 7zz a -bso0 -bsp0 "$many.tmp" -- *) && mv "$many.tmp" "$many"
  rm -rf "$work/data/many-src"
fi

# A Wine prefix of its own and a wineserver kept running for the whole run,
# so no measured start pays for starting Wine.
bench_prefix=$work/wineprefix
use_bench_prefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
start_wineserver
at_exit 'rm -rf "$work/out"'
wine cmd /c exit >/dev/null 2>&1 || true

# Runs one extraction into a fresh folder; prints the wall-clock seconds.
run() {
  local tool=$1 archive=$2 out=$work/out/$1
  rm -rf "$work/out" && mkdir -p "$out"
  sync
  local start end
  start=$(now)
  case $tool in
    uncompress) wine "$bench_exe" "$(winpath "$archive")" "$(winpath "$out")" \
                  >/dev/null 2>"$work/uncompress.err" ;;
    console) wine "$console/7z.exe" x -y -bso0 -bsp0 "-o$(winpath "$out")" "$(winpath "$archive")" >/dev/null ;;
    native) 7zz x -y -bso0 -bsp0 "-o$out" "$archive" >/dev/null ;;
  esac
  end=$(now)
  elapsed "$start" "$end" 2
}

# Extracts with each tool and checks that all three wrote the same tree.
measure() {
  local label=$1 archive=$2
  local t_uncompress t_console t_native
  t_native=$(run native "$archive"); mv "$work/out/native" "$work/reference"
  t_console=$(run console "$archive")
  diff -rq "$work/reference" "$work/out/console" >/dev/null || { say "7z.exe output differs"; exit 1; }
  t_uncompress=$(run uncompress "$archive")
  grep -q '^code 14 ' "$work/uncompress.err" || { say "Uncompress failed: $(cat "$work/uncompress.err")"; exit 1; }
  diff -rq "$work/reference" "$work/out/uncompress" >/dev/null || { say "Uncompress output differs"; exit 1; }
  rm -rf "$work/reference"
  local inside
  inside=$(sed -n 's/.*seconds \([0-9.]*\).*/\1/p' "$work/uncompress.err")
  printf '%-28s %10s %16s %18s %14s %12s\n' "$label" "$(du -m "$archive" | cut -f1) MiB" \
    "$t_uncompress s" "($inside s inside)" "$t_console s" "$t_native s"
}

echo
printf '%-28s %10s %16s %18s %14s %12s\n' "archive" "size" "Uncompress/Wine" "" "7z.exe/Wine" "7zz native"
measure "one file of ${size_mib} MiB" "$single"
measure "${files} files" "$many"
echo "(wall-clock seconds per extraction; Wine columns include starting the program under a running wineserver)"
