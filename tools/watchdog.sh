#!/usr/bin/env bash
# Runs a command under one deadline for everything it starts:
#   tools/watchdog.sh SECONDS COMMAND [ARGS...]
# The command gets a process group of its own. Past the deadline the
# watchdog prints the steps still running (recorded with run_step from
# tools/steps.sh), sends TERM to the whole group so that the scripts' own
# clean-up runs, KILL 30 s later, and exits 124. Otherwise it exits with
# the command's status.
set -uo pipefail
limit=$1
shift

steps=$(mktemp -d /tmp/veltharion-steps.XXXXXX)
export VELTHARION_STEPS=$steps
# Not a group leader (no job control here), so setsid does not fork and
# $! is the new group's id.
setsid "$@" &
child=$!
trap 'kill -TERM -- -"$child" 2>/dev/null' INT TERM HUP

# Steps of processes still alive, in the order they began: outermost first.
running_steps() {
  local lane
  for lane in $(ls -tr "$steps"); do
    kill -0 "$lane" 2>/dev/null && cat "$steps/$lane"
  done
}

deadline=$((SECONDS + limit))
while kill -0 "$child" 2>/dev/null && [ $SECONDS -lt "$deadline" ]; do
  sleep 1
done

if kill -0 "$child" 2>/dev/null; then
  mapfile -t running < <(running_steps)
  echo "[watchdog] no end after ${limit}s; steps still running, outermost first:" >&2
  for s in "${running[@]}"; do echo "[watchdog]   $s" >&2; done
  kill -TERM -- -"$child" 2>/dev/null
  for _ in $(seq 30); do
    kill -0 -- -"$child" 2>/dev/null || break
    sleep 1
  done
  kill -KILL -- -"$child" 2>/dev/null
  wait "$child" 2>/dev/null
  last=unknown
  [ ${#running[@]} -gt 0 ] && last=${running[${#running[@]} - 1]}
  echo "[watchdog] run stopped after ${limit}s in step: $last" >&2
  rc=124
else
  wait "$child"
  rc=$?
fi
rm -rf "$steps"
exit $rc
