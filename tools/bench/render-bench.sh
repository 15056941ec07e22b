#!/usr/bin/env bash
# Paint time per frame of the render engine (the x86_64 build under Wine) for
# a 1280x730 window full of images, text and gradients, plain and layered,
# with one plain BitBlt of the same size as the floor; then the decode time
# of a 1920x1080 JPEG and PNG through the image loader beside djpeg and
# pngtopnm natively:
#   tools/bench/render-bench.sh [BUILD_DIR] [FRAMES] [DECODES]
# BUILD_DIR defaults to build/x86_64, FRAMES to 100, DECODES to 20. An Xvfb
# display of its own is started and stopped by process id.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$(cd "${1:-$root/build/x86_64}" && pwd)
frames=${2:-100}
decodes=${3:-20}

install_if_missing djpeg libjpeg-turbo-progs
install_if_missing pngtopnm netpbm
install_if_missing Xvfb xvfb
build_bench_program render_bench

work=$(mktemp -d /tmp/render-bench.XXXXXX)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
at_exit cleanup
use_bench_prefix

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { say "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

run() { bash "$wine_run" "$bench_exe" "$@" | tr -d '\r'; }

say "painting $frames frames of 1280x730, plain and layered"
read -r plain_ms blit_ms < <(run paint plain "$frames")
read -r layered_ms layered_blit_ms < <(run paint layered "$frames")

say "decoding a 1920x1080 JPEG and PNG $decodes times each"
run make "$(winpath "$work/picture.jpg")" "$(winpath "$work/picture.png")"
read -r _ jpeg_ms < <(run decode "$(winpath "$work/picture.jpg")" "$decodes")
read -r _ png_ms < <(run decode "$(winpath "$work/picture.png")" "$decodes")

native() { # command...; ms per run over $decodes runs
  local start
  "$@" >/dev/null
  start=$(now)
  for _ in $(seq "$decodes"); do "$@" >/dev/null; done
  awk -v s="$(elapsed "$start" "$(now)" 6)" -v n="$decodes" 'BEGIN { printf "%.2f", s * 1000 / n }'
}
djpeg_ms=$(native djpeg -outfile /dev/null "$work/picture.jpg")
pngtopnm_ms=$(native pngtopnm "$work/picture.png")

printf '\nRender engine (%s, %s)\n' "$(uname -m)" "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
printf '%-58s %12s\n' "paint of a 1280x730 frame" "ms/frame"
printf '%-58s %12s\n' "images, text and gradients, BitBlt to a plain window" "$plain_ms"
printf '%-58s %12s\n' "images, text and gradients, UpdateLayeredWindow" "$layered_ms"
printf '%-58s %12s\n' "floor: one BitBlt of 1280x730 to the window" "$blit_ms"
printf '\n%-58s %12s\n' "decode of 1920x1080 ($(stat -c %s "$work/picture.jpg") B JPEG, $(stat -c %s "$work/picture.png") B PNG)" "ms/decode"
printf '%-58s %12s\n' "JPEG, image loader under Wine (to premultiplied DIB)" "$jpeg_ms"
printf '%-58s %12s\n' "JPEG, djpeg natively" "$djpeg_ms"
printf '%-58s %12s\n' "PNG, image loader under Wine (to premultiplied DIB)" "$png_ms"
printf '%-58s %12s\n' "PNG, pngtopnm natively" "$pngtopnm_ms"
