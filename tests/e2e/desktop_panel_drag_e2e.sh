#!/usr/bin/env bash
# The real shell and panel: the desktop panel is dragged to another place,
# then switched off in the settings file; a rest on the orb then opens the
# detached panel beside the orb, not where the desktop panel was dragged to.
# A screenshot of the detached panel is saved.
# Usage: desktop_panel_drag_e2e.sh <vellomar binary> <screenshot folder>
set -euo pipefail
bin="$1"
shots="$2"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
settings="$home/config/Vellomar/settings.json"
echo '{"desktopPanelEnabled": true, "orbPosition": {"left": 4, "top": 183}}' >"$settings"

visible_window() {  # the first viewable window of the class
  local w
  for w in $(xdotool search --class "$1" 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep "IsViewable" >/dev/null && { echo "$w"; return 0; }
  done
  return 1
}
xdotool mousemove 1000 900
start_program "$bin"
wait_for 'win=$(visible_window VellomarPanelWindow)' 300 || fail "no desktop panel window appeared"
read -r l t w h <<<"$(geometry "$win")"
echo "desktop panel at $l,$t ${w}x${h}"
# The page binds its drag handler once it has painted.
painted_shot e2e-desktop-panel-before-drag.png "$l $t $w $h"

# A press near the panel's top edge, on its plain background, drags it.
xdotool mousemove $((l + w / 2)) $((t + 10)) mousedown 1
for i in $(seq 1 20); do xdotool mousemove $((l + w / 2 + i * 15)) $((t + 10 + i * 8)); sleep 0.03; done
xdotool mouseup 1
wait_for 'grep "desktopPanelPosition" "$settings" >/dev/null' 50 || fail "the drag stored no desktop panel place"
read -r dl dt _ _ <<<"$(geometry "$win")"
echo "dragged to $dl,$dt"
[ "$dl,$dt" != "$l,$t" ] || fail "the drag did not move the desktop panel"

# Switched off in the file: the panel's watcher hides it.
python3 - "$settings" <<'PY'
import json, os, sys
path = sys.argv[1]
data = json.load(open(path))
data["desktopPanelEnabled"] = False
with open(path + ".tmp", "w") as f:
    json.dump(data, f)
os.replace(path + ".tmp", path)
PY
wait_for '! visible_window VellomarPanelWindow >/dev/null' 100 || fail "the desktop panel stayed after it was switched off"
wait_for 'orb=$(visible_window VellomarShellWindow)' 100 || fail "the orb is not shown"
read -r ol ot ow oh <<<"$(geometry "$orb")"
echo "orb window at $ol,$ot ${ow}x${oh}"

# A rest on the orb opens the detached panel beside it.
beside() {
  local p px py pw ph
  p=$(visible_window VellomarPanelWindow) || return 1
  read -r px py pw ph <<<"$(geometry "$p")"
  echo "detached panel at $px,$py ${pw}x${ph}" >"$home/placed"
  [ $(( px - (ol + ow) )) -le 40 ] && [ $(( px - (ol + ow) )) -ge -40 ] && return 0
  [ $(( (px + pw) - ol )) -le 40 ] && [ $(( (px + pw) - ol )) -ge -40 ]
}
xdotool mousemove $((ol + ow / 2)) $((ot + oh / 2)) sleep 0.1 mousemove $((ol + ow / 2 + 1)) $((ot + oh / 2))
if ! wait_for beside 100; then
  fail "the detached panel is not beside the orb: $(cat "$home/placed" 2>/dev/null || echo "no panel window")"
fi
cat "$home/placed"
read -r _ _ _ px py pw ph < <(sed 's/[ ,x]/ /g' "$home/placed")
painted_shot e2e-detached-after-drag.png "$px $py $pw $ph"
