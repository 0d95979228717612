#!/usr/bin/env bash
# The panel's fold after the pointer leaves it, in the same run on plain X11
# (tools/with-display.sh: Xvfb with openbox) and in a Wayland session
# (tools/with-wayland.sh: weston with XWayland, the pointer leaving onto
# weston's background, a native Wayland surface). Each round starts the
# program with a private home, rests on the orb until the panel shows, moves
# onto the panel, then away, and times the move to the panel's unmap.
# Prints the median per session and the machine's load.
# Usage: fold_bench.sh <vellomar binary> [rounds]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bin="$(realpath "$1")"
rounds="${2:-5}"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for session in x11 wayland; do
  rig="$root/tools/with-display.sh"
  [ "$session" = wayland ] && rig="$root/tools/with-wayland.sh"
  VELLOMAR_VIRTUAL_DISPLAY=1 bash "$rig" bash "$(dirname "${BASH_SOURCE[0]}")/fold_round.sh" "$bin" "$rounds" "$session"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
