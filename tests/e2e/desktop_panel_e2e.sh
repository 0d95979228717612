#!/usr/bin/env bash
# The real program (the shell, which starts the panel process) with the
# desktop panel switched on: the panel sits
# on the desktop above a desktop-type window; once the pointer has left it,
# it turns idle (faded, click-through), and a click on it reaches the window
# below; the hot key's search over it ends on Escape with the focus on its
# clear button. The search finds a file of the private desktop and lists it.
# Screenshots of the desktop panel and the search are saved.
# Usage: desktop_panel_e2e.sh <vellomar binary> <desktop_click_target binary> <screenshot folder>
set -euo pipefail
bin="$1"
target="$2"
shots="$3"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
echo '{"desktopPanelEnabled": true, "desktopPanelIdleOpacity": 40}' >"$home/config/Vellomar/settings.json"
# The file the hot-key search is to find.
mkdir -p "$home/Desktop"
echo "a note" >"$home/Desktop/notes.txt"

read -r screen_w screen_h < <(xdpyinfo 2>/dev/null | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }') \
  || { screen_w=1920; screen_h=1080; }
"$target" 0 0 "$screen_w" "$screen_h" >"$home/target.log" 2>&1 &
track $!
for _ in $(seq 1 150); do grep -q ready "$home/target.log" && break; sleep 0.1; done
grep -q ready "$home/target.log" || { echo "the click target never mapped"; cat "$home/target.log"; exit 1; }

xdotool mousemove 5 5
start_program "$bin"

# The desktop panel's window, mapped.
win=""
for _ in $(seq 1 300); do
  for w in $(xdotool search --class VellomarPanelWindow 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep "IsViewable" >/dev/null && win="$w"
  done
  [ -n "$win" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "the shell ended early:"; cat "$log"; exit 1; }
  sleep 0.1
done
[ -n "$win" ] || { echo "no desktop panel window appeared:"; cat "$log"; exit 1; }
geometry() { xwininfo -id "$win" | awk -v k="$1" '$0 ~ k { print $NF }'; }
left=$(geometry "Absolute upper-left X"); top=$(geometry "Absolute upper-left Y")
width=$(geometry "Width:"); height=$(geometry "Height:")
echo "desktop panel at ${left},${top} ${width}x${height}"
xprop -id "$win" _NET_WM_STATE | grep _NET_WM_STATE_BELOW >/dev/null || { echo "the desktop panel is not kept below"; exit 1; }

# The pointer is away from the panel: it fades to the idle opacity (40 %, as
# the window's alpha of 102 in each byte).
# The window's opacity property (empty when it is unset or the window is gone).
opacity() { xprop -id "$win" _NET_WM_WINDOW_OPACITY 2>/dev/null | awk '/= [0-9]+$/ { print $NF }'; }
idle_opacity=$(( 102 * 0x01010101 ))
idle=0
for _ in $(seq 1 200); do
  [ "$(opacity)" = "$idle_opacity" ] && { idle=1; break; }
  sleep 0.1
done
if [ "$idle" != 1 ]; then
  echo "the desktop panel never faded to the idle opacity with the pointer away (opacity $(opacity)):"
  cat "$log"
  exit 1
fi
shot="$shots/e2e-desktop-panel.png"
import -window root "$shot"
echo "screenshot: $shot (idle opacity $(opacity))"

# Move and click in one command, within one tick of the poll: the idle panel
# lets the click through to the window below.
cx=$((left + width / 2)); cy=$((top + height / 2))
xdotool mousemove "$cx" "$cy" click 1
for _ in $(seq 1 300); do grep -q "^press $cx $cy\$" "$home/target.log" && break; sleep 0.1; done
if ! grep -q "^press $cx $cy\$" "$home/target.log"; then
  echo "the click at $cx,$cy did not reach the window below the idle desktop panel:"
  cat "$home/target.log"
  exit 1
fi
echo "the click at $cx,$cy went through the idle desktop panel"

# The pointer now rests on the panel's uncovered part: it turns active,
# comes back to full opacity and takes the next click itself.
active=0
for _ in $(seq 1 300); do
  [ "$(opacity)" = "4294967295" ] && { active=1; break; }
  sleep 0.1
done
[ "$active" = 1 ] || { echo "the desktop panel stayed idle under the pointer (opacity $(opacity)):"; xprop -id "$win" _NET_WM_WINDOW_OPACITY; kill -0 "$pid" && echo "panel alive"; cat "$log"; exit 1; }
xdotool click 1
# A click beside the panel reaches the window below; the X server delivers
# the clicks in order, so once it is logged, a click let through would be too.
bx=$(( left > 10 ? 5 : screen_w - 5 )); by=$(( top > 10 ? 5 : screen_h - 5 ))
xdotool mousemove "$bx" "$by" click 1
for _ in $(seq 1 300); do grep "^press $bx $by\$" "$home/target.log" >/dev/null && break; sleep 0.1; done
grep "^press $bx $by\$" "$home/target.log" >/dev/null ||
  { echo "the click beside the panel at $bx,$by never reached the window below:"; cat "$home/target.log"; exit 1; }
presses=$(grep -c "^press " "$home/target.log" || true)
[ "$presses" = 2 ] || { echo "the active desktop panel let a click through:"; cat "$home/target.log"; exit 1; }
echo "the active desktop panel took the next click"

# ---- the hot-key search over the desktop panel, ended by Escape off its field -------------
# The hot key opens the search in the shell's window over the work area; a
# name typed there lists the desktop's file that has it; with the focus moved
# from the field to its clear button, Escape ends the search as the field's
# own Escape does: the search window goes.
shell_search_shown() {
  local w
  for w in $(xdotool search --onlyvisible --class VellomarShellWindow 2>/dev/null); do
    [ "$(xwininfo -id "$w" | awk '/Width:/ { print $NF }')" -gt 400 ] && return 0
  done
  return 1
}
import -window root "$shots/e2e-desktop-panel-before-search.png"
xdotool key ctrl+alt+space
wait_for shell_search_shown 100 || fail "the hot key opened no search over the desktop panel"
xdotool type --delay 60 "notes"
wait_for 'last_trace search | grep "\"mode\":\"desktopSearch\",\"query\":\"notes\"" >/dev/null' 100 ||
  fail "the search field did not take the typing: $(last_trace search)"
# The result row: the list reaches the shell's page as the search opens, or
# with the first scan's state a moment later.
wait_for 'last_trace search | grep "\"query\":\"notes\".*\"shown\":\[\"notes" >/dev/null' 100 ||
  { import -window root "$shots/e2e-desktop-search.png"
    fail "the search for \"notes\" did not list notes.txt (screenshot e2e-desktop-search.png): $(last_trace search)"; }
echo "the search lists: $(last_trace search)"
changed_shot e2e-desktop-search.png "0 0 $screen_w $screen_h" e2e-desktop-panel-before-search.png
xdotool key Tab Escape
wait_for '! shell_search_shown' 100 || fail "Escape with the focus on the clear button left the search window up"
grep -a "CloseDesktopHotkeySearch\|desktop search closed" "$log" | tail -n 2 || true
changed_shot e2e-desktop-search-closed.png "0 0 $screen_w $screen_h" e2e-desktop-search.png
echo "Escape off the search field ended the desktop search"
