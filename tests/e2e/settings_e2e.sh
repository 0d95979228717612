#!/usr/bin/env bash
# The real shell with a system tray (trayer):
#  1. a left click on the tray icon opens the settings window, which shows
#     its first state (e2e-settings.png);
#  2. a click on the floating-orb card writes floatingOrbVisible false to
#     settings.json and the shell's orb window unmaps within 2 s
#     (e2e-settings-orb-hidden.png);
#  3. a second `vellomar settings --settings-section=about` while the window
#     is open shows the About & Support section in it
#     (e2e-settings-intent-about.png).
# The page is laid out at 860 x 720 and scaled from its top-left corner, so
# a click point is the design position times the scale plus the window's
# origin; the design positions come from the page test of the screenshots.
# Usage: settings_e2e.sh <vellomar binary> <screenshot folder>
set -euo pipefail
bin="$1"
shots="$2"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
command -v trayer >/dev/null || { echo "no trayer: skipped"; exit 77; }
wait_for_program_gone "$bin"

# Design positions (page pixels) of the controls clicked here.
nav_behavior="111 258"
orb_card="540 483"

printf '{"orbPosition": {"left": 200, "top": 400}}\n' >"$home/config/Vellomar/settings.json"
trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 30 \
  --SetPartialStrut false >/dev/null 2>&1 &
track $!
for _ in $(seq 1 100); do xdotool search --class trayer >/dev/null 2>&1 && break; sleep 0.1; done
xdotool search --class trayer >/dev/null 2>&1 || { echo "trayer showed no window: skipped"; exit 77; }

start_program "$bin"
orb_visible() { xdotool search --onlyvisible --class VellomarShellWindow >/dev/null 2>&1; }
wait_for orb_visible 300 || fail "the orb window was never mapped"

# ---- 1. the tray icon opens the settings window ----------------------------------
wait_for tray_icon_viewable 150 || fail "the tray shows no icon"
read -r ix iy iw ih < <(geometry "$tray_icon")
xdotool mousemove $(( ix + iw / 2 )) $(( iy + ih / 2 )) click 1
settings_win=""
wait_for 'settings_win="$(xdotool search --onlyvisible --class VellomarSettingsWindow 2>/dev/null | head -n 1)"; [ -n "$settings_win" ]' 300 ||
  fail "a left click on the tray icon opened no settings window"
settings_pid="$(xdotool getwindowpid "$settings_win" 2>/dev/null || true)"
[ -n "$settings_pid" ] && track "$settings_pid"
read -r sx sy sw sh < <(geometry "$settings_win")
echo "settings window ${sw}x${sh} at $sx,$sy"
wait_for 'grep -a "page frame ready" "$log" >/dev/null' 200 || echo "note: no frame-ready line in the log"
painted_shot e2e-settings.png "$sx $sy $sw $sh"

# ---- 2. the floating-orb card hides the orb --------------------------------------------
point() { settings_point "$1" "$sx $sy $sw $sh"; }  # the screen point of a design position
read -r nx ny < <(point "$nav_behavior")
xdotool mousemove "$nx" "$ny" click 1
wait_for 'grep -a "vellomar-trace settings-section {\"id\":\"settings-section-behavior\"}" "$log" >/dev/null' 200 ||
  fail "the behaviour section did not open"
read -r cx cy < <(point "$orb_card")
xdotool mousemove "$cx" "$cy" click 1
written() { grep -E '"floatingOrbVisible": *false' "$home/config/Vellomar/settings.json" >/dev/null; }
wait_for written 50 || fail "settings.json never got floatingOrbVisible false: $(cat "$home/config/Vellomar/settings.json")"
hidden_at=$(date +%s%N)
wait_for '! orb_visible' 20 || fail "the orb window stayed mapped 2 s after the card's click"
echo "orb unmapped $(( ($(date +%s%N) - hidden_at) / 1000000 )) ms after the file was written"
import -window root "$shots/e2e-settings-orb-hidden.png"
echo "screenshot: $shots/e2e-settings-orb-hidden.png"

# ---- 3. a second start names a section: the open window shows it ------------------------
"$bin" settings --settings-section=about >"$home/second-settings.log" 2>&1 ||
  { cat "$home/second-settings.log"; fail "the second settings start failed"; }
wait_for 'grep -a "vellomar-trace settings-section {\"id\":\"settings-section-support\"}" "$log" >/dev/null' 100 ||
  fail "the open settings window did not switch to the section the second start named"
painted_shot e2e-settings-intent-about.png "$sx $sy $sw $sh"
