#!/usr/bin/env bash
# The real shell (which starts the panel process) under the test display:
#  1. the orb shows at its saved place and the panel reports ready;
#  2. the pointer resting on the orb unfolds the panel beside it, with the
#     panel's fitted size; moving far away folds it again;
#  3. dragging the orb to the work area's left edge tucks it into the
#     24 x 72 strip at that edge.
# Screenshots of the orb, the unfolded panel and the tucked orb are saved.
# Usage: orb_hover_e2e.sh <vellomar binary> <panel probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# ---- the geometry this display gives ---------------------------------------
# Work area of the (only) monitor; the whole screen without a window manager
# that sets one.
read -r sw sh < <(xdotool getdisplaygeometry)
read -r wl wt ww wh < <(xprop -root _NET_WORKAREA 2>/dev/null |
  awk -F'= ' '/=/ { gsub(/ /, "", $2); split($2, v, ","); print v[1], v[2], v[3], v[4] }') ||
  { wl=0; wt=0; ww=$sw; wh=$sh; }
[ -n "${ww:-}" ] || { wl=0; wt=0; ww=$sw; wh=$sh; }
wr=$(( wl + ww )); wb=$(( wt + wh ))
# The UI scale: the default UI size (180 %) unless the panel (732 x 423 with
# a margin of 16 on each side) would not fit the work area; the DPI scale is
# 1 here. Lengths round half away from zero.
read -r orb pw_expect ph_expect gap < <(awk -v w="$ww" -v h="$wh" 'function r(x) { return int(x + 0.5) }
  BEGIN { s = 1.8; fw = (w - 32) / 732; fh = (h - 32) / 423; f = fw < fh ? fw : fh
          if (f > 0 && f < s) s = f
          print r(35 * s), r(732 * s), r(423 * s), r(6 * s) }')
ring=20
echo "screen ${sw}x${sh}, work area $wl,$wt-$wr,$wb: orb $orb, panel ${pw_expect}x${ph_expect}, gap $gap"

# The orb's saved place: near the right edge, so that the panel unfolds
# beside it on its left without covering it.
orb_left=$(( wr - 220 )); orb_top=$(( wt + (wh - orb) / 2 ))
printf '{"orbPosition": {"left": %d, "top": %d}}\n' "$orb_left" "$orb_top" >"$home/config/Vellomar/settings.json"

# Pointer out of the way before the shell starts.
xdotool mousemove $(( wl + 5 )) $(( wb - 5 ))

start_program "$bin"

# ---- helpers ----------------------------------------------------------------
# The mapped window of a class (empty when there is none).
viewable() {
  local w
  for w in $(xdotool search --class "$1" 2>/dev/null); do
    if xwininfo -id "$w" 2>/dev/null | grep "IsViewable" >/dev/null; then echo "$w"; return; fi
  done
}

# ---- 1. the orb shows and the panel is ready --------------------------------
orb_win=""
wait_for 'orb_win="$(viewable VellomarShellWindow)"; [ -n "$orb_win" ]' 300 || fail "the orb window was never mapped"
# The hover asks for the panel only once the panel has reported ready.
wait_panel_ready
kill -0 "$pid" 2>/dev/null || fail "the shell ended early"
echo "panel ready"
# The orb window at its saved place (the orb with its ring around it).
expect_orb="$(( orb_left - ring )) $(( orb_top - ring )) $(( orb + 2 * ring )) $(( orb + 2 * ring ))"
wait_for '[ "$(geometry "$orb_win")" = "$expect_orb" ]' 50 ||
  fail "the orb window is at $(geometry "$orb_win"), not at its saved place ($expect_orb)"
read -r ox oy ow oh < <(geometry "$orb_win")
echo "orb window: ${ow}x${oh} at $ox,$oy"
painted_shot e2e-orb.png "$ox $oy $ow $oh"

# ---- 2. resting on the orb unfolds the panel; leaving folds it --------------
cx=$(( ox + ow / 2 )); cy=$(( oy + oh / 2 ))
left=$(( cx - orb / 2 )); top=$(( cy - orb / 2 )); right=$(( left + orb )); bottom=$(( top + orb ))
# The floating-panel rule: beside the orb on the side with room, vertically
# centred on it, inside the work area less a margin of 16.
margin=16
left_room=$(( left - wl - margin )); right_room=$(( wr - right - margin ))
if [ "$left_room" -ge $(( pw_expect + gap )) ] || [ "$right_room" -lt "$left_room" ]; then
  ex=$(( left - gap - pw_expect ))
else
  ex=$(( right + gap ))
fi
hi=$(( wr - margin - pw_expect )); [ "$hi" -lt $(( wl + margin )) ] && hi=$(( wl + margin ))
[ "$ex" -gt "$hi" ] && ex=$hi
[ "$ex" -lt $(( wl + margin )) ] && ex=$(( wl + margin ))
ey=$(( top + (orb - ph_expect) / 2 ))
hi=$(( wb - margin - ph_expect )); [ "$hi" -lt $(( wt + margin )) ] && hi=$(( wt + margin ))
[ "$ey" -gt "$hi" ] && ey=$hi
[ "$ey" -lt $(( wt + margin )) ] && ey=$(( wt + margin ))
expect_panel="$ex $ey $pw_expect $ph_expect"

xdotool mousemove "$cx" "$cy"
panel_win=""
wait_for 'panel_win="$(viewable VellomarPanelWindow)"; [ -n "$panel_win" ]' 50 ||
  fail "resting the pointer on the orb at $cx,$cy did not unfold the panel within 5 s"
wait_for '[ "$(geometry "$panel_win")" = "$expect_panel" ]' 30 ||
  fail "the panel is at $(geometry "$panel_win"), not beside the orb at $expect_panel"
echo "panel unfolded beside the orb: $(geometry "$panel_win")"
painted_shot e2e-panel-unfolded.png "$(geometry "$panel_win")"

# Far from the orb, the panel and the corridor between them.
xdotool mousemove $(( wl + 5 )) $(( wb - 5 ))
wait_for '[ -z "$(viewable VellomarPanelWindow)" ]' 50 ||
  fail "the panel stayed unfolded with the pointer away from orb and panel"
echo "panel folded with the pointer away"

# ---- 3. a drag to the left edge tucks the orb -------------------------------
# The press follows the move in the same command, before a rest could unfold
# the panel again. A press within the fold's hover cool-down still counts: the
# held button and the moving window make it a drag once the poll resumes.
[ "$(geometry "$orb_win")" = "$ox $oy $ow $oh" ] || fail "the orb moved by itself to $(geometry "$orb_win")"
xdotool mousemove "$cx" "$cy" mousedown 1
x=$cx
while [ "$x" -gt $(( wl + 2 )) ]; do
  x=$(( x - 20 )); [ "$x" -lt $(( wl + 2 )) ] && x=$(( wl + 2 ))
  xdotool mousemove "$x" "$cy"
  sleep 0.05  # a hand's pace: one step of 20 px each 50 ms
done
# The window manager's move follows the pointer a moment later.
at_edge() { read -r dx dy _ _ < <(geometry "$orb_win"); [ "$dx" -le $(( wl + 3 )) ]; }
if ! wait_for at_edge 50; then
  # The window manager's move did not follow the pointer all the way (or the
  # page started none): move the window as the page would while the button
  # is held; the poll sees only the move.
  echo "note: the window followed the pointer only to $dx; moving it on while the button is held"
  x=$dx
  while [ "$x" -gt $(( wl + 2 - ring - orb / 2 )) ]; do
    x=$(( x - 20 )); [ "$x" -lt $(( wl + 2 - ring - orb / 2 )) ] && x=$(( wl + 2 - ring - orb / 2 ))
    xdotool windowmove "$orb_win" "$x" "$dy"
    sleep 0.05  # the same pace
  done
  wait_for at_edge 50 || fail "the orb window did not reach the edge: $(geometry "$orb_win")"
fi
echo "orb window dropped at $dx,$dy"
xdotool mouseup 1
# The tuck: a 24 x 72 strip at the work area's left edge, vertically centred
# on the dropped orb inside the work area's margins.
strip_w=24; strip_h=72
drop_cy=$(( dy + ring + orb / 2 ))
st=$(( drop_cy - strip_h / 2 ))
hi=$(( wb - margin - strip_h )); [ "$hi" -lt $(( wt + margin )) ] && hi=$(( wt + margin ))
[ "$st" -gt "$hi" ] && st=$hi
[ "$st" -lt $(( wt + margin )) ] && st=$(( wt + margin ))
expect_strip="$wl $st $strip_w $strip_h"
# The pointer leaves the strip, so that it does not peek out again.
xdotool mousemove $(( wl + 400 )) $(( wb - 5 ))
wait_for '[ "$(geometry "$orb_win")" = "$expect_strip" ]' 50 ||
  fail "the dropped orb is at $(geometry "$orb_win"), not tucked into the strip at $expect_strip"
echo "orb tucked: $(geometry "$orb_win")"
painted_shot e2e-orb-tucked.png "$expect_strip"
