#!/usr/bin/env bash
# Packs the skin folder and its drawn images into one zip: pack-skin.sh
# SKIN_SOURCE_FOLDER OUTPUT_ZIP. Entries carry a fixed time and no extra
# fields, so the same sources give the same bytes.
set -euo pipefail
src=$(cd "$1" && pwd)
out=$2
here=$(cd "$(dirname "$0")" && pwd)
stage="$out.stage"
export LC_ALL=C.UTF-8 TZ=UTC
rm -rf "$stage" && mkdir -p "$stage"
cp -R "$src/res.xml" "$src/xml" "$src/lang" "$stage/"
/usr/bin/python3 "$here/make-skin-images.py" "$stage"
find "$stage" -exec touch -d '2026-01-01 00:00:00' {} +
rm -f "$out.tmp"
(cd "$stage" && find . -type f | LC_ALL=C sort | sed 's|^\./||' | zip -q -X -9 "$out.tmp" -@)
mv -f "$out.tmp" "$out"
rm -rf "$stage"
