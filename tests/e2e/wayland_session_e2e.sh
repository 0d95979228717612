#!/usr/bin/env bash
# The program in a Wayland session (tools/with-wayland.sh: weston with
# XWayland, nested in Xvfb), started as the session's menu starts it:
#  1. the orb shows at its saved place and nothing in the log repeats;
#  2. the pointer resting on the orb unfolds the panel beside it;
#  3. moving the pointer onto a native Wayland surface (weston's desktop
#     background, drawn by its shell client) folds the panel again.
# weston places our X11 windows itself (it keeps none of the places we ask
# for), so places are reported, not checked.
# The pointer is weston's own, driven by xdotool on the outer display;
# screenshots are of the outer display (what weston composites).
# Usage: wayland_session_e2e.sh <vellomar binary> <panel probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
source "$(dirname "${BASH_SOURCE[0]}")/wayland_common.sh"

read -r sw sh < <(xdotool getdisplaygeometry)
orb=63; ring=20
orb_left=$(( sw - 300 )); orb_top=$(( sh / 2 - orb / 2 ))
printf '{"orbPosition": {"left": %d, "top": %d}}\n' "$orb_left" "$orb_top" >"$home/config/Vellomar/settings.json"
outer_pointer 40 $(( sh - 40 ))

start_program "$bin"

# ---- 1. the orb shows; nothing repeats ----------------------------------------
orb_win=""
wait_for 'orb_win="$(viewable VellomarShellWindow)"; [ -n "$orb_win" ]' 300 || fail "the orb window was never mapped"
"$probe" ready 40000 || fail "the panel never reported ready"
read -r ox oy ow oh < <(geometry "$orb_win")
echo "orb window: ${ow}x${oh} at $ox,$oy (saved orb at $orb_left,$orb_top)"
[ "$ox $oy" = "$(( orb_left - ring )) $(( orb_top - ring ))" ] ||
  echo "note: the orb window is not at its saved place"
outer_shot wayland-orb.png "$ox $oy $ow $oh"
# Some seconds of the running program: no warning comes back again and again.
sleep_ticks 30
no_repeated_lines

# ---- 2. a rest on the orb unfolds the panel -----------------------------------
cx=$(( ox + ow / 2 )); cy=$(( oy + oh / 2 ))
outer_pointer "$cx" "$cy"
panel_win=""
wait_for 'panel_win="$(viewable VellomarPanelWindow)"; [ -n "$panel_win" ]' 80 ||
  fail "resting the pointer on the orb at $cx,$cy did not unfold the panel within 8 s"
read -r px py pw ph < <(geometry "$panel_win")
echo "panel unfolded: ${pw}x${ph} at $px,$py"
[ $(( px + pw )) -le $(( ox + ring )) ] || [ "$px" -ge $(( ox + ow - ring )) ] ||
  echo "note: the panel at $px,$py ${pw}x${ph} is not beside the orb at $ox,$oy"
outer_shot wayland-panel.png "$px $py $pw $ph"

# ---- 3. onto a native surface: the panel folds -------------------------------
# Through the panel first, as a hand would leave it.
outer_pointer $(( px + pw / 2 )) $(( py + ph / 2 ))
[ $(( sh - 40 )) -gt $(( py + ph )) ] || fail "the panel reaches down to where the pointer would leave it"
sleep_ticks 3
[ -n "$(viewable VellomarPanelWindow)" ] || fail "the panel folded with the pointer on it"
start_ns=$(date +%s%N)
outer_pointer 40 $(( sh - 40 ))
wait_for '[ -z "$(viewable VellomarPanelWindow)" ]' 60 ||
  fail "the panel stayed unfolded with the pointer on weston's background"
echo "panel folded $(( ($(date +%s%N) - start_ns) / 1000000 )) ms after the pointer moved onto weston's background"
outer_shot wayland-folded.png "$ox $oy $ow $oh"
no_repeated_lines
