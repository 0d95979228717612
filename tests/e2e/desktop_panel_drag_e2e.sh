#!/usr/bin/env bash
# The real shell, panel and settings window, driven as a user would, with
# the orb on the screen's right edge (the detached panel opens on its left):
# a rest on the orb opens the detached panel, which folds again; in the
# settings window, Startup & Interaction, "Desktop resident mode" on: the
# desktop panel shows centred (not where the detached panel was); it is
# dragged by its top edge towards where the detached panel opens; the mode is
# switched off again in the settings window; a rest on the orb then opens the
# detached panel beside the orb, not where the desktop panel was dragged to.
# Screenshots: the settings window with the mode on
# (e2e-desktop-panel-mode-on.png), the desktop panel before and after the
# drag, the settings window with the mode off (e2e-desktop-panel-mode-off.png)
# and the detached panel (e2e-detached-after-drag.png).
# Usage: desktop_panel_drag_e2e.sh <vellomar binary> <screenshot folder>
set -euo pipefail
bin="$1"
shots="$2"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
wait_for_program_gone "$bin"
settings="$home/config/Vellomar/settings.json"
read -r screen_w screen_h < <(xdpyinfo 2>/dev/null | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }') ||
  { screen_w=1920; screen_h=1080; }
# The orb (63 px at the default size) 75 px from the right edge, at mid-height.
printf '{"orbPosition": {"left": %d, "top": %d}}\n' $(( screen_w - 138 )) $(( screen_h / 2 - 122 )) >"$settings"

# Design positions (page pixels) of the controls clicked here; they come
# from the page test of the screenshots.
nav_behavior="111 258"
desktop_panel_switch="796 245"

visible_window() {  # the first viewable window of the class
  local w
  for w in $(xdotool search --class "$1" 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep "IsViewable" >/dev/null && { echo "$w"; return 0; }
  done
  return 1
}
desktop_panel_enabled() { grep -E "\"desktopPanelEnabled\": *$1" "$settings" >/dev/null; }

xdotool mousemove 1000 900
start_program "$bin"
wait_for 'orb=$(visible_window VellomarShellWindow)' 300 || fail "the orb window was never mapped"

# ---- a rest on the orb first: the detached panel opens beside it and folds
# again (the panel keeps the place of this show) ----------------------------------
read -r ol ot ow oh <<<"$(geometry "$orb")"
# A rest that comes before the panel is ready opens it once it is.
xdotool mousemove $((ol + ow / 2)) $((ot + oh / 2)) sleep 0.1 mousemove $((ol + ow / 2 + 1)) $((ot + oh / 2))
wait_for 'first=$(visible_window VellomarPanelWindow)' 600 || fail "a rest on the orb opened no detached panel"
echo "first detached panel at $(geometry "$first")"
xdotool mousemove 1000 900
wait_for '! visible_window VellomarPanelWindow >/dev/null' 100 || fail "the first detached panel did not fold"

# ---- the settings window, moved to the screen's bottom-left corner, clear
# of the orb and of the desktop panel's top edge ----------------------------------
"$bin" settings >"$home/settings.log" 2>&1 &
settings_pid=$!
track "$settings_pid"
wait_for 'settings_win=$(visible_window VellomarSettingsWindow)' 300 || fail "vellomar settings opened no window"
read -r _ _ sw sh < <(geometry "$settings_win")
xdotool windowmove "$settings_win" 0 $(( screen_h - sh ))
wait_for 'read -r sx sy _ _ < <(geometry "$settings_win"); [ "$sx,$sy" = "0,$(( screen_h - sh ))" ]' 50 ||
  fail "the settings window did not move"
settings_geo="$sx $sy $sw $sh"
echo "settings window at $settings_geo"
painted_shot e2e-desktop-panel-settings.png "$settings_geo"
click_setting() {  # click_setting POSITION: a click on the settings page
  local x y
  read -r x y < <(settings_point "$1" "$settings_geo")
  xdotool mousemove "$x" "$y" click 1
}
click_setting "$nav_behavior"
wait_for 'grep -a "vellomar-trace settings-section {\"id\":\"settings-section-behavior\"}" "$home/settings.log" >/dev/null' 200 ||
  fail "the Startup & Interaction section did not open: $(cat -v "$home/settings.log")"

# ---- mode on: the desktop panel shows, centred on the screen's work area ----------------
click_setting "$desktop_panel_switch"
wait_for 'desktop_panel_enabled true' 50 || fail "the switch did not turn the desktop resident mode on: $(cat "$settings")"
wait_for 'win=$(visible_window VellomarPanelWindow)' 300 || fail "no desktop panel window appeared"
wait_for '! visible_window VellomarShellWindow >/dev/null' 100 || fail "the orb stayed with the desktop panel on"
import -window root "$shots/e2e-desktop-panel-mode-on.png"
echo "screenshot: $shots/e2e-desktop-panel-mode-on.png"
read -r l t w h <<<"$(geometry "$win")"
echo "desktop panel at $l,$t ${w}x${h}"
read -r wl wt ww wh < <(xprop -root _NET_WORKAREA 2>/dev/null |
  awk -F'= ' '/=/ { gsub(/ /, "", $2); split($2, v, ","); print v[1], v[2], v[3], v[4] }') ||
  { wl=0; wt=0; ww=$screen_w; wh=$screen_h; }
[ "$l,$t" = "$(( wl + (ww - w) / 2 )),$(( wt + (wh - h) / 2 ))" ] ||
  fail "the desktop panel is at $l,$t, not centred on the work area $wl,$wt ${ww}x${wh}"
# The page binds its drag handler once it has painted.
painted_shot e2e-desktop-panel-before-drag.png "$l $t $w $h"

# ---- the drag: a press near the panel's top edge, on its plain background -------------
# The pointer came from the settings window, so the panel is idle and lets
# clicks through; resting on it makes it active (full opacity) again.
opacity() { xprop -id "$win" _NET_WM_WINDOW_OPACITY 2>/dev/null | awk '/= [0-9]+$/ { print $NF }'; }
xdotool mousemove $((l + w / 2)) $((t + 10))
wait_for '[ "$(opacity)" = "$(( 0xffffffff ))" ]' 100 || fail "the desktop panel did not turn active under the pointer ($(opacity))"
xdotool mousedown 1
# Left and down, to where the detached panel opens beside the orb.
for i in $(seq 1 20); do xdotool mousemove $((l + w / 2 - i * 2)) $((t + 10 + i * 3)); sleep 0.03; done
xdotool mouseup 1
wait_for 'grep "desktopPanelPosition" "$settings" >/dev/null' 50 || fail "the drag stored no desktop panel place"
read -r dl dt _ _ <<<"$(geometry "$win")"
echo "dragged to $dl,$dt"
[ "$dl,$dt" != "$l,$t" ] || fail "the drag did not move the desktop panel"
painted_shot e2e-desktop-panel-after-drag.png "$dl $dt $w $h"

# ---- mode off in the settings window: the panel hides, the orb returns --------------------
click_setting "$desktop_panel_switch"
wait_for 'desktop_panel_enabled false' 50 || fail "the switch did not turn the desktop resident mode off: $(cat "$settings")"
wait_for '! visible_window VellomarPanelWindow >/dev/null' 100 || fail "the desktop panel stayed after it was switched off"
wait_for 'orb=$(visible_window VellomarShellWindow)' 100 || fail "the orb is not shown"
import -window root "$shots/e2e-desktop-panel-mode-off.png"
echo "screenshot: $shots/e2e-desktop-panel-mode-off.png"
read -r ol ot ow oh <<<"$(geometry "$orb")"
echo "orb window at $ol,$ot ${ow}x${oh}"

# ---- a rest on the orb opens the detached panel beside it -----------------------------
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
  import -window root "$shots/e2e-detached-after-drag.png"
  fail "the detached panel is not beside the orb: $(cat "$home/placed" 2>/dev/null || echo "no panel window")"
fi
cat "$home/placed"
read -r _ _ _ px py pw ph < <(sed 's/[ ,x]/ /g' "$home/placed")
painted_shot e2e-detached-after-drag.png "$px $py $pw $ph"
