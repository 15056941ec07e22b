#!/usr/bin/env bash
# Runs the test suite of one build under Wine:
#   tools/harness/run-tests.sh BUILD_DIR [ctest arguments]
# Gives the run a Wine prefix of its own (a copy of the build's), starts an
# Xvfb display, the prefix's wineserver and the stand-in publisher's
# supervisor, runs ctest in parallel, and stops everything it started by
# process id, also on failure. Run on its own, it bounds itself with a
# watchdog (VELTHARION_TEST_WATCHDOG seconds, default 2400); under
# tools/test.sh the whole run's watchdog bounds it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "${VELTHARION_STEPS:-}" ]; then
  exec bash "$root/tools/watchdog.sh" "${VELTHARION_TEST_WATCHDOG:-2400}" bash "$here/run-tests.sh" "$@"
fi
source "$root/tools/steps.sh"
build=$(cd "$1" && pwd)
shift

template=${VELTHARION_WINEPREFIX:-$root/build/wineprefix}
source "$here/wine-env.sh"
ca_dir=$(sed -n 's/^set(VELTHARION_CA_DIR "\(.*\)")$/\1/p' "$(sed -n 's/^VELTHARION_DEPS_FILE:FILEPATH=//p' "$build/CMakeCache.txt")")

# Screenshots of this run, kept whatever its outcome; the ten newest runs'
# folders stay.
shots_root="$build/screenshots"
shots="$shots_root/$(date -u +%Y%m%d-%H%M%S)-$$"
mkdir -p "$shots"
ls -1d "$shots_root"/*/ 2>/dev/null | sort | head -n -10 | xargs -r -d '\n' rm -rf
# Wine maps drive Z: to the Unix root.
export VELTHARION_SCREENSHOTS="Z:${shots//\//\\}"

run_dir=$(mktemp -d /tmp/veltharion-harness.XXXXXX)
pids=()
seat_prefixes=()
started_prefixes=()
cleanup() {
  local rc=$?
  # The prefixes are this run's own, so ending their wineservers' clients
  # reaches no other run's processes.
  local prefix
  for prefix in "${started_prefixes[@]}"; do
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
  # Stop in reverse order of start.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  # Wine's services run in sessions of their own and outlive a wineserver
  # that a watchdog's TERM ended first; whatever still runs on this run's
  # prefixes is this run's.
  local file
  for prefix in "${seat_prefixes[@]}"; do
    for file in $(grep -lszxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ); do
      file=${file#/proc/}
      [ "${file%/environ}" = $$ ] || kill -9 "${file%/environ}" 2>/dev/null || true
    done
  done
  # Keep the servers' own logs of a failed run for the person reading it.
  if [ $rc -ne 0 ]; then
    mkdir -p "$build/harness-logs"
    cp "$run_dir"/*.log "$build/harness-logs/" 2>/dev/null || true
    echo "[harness] run failed; server logs in $build/harness-logs" >&2
  fi
  rm -rf "$run_dir"
  local count
  count=$(find "$shots" -name '*.png' 2>/dev/null | wc -l)
  if [ "$count" -gt 0 ]; then
    echo "[harness] screenshots ($count): $shots" >&2
  else
    rmdir "$shots" 2>/dev/null || true
    echo "[harness] no screenshots taken" >&2
  fi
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

run_step "harness: making the Wine prefix"
WINEPREFIX=$template bash "$here/prefix.sh"
# A seat per run: a copy of the prefix, an Xvfb display and the copy's
# wineserver with Wine's own service processes started. Another run's
# clean-up or a remade template cannot touch this run's processes or files.
# Sets seat_display.
start_seat() {
  local name=$1 prefix=$2
  run_step "harness: copying the Wine prefix for the $name display"
  seat_prefixes+=("$prefix")
  (
    flock -s 9
    cp -a "$template" "$prefix"
  ) 9>"$template.lock"
  [ -f "$prefix/.veltharion-ready" ] || { echo "[harness] the copied Wine prefix is incomplete" >&2; exit 1; }

  run_step "harness: starting Xvfb for the $name display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$run_dir/display-$name" 2>"$run_dir/xvfb-$name.log" &
  pids+=($!)
  wait_for_file "$run_dir/display-$name" "Xvfb"
  seat_display=":$(head -n1 "$run_dir/display-$name")"

  run_step "harness: starting wineserver and wineboot for the $name display"
  WINEPREFIX=$prefix wineserver -f -p &
  pids+=($!)
  started_prefixes+=("$prefix")
  # Start Wine's own service processes now, detached from any test's output:
  # started by a test, they would inherit its pipes and keep ctest waiting.
  WINEPREFIX=$prefix DISPLAY=$seat_display wine wineboot >/dev/null 2>&1 </dev/null
}

# Every test's seat but the launcher's end-to-end tests', which have one of
# their own (wine-run.sh --launcher-display): their windows take the
# activation, and with a display and wineserver apart they run beside the
# other tests that do.
start_seat main "$run_dir/prefix"
export WINEPREFIX=$run_dir/prefix
export VELTHARION_WINEPREFIX=$WINEPREFIX
export DISPLAY=$seat_display
start_seat launcher "$run_dir/launcher-prefix"
export VELTHARION_LAUNCHER_WINEPREFIX=$run_dir/launcher-prefix
export VELTHARION_LAUNCHER_DISPLAY=$seat_display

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
run_step "harness: making the demo content"
python3 "$root/tools/standin/democontent.py" --game-exe "$build/bin/demogame.exe" --out "$run_dir/demo"

run_step "harness: starting the stand-in publisher"
python3 "$root/tools/standin/standin.py" supervise --port-file "$run_dir/standin.port" \
  --cert "$ca_dir/server.pem" --key "$ca_dir/server.key" --log-dir "$run_dir" --demo "$run_dir/demo" \
  --unknown-ca-cert "$ca_dir/unknown-ca/server.pem" --unknown-ca-key "$ca_dir/unknown-ca/server.key" \
  --other-host-cert "$other_host/server.pem" --other-host-key "$other_host/server.key" &
pids+=($!)
wait_for_file "$run_dir/standin.port" "The stand-in publisher"
export VELTHARION_STANDIN_CONTROL="127.0.0.1:$(cat "$run_dir/standin.port")"

run_step "harness: ctest"
echo "[harness] display $DISPLAY, the launcher's $VELTHARION_LAUNCHER_DISPLAY, stand-in control $VELTHARION_STANDIN_CONTROL, Wine prefix $WINEPREFIX" >&2
# Most tests spend their time waiting on servers, time-outs and Wine, so a
# small machine still runs four at once; a -j among the arguments overrides this.
jobs=$(nproc)
[ "$jobs" -ge 4 ] || jobs=4
ctest --test-dir "$build" -j"$jobs" --output-on-failure "$@"
