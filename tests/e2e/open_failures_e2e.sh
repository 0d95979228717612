#!/usr/bin/env bash
# Opens that cannot go ahead are shown to the user in the real panel: Enter
# on a file that no application handles ("blob.bin") brings up the desktop's
# "Open With" chooser, and Enter on a launcher whose program is missing
# brings up a message window that names it. Each failure is in the log.
# Usage: open_failures_e2e.sh <vellomar binary> <panel probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

desk="$HOME/Desktop"
mkdir -p "$desk"
printf '\x00\x01\x02\x03' >"$desk/blob.bin"
printf '[Desktop Entry]\nType=Application\nName=Ghost\nExec=%s/no-such-program\n' "$HOME" >"$desk/Ghost.desktop"
chmod +x "$desk/Ghost.desktop"

start_program "$bin"
"$probe" ready 40000 || fail "the panel never reported ready"
shell_win="$(xdotool search --class VellomarShellWindow | head -n 1)"
[ -n "$shell_win" ] || fail "no shell window"
eval "$(xdotool getwindowgeometry --shell "$shell_win")"
left=$(( X + WIDTH / 2 - 31 )); top=$(( Y + HEIGHT / 2 - 31 )); right=$(( left + 63 )); bottom=$(( top + 63 ))

# open_by_search QUERY: the spotlight's search for the query, then Enter on
# its first match.
open_by_search() {
  local typed=""
  "$probe" request show hotkey spotlight "$left" "$top" "$right" "$bottom" search >/dev/null ||
    fail "the search request was not sent"
  wait_for 'last_trace search | grep "\"mode\":\"spotlight\"" >/dev/null' 300 || fail "the spotlight search never opened"
  for _ in 1 2 3; do
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 40 "$1"
    if wait_for "last_trace search | grep '\"query\":\"$1\"' | grep '\"shown\":\\[\"' >/dev/null" 50; then typed=1; break; fi
  done
  [ -n "$typed" ] || fail "the search for $1 shows nothing: $(last_trace search)"
  xdotool key Return
}
# A shown dialog: its title is the item's name.
dialog_window() {
  local w
  for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do echo "$w"; return 0; done
  return 1
}

# ---- 1. no application handles the file: the "Open With" chooser -----------
open_by_search blob
wait_for 'chooser="$(dialog_window "blob.bin")"' 100 || fail "no chooser for blob.bin"
sleep 0.5
import -window root "$shots/e2e-open-with-chooser.png"
echo "screenshot: $shots/e2e-open-with-chooser.png"
xdotool key --window "$chooser" Escape
wait_for 'grep -a -qF "failed to open \"$desk/blob.bin\": ShellExecuteW failed with code 31" "$log"' 100 ||
  fail "the cancelled open of blob.bin is not in the log"
wait_for '! dialog_window "blob.bin" >/dev/null' 50 || fail "the chooser stayed open"

# ---- 2. a launcher whose program is missing: a message window -----------------
open_by_search Ghost
wait_for 'message="$(dialog_window "Ghost.desktop")"' 100 || fail "no message window for Ghost.desktop"
sleep 0.5
import -window root "$shots/e2e-open-failure-message.png"
echo "screenshot: $shots/e2e-open-failure-message.png"
wait_for 'grep -a -qF "failed to open \"$desk/Ghost.desktop\": ShellExecuteW failed with code 31" "$log"' 100 ||
  fail "the failed start of Ghost.desktop is not in the log"
xdotool key --window "$message" Return
echo "both failures shown and logged"
