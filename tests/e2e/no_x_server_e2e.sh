#!/usr/bin/env bash
# A start in a Wayland session where no X server can be reached: without
# DISPLAY, and with a DISPLAY whose server does not run (XWayland not
# started). Each time the program writes one line that says it needs an X11
# display and ends with status 1 at once, having started no panel process.
# `vellomar restore` still works there. Needs a live Wayland compositor
# (tools/with-wayland.sh): GTK would otherwise pick its Wayland backend.
# Usage: no_x_server_e2e.sh <vellomar binary> <screenshot folder>
set -euo pipefail
bin="$1"
shots="$2"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
[ -S "${WAYLAND_DISPLAY:-}" ] || { echo "no Wayland compositor at WAYLAND_DISPLAY: skipped"; exit 77; }

# A display number no server listens on.
dead=""
for n in $(seq 700 799); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { dead=":$n"; break; }
done
[ -n "$dead" ] || fail "no free display number"

message="Vellomar needs an X11 display; in a Wayland session it runs through XWayland, which is not available here"
# run_without_x LABEL DISPLAY-OR-EMPTY: starts the program as a session's
# menu would and checks its end.
run_without_x() {
  local label="$1" display="$2" start end status lines left
  start=$(date +%s%N)
  set +e
  if [ -n "$display" ]; then
    env DISPLAY="$display" XDG_SESSION_TYPE=wayland timeout 10 "$bin" >"$log" 2>&1
  else
    env -u DISPLAY XDG_SESSION_TYPE=wayland timeout 10 "$bin" >"$log" 2>&1
  fi
  status=$?
  set -e
  end=$(date +%s%N)
  echo "$label: status $status after $(( (end - start) / 1000000 )) ms"
  [ "$status" -eq 1 ] || fail "$label: the program ended with status $status, not 1"
  lines="$(grep -a -c -F "$message" "$log" || true)"
  [ "$lines" -eq 1 ] || fail "$label: the log holds the X11 line $lines times, not once"
  # A generous deadline: the point is that it ends by itself, with no retries.
  [ $(( (end - start) / 1000000 )) -lt 5000 ] || fail "$label: the program took more than 5 s to end"
  ! grep -a -q "starting (panel)" "$log" || fail "$label: a panel process was started"
  left="$(own_program_pids "$bin")"
  if [ -n "$left" ]; then
    kill $left 2>/dev/null || true
    fail "$label: a process of the program still runs"
  fi
  grep -a -F "$message" "$log"
}

run_without_x "no DISPLAY" ""
run_without_x "DISPLAY without a server ($dead)" "$dead"

# Showing the desktop icons again needs no display.
set +e
env -u DISPLAY timeout 10 "$bin" restore >"$log" 2>&1
status=$?
set -e
[ "$status" -eq 0 ] || fail "restore without a display ended with status $status"
echo "restore without a display: status 0"
