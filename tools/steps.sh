# Sourced by the build and test scripts. run_step NAME records what this
# process is doing, so that the run's watchdog (tools/watchdog.sh) can name
# the step that hung, and when it began, with its depth (the script that
# sources this inside another script's step is one deeper) and the load
# average, so that print_step_times can tell how long each step took.
# VELTHARION_HANG_AT=TEXT makes a step whose name contains TEXT hang for
# good, to try the watchdog.
VELTHARION_STEP_DEPTH=$((${VELTHARION_STEP_DEPTH:-0} + 1))
export VELTHARION_STEP_DEPTH
run_step() {
  if [ -n "${VELTHARION_STEPS:-}" ]; then
    printf '%s\n' "$1" >"$VELTHARION_STEPS/$BASHPID" 2>/dev/null || true
    printf '%s %s %s %s\n' "$(date +%s.%N)" "$VELTHARION_STEP_DEPTH" "$(cut -d' ' -f1 /proc/loadavg)" "$1" \
      >>"$VELTHARION_STEPS/.times" 2>/dev/null || true
  fi
  if [ -n "${VELTHARION_HANG_AT:-}" ] && [[ $1 == *"$VELTHARION_HANG_AT"* ]]; then
    printf '[watchdog] VELTHARION_HANG_AT: hanging in step: %s\n' "$1" >&2
    sleep infinity
  fi
}

# Prints on standard error how long each step of the run took so far, inner
# steps indented under theirs: a step lasts until the next one of its depth
# or an outer one begins, the last ones until now. Each with the 1-minute
# load average when it began, since times under load are not a quiet
# machine's.
print_step_times() {
  [ -n "${VELTHARION_STEPS:-}" ] && [ -s "$VELTHARION_STEPS/.times" ] || return 0
  python3 - "$VELTHARION_STEPS/.times" "$(date +%s.%N)" "$(cut -d' ' -f1-3 /proc/loadavg)" >&2 <<'PY' || true
import sys
steps = []
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    parts = line.rstrip("\n").split(" ", 3)
    if len(parts) == 4:
        steps.append((float(parts[0]), int(parts[1]), parts[2], parts[3]))
now = float(sys.argv[2])
top = min(depth for _, depth, _, _ in steps)

def span(seconds):
    minutes, seconds = divmod(int(round(seconds)), 60)
    return f"{minutes}m {seconds:02d}s" if minutes else f"{seconds}s"

print(f"[steps] time of each step (load average at the end: {sys.argv[3]})")
print(f"[steps]   {'step':<58} {'time':>9} {'load at start':>14}")
for i, (start, depth, load, name) in enumerate(steps):
    end = next((s[0] for s in steps[i + 1:] if s[1] <= depth), now)
    label = "  " * (depth - top) + name
    print(f"[steps]   {label:<58} {span(end - start):>9} {load:>14}")
print(f"[steps]   {'total':<58} {span(now - steps[0][0]):>9}")
PY
}
