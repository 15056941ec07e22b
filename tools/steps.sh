# Sourced by the build and test scripts. run_step NAME records what this
# process is doing, so that the run's watchdog (tools/watchdog.sh) can name
# the step that hung.
# VELTHARION_HANG_AT=TEXT makes a step whose name contains TEXT hang for
# good, to try the watchdog.
run_step() {
  if [ -n "${VELTHARION_STEPS:-}" ]; then
    printf '%s\n' "$1" >"$VELTHARION_STEPS/$BASHPID" 2>/dev/null || true
  fi
  if [ -n "${VELTHARION_HANG_AT:-}" ] && [[ $1 == *"$VELTHARION_HANG_AT"* ]]; then
    printf '[watchdog] VELTHARION_HANG_AT: hanging in step: %s\n' "$1" >&2
    sleep infinity
  fi
}
