#!/usr/bin/env bash
# The real shell and panel processes under the test display: the shell
# warms a panel up, the panel reports ready, a request anchored at the orb
# (as the hover writes it) is served once, and the panel window appears
# beside the orb with the panel's size. A screenshot is saved.
# Usage: panel_e2e.sh <vellomar binary> <panel probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
start_program "$bin"

# The shell's warm-up starts the panel; its page reports ready.
wait_panel_ready
kill -0 "$pid" 2>/dev/null || fail "the shell ended early"
echo "panel ready"

# The orb: the shell window's centre, with the orb's size at this screen
# (35 logical px at UI 180).
shell_win="$(xdotool search --class VellomarShellWindow | head -n 1)"
[ -n "$shell_win" ] || fail "no shell window"
eval "$(xdotool getwindowgeometry --shell "$shell_win")"
orb=63
cx=$(( X + WIDTH / 2 ))
cy=$(( Y + HEIGHT / 2 ))
left=$(( cx - orb / 2 )); top=$(( cy - orb / 2 )); right=$(( left + orb )); bottom=$(( top + orb ))
echo "orb anchor: $left,$top - $right,$bottom"

# The panel's size at 1920x1080 and UI 180 (732 x 423 scaled by 1.8), placed
# beside the anchor by the floating-panel rule (gap 11, margin 16, work area
# the whole screen).
read -r sw sh < <(xdotool getdisplaygeometry)
w=1318; h=761; gap=11; margin=16
left_room=$(( left - margin )); right_room=$(( sw - right - margin ))
if [ "$left_room" -ge $(( w + gap )) ] || [ "$right_room" -lt "$left_room" ]; then
  ex=$(( left - gap - w ))
else
  ex=$(( right + gap ))
fi
hi=$(( sw - margin - w )); [ "$hi" -lt "$margin" ] && hi=$margin
[ "$ex" -gt "$hi" ] && ex=$hi
[ "$ex" -lt "$margin" ] && ex=$margin
ey=$(( top + (orb - h) / 2 ))
hi=$(( sh - margin - h )); [ "$hi" -lt "$margin" ] && hi=$margin
[ "$ey" -gt "$hi" ] && ey=$hi
[ "$ey" -lt "$margin" ] && ey=$margin
echo "expected: ${w}x${h} at $ex,$ey"

# The pointer rests where the panel will be: the shell's own hover then asks
# for nothing, and the panel's hover keeps the panel open.
mx=$(( ex + w / 2 )); my=$(( ey + h / 2 ))
xdotool mousemove "$mx" "$my" || true
pointer_there() { xdotool getmouselocation 2>/dev/null | grep "^x:$mx y:$my " >/dev/null; }
wait_for pointer_there 100 || fail "the pointer did not move to $mx,$my"
"$probe" request show hover "" "$left" "$top" "$right" "$bottom" >/dev/null || fail "the request was not sent"

# Served exactly once.
wait_for 'grep -a "panel request served (show, hover)" "$log" >/dev/null' 300 || fail "the request was never served"
served=$(grep -a -c "panel request served (show, hover)" "$log" || true)
[ "$served" = "1" ] || fail "the request was served $served times"
echo "request served once"


panel_win=""
wait_for 'panel_win="$(xdotool search --onlyvisible --class VellomarPanelWindow 2>/dev/null | head -n 1 || true)"; [ -n "$panel_win" ]' 300 ||
  fail "the panel served the request but did not map its window"

# The window is moved and sized around its map: wait for the place the
# check expects rather than reading it once.
beside_orb() { [ "$(geometry "$panel_win")" = "$ex $ey $w $h" ]; }
wait_for beside_orb 200 || true
read -r px py pw ph < <(geometry "$panel_win")
echo "panel window: ${pw}x${ph} at $px,$py"
painted_shot e2e-panel.png "$px $py $pw $ph"
[ "$pw" = "$w" ] && [ "$ph" = "$h" ] || fail "the panel is ${pw}x${ph}, not ${w}x${h}"
[ "$px" = "$ex" ] && [ "$py" = "$ey" ] || fail "the panel is at $px,$py, not beside the orb at $ex,$ey"
echo "panel beside the orb with its size"
