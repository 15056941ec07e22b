#!/usr/bin/env bash
# Runs the test suite of one build under Wine:
#   tools/harness/run-tests.sh BUILD_DIR [ctest arguments]
# Starts an Xvfb display, a persistent wineserver and the stand-in
# publisher's supervisor, runs ctest in parallel under a whole-run watchdog,
# and stops everything it started by process id, also on failure.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
shift

export WINEPREFIX=${VELTHARION_WINEPREFIX:-$root/build/wineprefix}
export VELTHARION_WINEPREFIX=$WINEPREFIX
export WINEDEBUG=-all
export LC_ALL=zh_CN.UTF-8
watchdog=${VELTHARION_TEST_WATCHDOG:-2400}
ca_dir=$(sed -n 's/^set(VELTHARION_CA_DIR "\(.*\)")$/\1/p' "$(sed -n 's/^VELTHARION_DEPS_FILE:FILEPATH=//p' "$build/CMakeCache.txt")")

run_dir=$(mktemp -d /tmp/veltharion-harness.XXXXXX)
pids=()
cleanup() {
  local rc=$?
  # Stop in reverse order of start; wineserver first asked to end its clients.
  if [ -n "${wineserver_pid:-}" ]; then
    wineserver -k 2>/dev/null || true
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  # Keep the servers' own logs of a failed run for the person reading it.
  if [ $rc -ne 0 ]; then
    mkdir -p "$build/harness-logs"
    cp "$run_dir"/*.log "$build/harness-logs/" 2>/dev/null || true
    echo "[harness] run failed; server logs in $build/harness-logs" >&2
  fi
  rm -rf "$run_dir"
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for_file() {
  local file=$1 what=$2
  for _ in $(seq 300); do
    [ -s "$file" ] && return 0
    sleep 0.1
  done
  echo "[harness] $what did not start" >&2
  return 1
}

bash "$here/prefix.sh"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$run_dir/display" 2>"$run_dir/xvfb.log" &
pids+=($!)
wait_for_file "$run_dir/display" "Xvfb"
export DISPLAY=":$(head -n1 "$run_dir/display")"

wineserver -f -p &
wineserver_pid=$!
pids+=($wineserver_pid)
# Start Wine's own service processes now, detached from any test's output:
# started by a test, they would inherit its pipes and keep ctest waiting.
wine wineboot >/dev/null 2>&1 </dev/null

# A certificate from the trusted CA for a host name that is not 127.0.0.1,
# for tests that expect the launcher to refuse it; made per run, as only the
# set-up's CA key can sign it.
other_host="$run_dir/other-host"
mkdir -p "$other_host"
openssl req -newkey rsa:2048 -nodes -keyout "$other_host/server.key" -out "$other_host/server.csr" \
  -subj "/CN=other-host.invalid" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:other-host.invalid\n' \
  >"$other_host/server.ext"
openssl x509 -req -in "$other_host/server.csr" -CA "$ca_dir/ca.pem" -CAkey "$ca_dir/ca.key" \
  -CAserial "$other_host/ca.srl" -CAcreateserial -days 2 -sha256 -extfile "$other_host/server.ext" \
  -out "$other_host/server.pem" 2>/dev/null

# The demo game's packages, repair files and images that every stand-in
# instance serves, made from this build's demo game program.
python3 "$root/tools/standin/democontent.py" --game-exe "$build/bin/demogame.exe" --out "$run_dir/demo"

python3 "$root/tools/standin/standin.py" supervise --port-file "$run_dir/standin.port" \
  --cert "$ca_dir/server.pem" --key "$ca_dir/server.key" --log-dir "$run_dir" --demo "$run_dir/demo" \
  --unknown-ca-cert "$ca_dir/unknown-ca/server.pem" --unknown-ca-key "$ca_dir/unknown-ca/server.key" \
  --other-host-cert "$other_host/server.pem" --other-host-key "$other_host/server.key" &
pids+=($!)
wait_for_file "$run_dir/standin.port" "The stand-in publisher"
export VELTHARION_STANDIN_CONTROL="127.0.0.1:$(cat "$run_dir/standin.port")"

echo "[harness] display $DISPLAY, stand-in control $VELTHARION_STANDIN_CONTROL, watchdog ${watchdog}s" >&2
timeout --kill-after=30 "$watchdog" ctest --test-dir "$build" -j"$(nproc)" --output-on-failure "$@"
