#!/usr/bin/env bash
# The real shell and panel with a system tray (trayer): the tray shows the
# icon, the global hot key opens the spotlight over the work area and a
# second press closes it, the panel lists the fixture desktop's items, a left
# click on the icon opens the settings window and the menu's "Quit Vellomar"
# ends every process. Screenshots are saved.
# Usage: tray_hotkey_e2e.sh <vellomar binary> <panel probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
command -v trayer >/dev/null || { echo "no trayer: skipped"; exit 77; }

wait_for_program_gone "$bin"

wait_for() {  # wait_for TENTHS COMMAND...: true once the command succeeds
  local tenths="$1"; shift
  for _ in $(seq 1 "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# A desktop folder of three items.
desktop="$home/Desktop"
mkdir -p "$desktop/Projects"
echo "figures" >"$desktop/Quarterly report.txt"
convert -size 32x32 xc:orange "$desktop/Holiday.png"
export XDG_DESKTOP_DIR="$desktop"

# The orb away from the tray in the top right corner.
printf '{"orbPosition": {"left": 200, "top": 600}}\n' >"$home/config/Vellomar/settings.json"

trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 30 \
  --SetPartialStrut false >/dev/null 2>&1 &
track $!
tray_owned() { xdotool search --class trayer >/dev/null 2>&1; }
wait_for 100 tray_owned || fail "trayer showed no window"

start_program "$bin"
wait_panel_ready
echo "panel ready"

# ---- the icon in the tray ---------------------------------------------------
wait_for 100 tray_icon_viewable || fail "the tray shows no icon"
icon="$tray_icon"
info="$(xwininfo -id "$icon")"
ix=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
iy=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
iw=$(awk '/Width:/ {print $NF}' <<<"$info")
ih=$(awk '/Height:/ {print $NF}' <<<"$info")
echo "tray icon: ${iw}x${ih} at $ix,$iy"
# The icon's area is not one flat colour once the tray has painted it.
painted_shot e2e-tray.png "$ix $iy $iw $ih"

# ---- the hot key opens the spotlight over the work area ------------------------
import -window root "$shots/e2e-before-hotkey.png"
xdotool key ctrl+alt+space
served() { grep -a -q "panel request served (toggle, hotkey)" "$log"; }
wait_for 100 served || fail "the hot key sent the panel no request"
panel_shown() { xdotool search --onlyvisible --class VellomarPanelWindow >/dev/null 2>&1; }
wait_for 50 panel_shown || fail "the spotlight did not map the panel window"
panel="$(xdotool search --onlyvisible --class VellomarPanelWindow | head -n 1)"
read -r wx wy ww wh _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')
info="$(xwininfo -id "$panel")"
px=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
py=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
pw=$(awk '/Width:/ {print $NF}' <<<"$info")
ph=$(awk '/Height:/ {print $NF}' <<<"$info")
echo "spotlight: ${pw}x${ph} at $px,$py; work area ${ww}x${wh} at $wx,$wy"
changed_shot e2e-spotlight-hotkey.png "$px $py $pw $ph" e2e-before-hotkey.png
[ "$px,$py,$pw,$ph" = "$wx,$wy,$ww,$wh" ] || fail "the spotlight does not cover the work area"

xdotool key ctrl+alt+space
wait_for 100 bash -c '! xdotool search --onlyvisible --class VellomarPanelWindow >/dev/null 2>&1' ||
  fail "a second press did not close the spotlight"
echo "second press closed the spotlight"

# ---- the panel's desktop items ------------------------------------------------
listed() {
  grep -a "desktop snapshot: " "$log" | grep -a "Quarterly report.txt" | grep -a "Holiday.png" | grep -a "Projects" >/dev/null
}
wait_for 100 listed || fail "the panel's snapshot does not name the three fixture items"
grep -a "desktop snapshot: " "$log" | grep -a "Quarterly report.txt" | tail -n 1

# ---- a left click opens the settings window ------------------------------------
xdotool mousemove $(( ix + iw / 2 )) $(( iy + ih / 2 )) click 1
settings_shown() { xdotool search --onlyvisible --class VellomarSettingsWindow >/dev/null 2>&1; }
wait_for 200 settings_shown || fail "a left click on the icon opened no settings window"
echo "settings window open"

# ---- the menu's Quit ends every process -------------------------------------------
xdotool mousemove $(( ix + iw / 2 )) $(( iy + ih / 2 )) click 3
menu_shown() {
  xwininfo -root -children | grep '"VellomarTrayMessageWindow"' | awk '{print $1}' |
    while read -r id; do xwininfo -id "$id" | grep "Map State: IsViewable" >/dev/null && echo yes; done | grep yes >/dev/null
}
wait_for 50 menu_shown || fail "a right click showed no menu"
xdotool key Up Return
wait_own_program_gone "$bin" 100 || fail "processes still run 10 s after Quit: $(own_program_pids "$bin")"
echo "every process ended after Quit"
