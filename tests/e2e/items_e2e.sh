#!/usr/bin/env bash
# The desktop items in the real shell and panel: a fixture desktop folder,
# the detached panel lists its items per tab, the spotlight's search narrows
# them as the user types, and Enter opens the newest match with the default
# application of its type (a fixture application that records what it got).
# The page's trace lines ("vellomar-trace items|search {...}") come to the
# debug log through the page's "vellomar:trace" event.
# Usage: items_e2e.sh <vellomar binary> <panel probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# ---- the fixture desktop -----------------------------------------------------
desk="$HOME/Desktop"
mkdir -p "$desk/项目资料" "$desk/Photos 2024"
printf 'report\n' >"$desk/quarterly report.docx"
printf 'plan\n' >"$desk/Quarterly 季度计划.txt"
printf 'notes\n' >"$desk/会议纪要.md"
printf '%%PDF-1.4\n' >"$desk/invoice.pdf"
printf 'PK' >"$desk/backup.zip"
printf '\x89PNG\r\n' >"$desk/截图.png"
printf 'GIF89a' >"$desk/holiday.gif"
printf 'data' >"$desk/firmware.bin"
touch -d "2024-03-01 10:00" "$desk/项目资料" "$desk/Photos 2024" "$desk/会议纪要.md" "$desk/invoice.pdf" \
  "$desk/backup.zip" "$desk/截图.png" "$desk/holiday.gif" "$desk/firmware.bin"
touch -d "2024-05-01 09:00" "$desk/Quarterly 季度计划.txt"
touch -d "2024-06-01 09:00" "$desk/quarterly report.docx"
expected_counts='"folder":2,"document":4,"archive":1,"image":2,"other":1'

# ---- the fixture default application -----------------------------------------
opened="$HOME/opened.txt"
install_open_recorder vellomar-e2e-recorder "$opened" text/plain \
  application/vnd.openxmlformats-officedocument.wordprocessingml.document

start_program "$bin"

wait_panel_ready
shell_win="$(xdotool search --class VellomarShellWindow | head -n 1)"
[ -n "$shell_win" ] || fail "no shell window"
eval "$(xdotool getwindowgeometry --shell "$shell_win")"
left=$(( X + WIDTH / 2 - 31 )); top=$(( Y + HEIGHT / 2 - 31 )); right=$(( left + 63 )); bottom=$(( top + 63 ))

# ---- 1. the detached panel lists the desktop per tab -------------------------
xdotool mousemove 960 540 || true
"$probe" request show hover "" "$left" "$top" "$right" "$bottom" >/dev/null || fail "the request was not sent"
wait_for 'grep -a -q "vellomar-trace items " "$log"' 300 ||
  fail "the page's trace never reached the log"
wait_for 'last_trace items | grep "$expected_counts" >/dev/null' 200 ||
  fail "the items trace shows $(last_trace items), not $expected_counts"
echo "items per tab: $(last_trace items)"
wait_for 'geo="$(panel_geometry)"' 300 || fail "the panel window is not mapped"
painted_shot e2e-items.png "$geo"

# ---- 2. the spotlight's search narrows the list while typing -----------------
"$probe" request show hotkey spotlight "$left" "$top" "$right" "$bottom" search >/dev/null || fail "the search request was not sent"
wait_for 'last_trace search | grep "\"mode\":\"spotlight\"" >/dev/null' 300 || fail "the spotlight search never opened"
# The field takes the keyboard a moment after the search opens: a first key
# typed before that is lost, so the query is typed again over what it holds.
typed=""
for _ in 1 2 3; do
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 40 quarterly
  if wait_for 'last_trace search | grep "\"query\":\"quarterly\"" >/dev/null' 50; then typed=1; break; fi
done
[ -n "$typed" ] || fail "the typed query never reached the search: $(last_trace search)"
result="$(last_trace search)"
echo "search: $result"
grep '"counts":{"document":2}' <<<"$result" >/dev/null || fail "the search shows $result, not the two matching documents"
grep '"shown":\["quarterly report.docx","Quarterly 季度计划.txt"\]' <<<"$result" >/dev/null ||
  fail "the newer document is not first: $result"
wait_for 'geo="$(panel_geometry)"' 300 || fail "the spotlight window is not mapped"
painted_shot e2e-items-search.png "$geo"

# ---- 3. Enter opens the newest match with its default application ------------
xdotool key Return
wait_for '[ -s "$opened" ]' 100 || fail "the default application never received the file"
grep -qx "$desk/quarterly report.docx" "$opened" || fail "opened $(cat "$opened"), not the newer document"
echo "opened: $(cat "$opened")"
