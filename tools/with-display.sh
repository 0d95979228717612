#!/usr/bin/env bash
# Runs a command with an X display. Without $DISPLAY (or with
# VELLOMAR_VIRTUAL_DISPLAY=1) it starts Xvfb with the openbox window manager
# and the xcompmgr compositor, and stops them afterwards.
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && [ "${VELLOMAR_VIRTUAL_DISPLAY:-0}" != "1" ]; then
  exec "$@"
fi
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension RANDR 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r num < "$fifo"
rm -f "$fifo"
export DISPLAY=":$num"
helpers=()
openbox >/dev/null 2>&1 & helpers+=($!)
xcompmgr >/dev/null 2>&1 & helpers+=($!)
cleanup() {
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
  kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
sleep 0.3
set +e
"$@"
rc=$?
set -e
exit $rc
