#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests) and starts
# it (shell mode).
# Without $DISPLAY it runs in a virtual display and saves a screenshot to
# build/screenshots/run.png once the orb's window shows (a few seconds
# after that, at most a minute on a busy machine).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/tools/setup.sh"
BUILD_TARGET=vellomar bash "$root/tools/build.sh"
if [ -n "${DISPLAY:-}" ]; then
  exec "$build/vellomar" "$@"
fi
mkdir -p "$build/screenshots"
bash "$root/tools/with-display.sh" bash -c '
  "$0/vellomar" "${@:1}" & pid=$!
  for _ in $(seq 1 120); do
    xdotool search --onlyvisible --class VellomarShellWindow >/dev/null 2>&1 && break
    sleep 0.5
  done
  sleep "${VELLOMAR_RUN_SECONDS:-6}"
  import -window root "$0/screenshots/run.png" && echo "screenshot: $0/screenshots/run.png"
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; true
' "$build" "$@"
