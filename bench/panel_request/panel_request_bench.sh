#!/usr/bin/env bash
# Time from a show request being written to the panel window being mapped
# and its page's frame being ready, with a warm panel: the real shell and
# its panel under a display, 20 runs (hidden again between runs), medians.
# Usage: panel_request_bench.sh <vellomar binary> <panel probe> [runs]
# Without $DISPLAY, run it under tools/with-display.sh.
set -euo pipefail
bin="$1"
probe="$2"
runs="${3:-20}"
[ -n "${DISPLAY:-}" ] || { echo "needs DISPLAY (tools/with-display.sh)"; exit 2; }
home="$(mktemp -d)"
pid=""
# A panel process outlives its shell by up to three of its 2-second checks;
# one left over from an earlier run would take this run's shell window for
# its own, so each run waits for it to quit, before starting and at the end.
panel_gone() {
  local _
  for _ in $(seq 1 150); do
    xdotool search --class VellomarPanelWindow >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  echo "a panel of an earlier run is still there"
  return 1
}
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  panel_gone || true
  for _ in $(seq 1 10); do rm -rf "$home" 2>/dev/null && break; sleep 0.3; done
}
trap cleanup EXIT
mkdir -p "$home/run"
chmod 700 "$home/run"
log="$home/vellomar.log"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
  XDG_RUNTIME_DIR="$home/run" VELLOMAR_DEBUG_LOG=1 VELLOMAR_KEEP_DESKTOP_ICONS=1 GSETTINGS_BACKEND=memory
panel_gone || exit 1
"$bin" >"$log" 2>&1 &
pid=$!
"$probe" ready 40000 || { echo "the panel never reported ready"; cat "$log"; exit 1; }
# Warm: the page has settled (the start-up emits end after 1.5 s).
sleep 3
shell_win="$(xdotool search --class VellomarShellWindow | head -n 1)"
eval "$(xdotool getwindowgeometry --shell "$shell_win")"
# The requests are anchored at an orb-sized square away from the real orb,
# and the pointer rests on it, as a user's pointer rests on the orb that asked
# for the panel: the panel's own hover then keeps the panel, and the shell's
# hover, which sees no pointer on its orb, asks for nothing meanwhile.
read -r sw sh < <(xdotool getdisplaygeometry)
cx=$(( sw / 2 )); cy=$(( sh / 2 ))
if [ $(( X + WIDTH / 2 - cx )) -gt -200 ] && [ $(( X + WIDTH / 2 - cx )) -lt 200 ]; then cx=$(( sw / 4 )); fi
xdotool mousemove "$cx" "$cy" || true
"$probe" bench "$runs" "$log" $(( cx - 31 )) $(( cy - 31 )) $(( cx + 32 )) $(( cy + 32 )) || {
  echo "the end of the program's log:"
  tail -n 80 "$log"
  exit 1
}
