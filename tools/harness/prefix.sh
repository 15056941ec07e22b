#!/usr/bin/env bash
# Makes the harness's private Wine prefix once and keeps it while it is valid
# (same Wine, same recipe). Safe to call from many processes at once.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
export WINEPREFIX=${VELTHARION_WINEPREFIX:-$root/build/wineprefix}
source "$here/wine-env.sh"

recipe=5
if ! wine_version=$(wine --version); then
  echo "[harness] wine --version failed" >&2
  exit 1
fi
want="$wine_version recipe $recipe"
stamp="$WINEPREFIX/.veltharion-ready"
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && exit 0

# Exclusive while the prefix is made; the harness holds it shared while it
# copies the prefix for a run.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && exit 0

echo "[harness] making Wine prefix $WINEPREFIX" >&2
rm -rf "$WINEPREFIX"
( unset DISPLAY; wineboot -i >/dev/null 2>&1 )

# The skin's Chinese faces draw with the CJK font. A UTF-16 .reg file keeps
# the Chinese value names intact whatever the console's charset.
reg="$WINEPREFIX/veltharion.reg"
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
  for face in "微软雅黑" "Microsoft YaHei" "宋体" "SimSun" "新宋体" "NSimSun" "黑体" "SimHei"; do
    printf '"%s"="WenQuanYi Micro Hei"\r\n' "$face"
  done
  # A crashing test must end, not wait on a crash dialog.
  printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n"ShowCrashDialog"=dword:00000000\r\n'
  # Xvfb runs no window manager: a managed window's hiding would wait for
  # one (2 s for every window destroyed), so Wine manages windows itself.
  printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n'
} | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$reg"
wine regedit /S "$reg" >/dev/null 2>&1
wineserver -w

check="$WINEPREFIX/veltharion-check.reg"
wine regedit /E "$check" 'HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements' >/dev/null 2>&1
wineserver -w
if ! iconv -f UTF-16 -t UTF-8 "$check" 2>/dev/null | grep -q '"微软雅黑"="WenQuanYi Micro Hei"'; then
  echo "[harness] the Wine prefix lacks the CJK font mapping" >&2
  exit 1
fi
rm -f "$reg" "$check"

# Wine links the user's Documents, Desktop and the like to the Unix home,
# which every prefix on the machine shares: tests of two runs would write one
# settings file, and into the home of whoever runs them. Each becomes a folder
# of the prefix; the file inside keeps Wine from turning it back into a link.
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  [ -L "$link" ] || continue
  rm -f "$link"
  mkdir -p "$link"
  : >"$link/.veltharion-keep"
done
echo "$want" >"$stamp"
