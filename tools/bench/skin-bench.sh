#!/usr/bin/env bash
# Skin loading benchmark (not a test): the time to open a 20 MB skin zip and
# parse every layout in it through the UI framework (skin_bench.exe under
# Wine) beside `unzip -p` and `xmllint --noout` on the same files (native),
# and the ratio of the two. Then the time to build the launcher's main window
# from its own skin (main_window_bench.exe, median of many builds), and with
# --before the same program of another build folder (an older checkout
# configured the same way) in the same run, alternating, as a ratio.
#   tools/bench/skin-bench.sh [BUILD_DIR] [--size-mib N] [--runs N] [--before BUILD_DIR]
# BUILD_DIR defaults to build/x86_64 (configured by tools/test.sh); 20 MiB
# and 5 runs (the median counts) by default. Work files go to build/bench
# (VELTHARION_BENCH_DIR moves them). The load average is printed with the
# figures: they mean little on a busy machine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$root/build/x86_64
size_mib=20
runs=5
before=
while [ $# -gt 0 ]; do
  case $1 in
    --size-mib) size_mib=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --before) before=$(cd "$2" && pwd); shift 2 ;;
    -*) echo "usage: $0 [BUILD_DIR] [--size-mib N] [--runs N] [--before BUILD_DIR]" >&2; exit 2 ;;
    *) build=$(cd "$1" && pwd); shift ;;
  esac
done
if [ ! -f "$build/build.ninja" ]; then
  say "configure the x86_64 build first: bash tools/test.sh"
  exit 1
fi
install_if_missing zip zip
install_if_missing unzip unzip
install_if_missing xmllint libxml2-utils
build_bench_program skin_bench
say "building the main window benchmark"
cmake --build "$build" --target main_window_bench >/dev/null
window_exes=("$build/bin/main_window_bench.exe")
if [ -n "$before" ]; then
  cmake --build "$before" --target main_window_bench >/dev/null
  window_exes+=("$before/bin/main_window_bench.exe")
fi

work=${VELTHARION_BENCH_DIR:-$root/build/bench}/skin
skin=$work/skin-${size_mib}mib.zip
layouts=$work/layouts-${size_mib}mib
export LC_ALL=C.UTF-8
if [ ! -f "$skin" ]; then
  say "making a ${size_mib} MiB skin zip"
  rm -rf "$work/src" && mkdir -p "$work/src"
  # Layouts like the launcher's (nested layouts, controls with a dozen
  # attributes, entities, comments), some 25 KB each and a few percent of the
  # zip once deflated;
  # incompressible images fill the rest, as in a real skin.
  python3 - "$work/src" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(15)
controls = ["Button", "Label", "Text", "Option", "CheckBox", "Progress", "Edit", "Control"]
def attrs(n):
    out = []
    for k in range(n):
        name = rng.choice(["name", "text", "pos", "width", "height", "bkimage", "textcolor", "font", "padding",
                           "tooltip", "hotimage", "pushedimage", "align", "visible", "float"]) + str(k)
        value = rng.choice(['file=&quot;img/btn.png&quot; source=&apos;0,0,100,40&apos; corner=&apos;4,4,4,4&apos;',
                            "0xFF1E2A3C", "10,10,10,10", "true", "&lt;start&gt; &amp; more", "label_%d" % rng.randint(0, 9999),
                            "\u5f00\u59cb\u6e38\u620f"])
        out.append('%s="%s"' % (name, value))
    return " ".join(out)
def layout(depth):
    parts = []
    for _ in range(rng.randint(2, 6)):
        if depth < 6 and rng.random() < 0.35:
            kind = rng.choice(["VerticalLayout", "HorizontalLayout", "TabLayout"])
            parts.append("<%s %s>\n%s</%s>\n" % (kind, attrs(rng.randint(2, 6)), layout(depth + 1), kind))
        else:
            parts.append("<%s %s/>\n" % (rng.choice(controls), attrs(rng.randint(4, 12))))
    return "".join(parts)
os.makedirs(os.path.join(root, "xml"), exist_ok=True)
for i in range(400):
    body = layout(0)
    text = ('\ufeff<?xml version="1.0" encoding="utf-8"?>\n<!-- layout %d -->\n'
            '<Window size="1280,730" caption="0,0,0,40">\n%s</Window>\n' % (i, body))
    with open(os.path.join(root, "xml", "layout%03d.xml" % i), "w", encoding="utf-8") as out:
        out.write(text)
PY
  (cd "$work/src" && zip -q -r -9 "$work/skin.tmp" xml)
  layouts_size=$(size_of "$work/skin.tmp")
  python3 - "$work/src/img" "$(( size_mib * 1048576 - layouts_size ))" <<'PY'
import os, sys
folder, total = sys.argv[1], max(0, int(sys.argv[2]))
os.makedirs(folder, exist_ok=True)
count = 40
for i in range(count):
    with open(os.path.join(folder, "image%02d.png" % i), "wb") as out:
        out.write(os.urandom(total // count))
PY
  (cd "$work/src" && zip -q -r -0 "$work/skin.tmp" img) && mv "$work/skin.tmp" "$skin"
  rm -rf "$layouts" && mkdir -p "$layouts" && unzip -q "$skin" 'xml/*' -d "$layouts"
  rm -rf "$work/src"
fi
layout_files=("$layouts"/xml/*.xml)
xmllint --noout "${layout_files[@]}" || { say "xmllint rejects the generated layouts"; exit 1; }

# A wineserver kept running, so no timed run pays for starting Wine.
warm_up_wine
skin_win=$(winpath "$skin")
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
inside=() wall=() native_unzip=() native_lint=() native=()
for _ in $(seq "$runs"); do
  start=$(now)
  line=$(bash "$wine_run" "$bench_exe" "$skin_win" | tr -d '\r')
  wall+=("$(elapsed "$start" "$(now)" 4)")
  read -r _ layout_count _ elements _ bytes _ seconds <<<"$line"
  inside+=("$seconds")

  start=$(now)
  unzip -p "$skin" 'xml/*.xml' >/dev/null
  middle=$(now)
  xmllint --noout "${layout_files[@]}"
  end=$(now)
  native_unzip+=("$(elapsed "$start" "$middle" 4)")
  native_lint+=("$(elapsed "$middle" "$end" 4)")
  native+=("$(elapsed "$start" "$end" 4)")
done
m_inside=$(printf '%s\n' "${inside[@]}" | median)
m_wall=$(printf '%s\n' "${wall[@]}" | median)
m_unzip=$(printf '%s\n' "${native_unzip[@]}" | median)
m_lint=$(printf '%s\n' "${native_lint[@]}" | median)
m_native=$(printf '%s\n' "${native[@]}" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf '\nSkin zip of %s MiB: %s layouts, %s bytes of XML, %s elements (median of %s runs)\n' \
  "$(awk -v s="$(size_of "$skin")" 'BEGIN { printf "%.1f", s / 1048576 }')" "$layout_count" "$bytes" "$elements" "$runs"
printf '%-58s %10s\n' "what" "seconds"
printf '%-58s %10s\n' "framework, open zip + parse every layout (Wine, in process)" "$m_inside"
printf '%-58s %10s\n' "framework, whole program run (Wine, with start-up)" "$m_wall"
printf '%-58s %10s\n' "unzip -p of the layouts (native)" "$m_unzip"
printf '%-58s %10s\n' "xmllint --noout of the same files (native)" "$m_lint"
printf '%-58s %10s\n' "unzip -p + xmllint --noout (native)" "$m_native"
printf 'ratio framework / native: %s in process, %s with Wine start-up\n' \
  "$(ratio "$m_inside" "$m_native")" "$(ratio "$m_wall" "$m_native")"

# The main window: each run builds it 200 times per program, the programs
# taking turns so load changes reach both alike.
builds=200
window_after=() window_before=() controls=
for _ in $(seq "$runs"); do
  for exe in "${window_exes[@]}"; do
    line=$(bash "$wine_run" "$exe" "$builds" | tr -d '\r')
    read -r _ _ _ controls _ seconds <<<"$line"
    if [ "$exe" = "${window_exes[0]}" ]; then window_after+=("$seconds"); else window_before+=("$seconds"); fi
  done
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
m_after=$(printf '%s\n' "${window_after[@]}" | median)
printf '\nLauncher main window from its skin: %s controls, median build of %s runs x %s builds\n' \
  "$controls" "$runs" "$builds"
printf '%-58s %10s\n' "what" "ms"
printf '%-58s %10s\n' "this build ($build)" "$(awk -v s="$m_after" 'BEGIN { printf "%.3f", s * 1000 }')"
if [ -n "$before" ]; then
  m_before=$(printf '%s\n' "${window_before[@]}" | median)
  printf '%-58s %10s\n' "before ($before)" "$(awk -v s="$m_before" 'BEGIN { printf "%.3f", s * 1000 }')"
  printf 'ratio this build / before: %s\n' "$(ratio "$m_after" "$m_before")"
fi
printf 'load average (1, 5, 15 min): %s at the start, %s at the end, on %s cores\n' "$load_start" "$load_end" "$(nproc)"
