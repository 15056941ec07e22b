#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds everything and starts
# the stand-in publisher serving the demo game on loopback.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash tools/build.sh

ca_dir=$(sed -n 's/^set(VELTHARION_CA_DIR "\(.*\)")$/\1/p' "$root/build/deps-x86_64.cmake")
demo="$root/build/demo"
rm -rf "$demo" && mkdir -p "$demo"
python3 tools/standin/democontent.py --game-exe "$root/build/x86_64/bin/demogame.exe" --out "$demo/content"

python3 tools/standin/standin.py serve --content "$demo/content" \
  --cert "$ca_dir/server.pem" --key "$ca_dir/server.key" --port-file "$demo/ports.json" &
standin=$!
trap 'kill $standin 2>/dev/null; wait $standin 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$demo/ports.json" ] && break; sleep 0.1; done
[ -s "$demo/ports.json" ] || { echo "[demo] the stand-in publisher did not start" >&2; exit 1; }

cat <<MSG

Running now: the stand-in publisher on 127.0.0.1 (HTTPS, CA $ca_dir/ca.pem):
  $(cat "$demo/ports.json")
  web API answers the version check, the launcher information and the action
  report for the demo game (latest 1.0.1, "_sdk_diff" patch from 1.0.0);
  content network serves $demo/content (packages in pkg/, repair files in
  repair/, images in img/, the VC-runtime configuration in tool/pcgame/)
Built: $root/build/x86_64 and $root/build/i686 (libraries, demo game and tests).
The launcher's window and entry are not built yet, so no launcher starts;
this command will start it against the stand-in once it exists.
Press Ctrl-C to stop the stand-in publisher.
MSG
wait $standin
