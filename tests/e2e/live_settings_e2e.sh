#!/usr/bin/env bash
# Settings saved by another process reach the running shell and panel: the
# bridge probe calls the bound operations as a page of the settings or panel
# process would, and the shell's and panel's settings watchers do the rest.
#  - a smaller UI size shrinks the orb window;
#  - hiding the floating orb unmaps it, a second toggle maps it again;
#  - a new global hot key opens the spotlight, and the old one nothing;
#  - opening a listed desktop file runs its default application;
#  - deleting a listed desktop file moves it into the trash, and the
#    running panel no longer lists it.
# Usage: live_settings_e2e.sh <vellomar binary> <panel probe> <bridge probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
bridge="$3"
shots="$4"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

wait_for_program_gone "$bin"

# ---- fixtures -----------------------------------------------------------------
desk="$home/Desktop"
mkdir -p "$desk"
printf 'notes\n' >"$desk/notes.txt"
printf 'old\n' >"$desk/old.txt"
export XDG_DESKTOP_DIR="$desk"

opened="$home/opened.txt"
install_open_recorder vellomar-test-open "$opened" text/plain

# The orb in the middle of the screen.
read -r sw sh < <(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
printf '{"orbPosition":{"left":%d,"top":%d}}\n' $(( sw / 2 - 50 )) $(( sh / 2 - 50 )) \
  >"$home/config/Vellomar/settings.json"

# call MODE OPERATION [ARGS]: the bound operation through the probe.
call() {
  local out
  out="$("$bridge" "$@" 2>&1)" || fail "$* answered: $out"
}
# Waits up to $1 tenths of a second for the command in $2.
within() { wait_for "$2" "$1"; }

start_program "$bin"
wait_panel_ready
shell_win="$(xdotool search --class VellomarShellWindow | head -n 1)"
[ -n "$shell_win" ] || fail "no shell window"
map_state() { xwininfo -id "$shell_win" | awk '/Map State:/ { print $NF }'; }
size_of_shell() { geometry "$shell_win" | awk '{ print $3 "x" $4 }'; }
within 100 '[ "$(map_state)" = IsViewable ]' || fail "the orb never mapped"
echo "orb at start: $(size_of_shell)"

# ---- the UI size ---------------------------------------------------------------
call settings SetUISizePercent '[120]'
within 20 '[ "$(size_of_shell)" = 82x82 ]' || fail "the orb window is $(size_of_shell) 2 s after the UI size 120, not 82x82"
echo "orb at 120 %: $(size_of_shell)"
painted_shot e2e-settings-orb-120.png "$(geometry "$shell_win")"

# ---- the floating orb ----------------------------------------------------------
call settings ToggleFloatingOrbVisible
within 30 '[ "$(map_state)" != IsViewable ]' || fail "hiding the floating orb left it mapped"
echo "orb hidden"
call settings ToggleFloatingOrbVisible
within 30 '[ "$(map_state)" = IsViewable ]' || fail "showing the floating orb again left it unmapped"
echo "orb shown again"

# ---- the global hot key ----------------------------------------------------------
served_count() { grep -a -c "panel request served (toggle, hotkey)" "$log" || true; }
panel_shown() { xdotool search --onlyvisible --class VellomarPanelWindow >/dev/null 2>&1; }
call settings SetGlobalHotkey '["Ctrl+Alt+K"]'
before="$(served_count)"
took=""
for _ in $(seq 1 10); do
  xdotool key ctrl+alt+k
  if within 2 '[ "$(served_count)" -gt "$before" ]'; then took=1; break; fi
done
[ -n "$took" ] || fail "Ctrl+Alt+K sent the panel no request within 2 s of the new binding"
within 50 panel_shown || fail "Ctrl+Alt+K did not map the spotlight"
echo "Ctrl+Alt+K opened the spotlight"
# The spotlight dims the work area and shows its search above the middle
# (the orb sits in the middle itself).
spot="$(xdotool search --onlyvisible --class VellomarPanelWindow | head -n 1)"
read -r spx spy spw sph < <(geometry "$spot")
painted_shot e2e-settings-hotkey.png "$(( spx + spw / 2 - 350 )) $(( spy + sph / 2 - 250 )) 700 120"
before="$(served_count)"
xdotool key ctrl+alt+k
within 100 '[ "$(served_count)" -gt "$before" ]' || fail "a second Ctrl+Alt+K sent no request"
within 100 '! panel_shown' || fail "a second Ctrl+Alt+K did not close the spotlight"
before="$(served_count)"
xdotool key ctrl+alt+space
# Nothing must come of the old binding: a second to show that it does not.
within 10 '[ "$(served_count)" -gt "$before" ]' && fail "the old Ctrl+Alt+Space still sent a request"
panel_shown && fail "the old Ctrl+Alt+Space opened the spotlight"
echo "Ctrl+Alt+Space opened nothing"

# ---- opening and deleting desktop items ------------------------------------------
call panel OpenDesktopItem "[\"$desk/notes.txt\"]"
within 100 '[ -s "$opened" ]' || fail "the default application never received notes.txt"
grep -qx "$desk/notes.txt" "$opened" || fail "the default application received $(cat "$opened")"
echo "opened: $(cat "$opened")"

out="$("$bridge" panel OpenDesktopItem '["/etc/passwd"]' 2>&1)" && fail "an unlisted path was opened"
[ "$out" = 'path is not a listed desktop item: "/etc/passwd"' ] || fail "an unlisted path answered: $out"

call panel DeleteDesktopItem "[\"$desk/old.txt\"]"
[ -f "$XDG_DATA_HOME/Trash/files/old.txt" ] || fail "old.txt is not in the trash"
[ -f "$XDG_DATA_HOME/Trash/info/old.txt.trashinfo" ] || fail "old.txt has no trash record"
[ -e "$desk/old.txt" ] && fail "old.txt is still on the desktop"
last_snapshot() { grep -a "desktop snapshot: " "$log" | tail -n 1; }
within 100 'last_snapshot | grep "notes.txt" >/dev/null && ! last_snapshot | grep "old.txt" >/dev/null' ||
  fail "the panel still lists old.txt: $(last_snapshot)"
echo "panel: $(last_snapshot)"
