#!/usr/bin/env bash
# Runs a command in a Wayland session: Xvfb (the outer display), the weston
# compositor nested in it with XWayland, and the command with
# WAYLAND_DISPLAY, DISPLAY (XWayland's) and XDG_SESSION_TYPE=wayland set.
# OUTER_DISPLAY names the outer display: xdotool there drives weston's own
# pointer, and a screenshot of it shows what weston composites. Every process
# started here is stopped and reaped afterwards. Exit 77 when weston or
# XWayland is missing.
#   WAYLAND_WIDTH, WAYLAND_HEIGHT: weston's output (default 1800 x 1000)
set -euo pipefail
for tool in Xvfb weston Xwayland; do
  command -v "$tool" >/dev/null 2>&1 || { echo "with-wayland: $tool is missing: skipped"; exit 77; }
done
width="${WAYLAND_WIDTH:-1800}"
height="${WAYLAND_HEIGHT:-1000}"
session="$(mktemp -d)"
pids=()
cleanup() {
  local p
  for p in ${pids[@]+"${pids[@]}"}; do kill "$p" 2>/dev/null || true; done
  for p in ${pids[@]+"${pids[@]}"}; do wait "$p" 2>/dev/null || true; done
  rm -rf "$session"
}
trap cleanup EXIT

# The outer X display.
fifo="$session/displayfd"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "$((width + 120))x$((height + 80))x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
pids+=($!)
read -r outer <"$fifo"
export OUTER_DISPLAY=":$outer"

# weston wants a runtime folder of its own user, mode 0700; the command
# keeps it (its own programs may put a private one in place).
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -O "$XDG_RUNTIME_DIR" ]; then
  export XDG_RUNTIME_DIR="$session/run"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
socket="vellomar-wl-$$"
weston_log="$session/weston.log"
# The idle time 0 keeps weston from locking the screen ("Unlock your
# desktop") after 300 s without input.
DISPLAY=":$outer" weston --backend=x11-backend.so --use-pixman --width="$width" --height="$height" \
  --xwayland --socket="$socket" --idle-time=0 --log="$weston_log" >"$session/weston.out" 2>&1 &
weston_pid=$!
pids+=($weston_pid)
xwayland=""
for _ in $(seq 1 200); do
  xwayland="$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$weston_log" 2>/dev/null | head -n 1)"
  [ -n "$xwayland" ] && [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$xwayland" ]; then
  echo "with-wayland: weston did not start XWayland"
  cat "$session/weston.out" "$weston_log" 2>/dev/null || true
  exit 1
fi
# weston maps its X11 window on the outer display: the pointer starts there.
DISPLAY=":$outer" xdotool mousemove $((width / 2)) $((height / 2)) 2>/dev/null || true
# The socket by its full path: the command may use another runtime folder.
export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$socket" DISPLAY="$xwayland" XDG_SESSION_TYPE=wayland
export VELLOMAR_WESTON_LOG="$weston_log"
set +e
"$@"
rc=$?
set -e
exit $rc
