#!/usr/bin/env bash
# A list of 10,000 rows in a real window (the x86_64 build under Wine): the
# time to build it, lay it out, paint it, page down and paint, and select the
# last row and paint, beside the floor of drawing the same visible rows
# straight with FillRect and DrawText; then a tree of as many nodes (one
# root, branches of 100 leaves): build, lay out and paint, fold the root and
# paint, unfold it and paint:
#   tools/bench/list-bench.sh [BUILD_DIR] [ROWS] [RUNS]
# BUILD_DIR defaults to build/x86_64, ROWS to 10000, RUNS to 5 (medians are
# printed). An Xvfb display of its own is started and stopped by process id.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$(cd "${1:-$root/build/x86_64}" && pwd)
rows=${2:-10000}
runs=${3:-5}

install_if_missing Xvfb xvfb
build_bench_program list_bench

work=$(mktemp -d /tmp/list-bench.XXXXXX)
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

say "a list of $rows rows, $runs runs"
bash "$wine_run" "$bench_exe" "$rows" "$runs" | tr -d '\r' >"$work/figures"
{
  read -r build_ms layout_ms paint_ms scroll_ms select_ms floor_ms
  read -r tree_build_ms tree_layout_ms collapse_ms expand_ms
} <"$work/figures"

printf '\nList of %s rows in a 400x600 window (%s, %s), medians of %s runs\n' "$rows" "$(uname -m)" \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')" "$runs"
printf '%-58s %12s\n' "step" "ms"
printf '%-58s %12s\n' "build the rows (CListLabelElementUI, added to the list)" "$build_ms"
printf '%-58s %12s\n' "lay the list out" "$layout_ms"
printf '%-58s %12s\n' "paint the window" "$paint_ms"
printf '%-58s %12s\n' "page down and paint" "$scroll_ms"
printf '%-58s %12s\n' "select the last row (scrolled into view) and paint" "$select_ms"
printf '%-58s %12s\n' "floor: the visible rows by FillRect and DrawText" "$floor_ms"

printf '\nTree of %s nodes (one root, branches of up to 100 leaves), medians of %s runs\n' "$rows" "$runs"
printf '%-58s %12s\n' "step" "ms"
printf '%-58s %12s\n' "build the nodes (CTreeNodeUI, added depth first)" "$tree_build_ms"
printf '%-58s %12s\n' "lay the tree out and paint" "$tree_layout_ms"
printf '%-58s %12s\n' "fold the root (every other node hidden) and paint" "$collapse_ms"
printf '%-58s %12s\n' "unfold the root and paint" "$expand_ms"
printf '%-58s %12s\n' "floor: the visible rows by FillRect and DrawText" "$floor_ms"
