#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds both architectures and
# runs every test. The x86_64 build runs under Wine; the i686 build, the
# players' 32-bit release, is compiled and linked only.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash tools/build.sh

echo "[test] stand-in publisher self-test" >&2
python3 -m unittest discover -s "$root/tools/standin" -p 'test_*.py'

echo "[test] running the x86_64 tests under Wine" >&2
bash tools/harness/run-tests.sh "$root/build/x86_64"
