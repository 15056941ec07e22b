#!/usr/bin/env bash
# Paint time per frame of the render engine (the x86_64 build under Wine) for
# a 1280x730 window full of images, text and gradients, and for a full
# repaint of the launcher's main window (its own skin, in the state the
# version check leaves it in), plain and layered, beside the floors of the
# same size in the same run (one BitBlt, one UpdateLayeredWindow) as ratios,
# with the time and the pixels of one download progress tick; then the
# decode time of a 1920x1080 JPEG and PNG through the image loader beside
# djpeg and pngtopnm natively:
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
cmake --build "$build" --target main_window_bench >/dev/null
window_exe=$build/bin/main_window_bench.exe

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

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
say "painting $frames frames of 1280x730, plain and layered"
read -r plain_ms blit_ms < <(run paint plain "$frames")
read -r layered_ms ulw_ms < <(run paint layered "$frames")
say "repainting the main window $frames times, plain and layered"
read -r main_plain_ms main_blit_ms tick_plain_ms tick_pixels window_pixels < <(bash "$wine_run" "$window_exe" paint plain "$frames" | tr -d '\r')
read -r main_layered_ms main_ulw_ms tick_layered_ms _ _ < <(bash "$wine_run" "$window_exe" paint layered "$frames" | tr -d '\r')
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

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
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1fx", a / b; else print "-" }'; }
printf 'load average %s at the start, %s at the end\n' "$load_start" "$load_end"
printf '%-58s %12s %10s\n' "full repaint, 1280x730" "ms/frame" "x floor"
printf '%-58s %12s %10s\n' "bench frame: images, text, gradients; BitBlt" "$plain_ms" "$(ratio "$plain_ms" "$blit_ms")"
printf '%-58s %12s %10s\n' "bench frame, UpdateLayeredWindow" "$layered_ms" "$(ratio "$layered_ms" "$ulw_ms")"
printf '%-58s %12s %10s\n' "main window after the check, plain" "$main_plain_ms" "$(ratio "$main_plain_ms" "$main_blit_ms")"
printf '%-58s %12s %10s\n' "main window after the check, layered" "$main_layered_ms" "$(ratio "$main_layered_ms" "$main_ulw_ms")"
printf '%-58s %12s\n' "floor: one BitBlt of 1280x730 (bench / main window)" "$blit_ms / $main_blit_ms"
printf '%-58s %12s\n' "floor: one UpdateLayeredWindow (bench / main window)" "$ulw_ms / $main_ulw_ms"
printf '\n%-58s %12s\n' "download progress tick in the main window" "ms/tick"
printf '%-58s %12s\n' "plain" "$tick_plain_ms"
printf '%-58s %12s\n' "layered" "$tick_layered_ms"
printf '%-58s %12s\n' "pixels painted per tick (of $window_pixels in the window)" "$tick_pixels"
printf '\n%-58s %12s\n' "decode of 1920x1080 ($(stat -c %s "$work/picture.jpg") B JPEG, $(stat -c %s "$work/picture.png") B PNG)" "ms/decode"
printf '%-58s %12s\n' "JPEG, image loader under Wine (to premultiplied DIB)" "$jpeg_ms"
printf '%-58s %12s\n' "JPEG, djpeg natively" "$djpeg_ms"
printf '%-58s %12s\n' "PNG, image loader under Wine (to premultiplied DIB)" "$png_ms"
printf '%-58s %12s\n' "PNG, pngtopnm natively" "$pngtopnm_ms"
