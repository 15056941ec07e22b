#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds both architectures and
# runs every test. The x86_64 build runs under Wine; the i686 build, the
# players' 32-bit release, is compiled and linked only.
# One watchdog bounds the whole run (VELTHARION_RUN_WATCHDOG seconds,
# default 4800): a hang anywhere ends it with a line naming the step.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -z "${VELTHARION_STEPS:-}" ]; then
  exec bash "$root/tools/watchdog.sh" "${VELTHARION_RUN_WATCHDOG:-4800}" bash "$root/tools/test.sh" "$@"
fi
source "$root/tools/steps.sh"
trap print_step_times EXIT
cd "$root"

run_step "test: set-up and builds"
bash tools/build.sh

run_step "test: stand-in publisher self-test"
echo "[test] stand-in publisher self-test" >&2
python3 -m unittest discover -s "$root/tools/standin" -p 'test_*.py'

run_step "test: x86_64 tests under Wine"
echo "[test] running the x86_64 tests under Wine" >&2
bash tools/harness/run-tests.sh "$root/build/x86_64"
