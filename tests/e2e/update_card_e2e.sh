#!/usr/bin/env bash
# The real shell against a loopback release feed offering 9.9.9:
#  1. about 15 s after the start the update card shows beside the orb;
#  2. its Update button starts a settings process whose arguments carry the
#     updates section, the start-update action and the feed's version,
#     address, SHA-256 and size;
#  3. the card is then gone, and no snooze was written.
# Usage: update_card_e2e.sh <vellomar binary> <screenshot folder>
set -euo pipefail
bin="$1"
shots="$2"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# ---- the feed ----------------------------------------------------------------
start_release_feed 9.9.9
port="$feed_port" sha="$feed_sha" size="$feed_size"
export VELLOMAR_SERVICE_BASE_URL="http://127.0.0.1:$port"

# ---- the geometry ------------------------------------------------------------
read -r sw sh < <(xdotool getdisplaygeometry)
read -r wl wt ww wh < <(xprop -root _NET_WORKAREA 2>/dev/null |
  awk -F'= ' '/=/ { gsub(/ /, "", $2); split($2, v, ","); print v[1], v[2], v[3], v[4] }') ||
  { wl=0; wt=0; ww=$sw; wh=$sh; }
[ -n "${ww:-}" ] || { wl=0; wt=0; ww=$sw; wh=$sh; }
# The UI scale, as the orb hover check works it out.
scale=$(awk -v w="$ww" -v h="$wh" 'BEGIN { s = 1.8; fw = (w - 32) / 732; fh = (h - 32) / 423; f = fw < fh ? fw : fh
  if (f > 0 && f < s) s = f; print s }')
orb=$(awk -v s="$scale" 'BEGIN { print int(35 * s + 0.5) }')
# The orb on the left half, so that the card opens on its right.
printf '{"orbPosition": {"left": %d, "top": %d}}\n' $(( wl + 200 )) $(( wt + (wh - orb) / 2 )) \
  >"$home/config/Vellomar/settings.json"
xdotool mousemove $(( wl + ww - 5 )) $(( wt + wh - 5 ))

started=$(date +%s)
start_program "$bin"

viewable() {
  local w
  for w in $(xdotool search --class "$1" 2>/dev/null); do
    if xwininfo -id "$w" 2>/dev/null | grep "IsViewable" >/dev/null; then echo "$w"; return; fi
  done
}
orb_win=""
wait_for 'orb_win="$(viewable VellomarShellWindow)"; [ -n "$orb_win" ]' 300 || fail "the orb window was never mapped"
# The orb window (the orb with its ring of 20 around it) at its saved place.
ring=20
expect_orb="$(( wl + 200 - ring )) $(( wt + (wh - orb) / 2 - ring )) $(( orb + 2 * ring )) $(( orb + 2 * ring ))"
wait_for '[ "$(geometry "$orb_win")" = "$expect_orb" ]' 300 ||
  fail "the orb window is at $(geometry "$orb_win"), not at its saved place ($expect_orb)"
read -r x0 y0 w0 _ <<<"$expect_orb"
echo "orb window width $w0 before the check"
# The screen without the card (the check runs some 15 s after the start).
import -window root "$shots/e2e-before-update-card.png"

# ---- 1. the card --------------------------------------------------------------
# The card is 176 x 72 page pixels (the display's scale is 1 here).
card_w=176
card_h=72
# The window grows on the right of the orb, which stays put. While the card
# is laid out the window is unmapped and its place is not yet its own.
card_shown() {
  xwininfo -id "$orb_win" 2>/dev/null | grep "IsViewable" >/dev/null || return 1
  read -r x y w h < <(geometry "$orb_win")
  [ "$w" -ge $(( w0 + card_w / 2 )) ] && [ "$x $y" = "$x0 $y0" ]
}
wait_for card_shown 450 || fail "no update card beside the orb within 45 s (orb window at $(geometry "$orb_win"))"
echo "card after $(( $(date +%s) - started )) s; orb window $x,$y ${w}x$h"
grep "GET /app/releases/latest?platform=linux-x64" "$home/feed.out" >/dev/null || fail "the feed was never asked"
# The card is the window's right part, its height centred on the orb's.
cx=$(( x + w - card_w ))
cy=$(( y + (h - card_h) / 2 ))
# Once the card's area has settled, its fade-in is over and its buttons stay put.
changed_shot e2e-update-card.png "$cx $cy $card_w $card_h" e2e-before-update-card.png

# ---- 2. Update starts the settings process ----------------------------------------
# The primary action is the right half of the button row at the card's foot
# (padding 10 x 12, a 24 px row, 8 px between the buttons).
bx=$(( cx + 128 ))
by=$(( cy + 50 ))
xdotool mousemove "$bx" "$by" click 1
settings_pid=""
wait_for 'sw_id="$(xdotool search --class VellomarSettingsWindow 2>/dev/null | head -n 1)"; [ -n "$sw_id" ] &&
  settings_pid="$(xdotool getwindowpid "$sw_id" 2>/dev/null)"; [ -n "$settings_pid" ]' 300 ||
  fail "no settings window after the click at $bx,$by"
track "$settings_pid"
args=$(tr '\0' '\n' <"/proc/$settings_pid/cmdline")
echo "settings process $settings_pid:"
echo "$args"
for want in settings --settings-section=updates --settings-action=start-update --settings-version=9.9.9 \
  "--settings-download-url=http://127.0.0.1:$port/app/releases/download?key=app%2Freleases%2F9.9.9%2FVellomar-Setup-9.9.9.deb" \
  "--settings-sha256=$sha" "--settings-size-bytes=$size"; do
  grep -Fx -- "$want" <<<"$args" >/dev/null || fail "the settings process lacks $want"
done

# ---- 3. the card is gone, nothing snoozed -----------------------------------------
wait_for 'read -r _ _ w _ < <(geometry "$orb_win"); [ "$w" -lt $(( w0 + card_w / 2 )) ]' 100 ||
  fail "the card stayed after Update"
if grep "updateNotificationSnoozed" "$home/config/Vellomar/settings.json" >/dev/null; then
  fail "a snooze was written: $(cat "$home/config/Vellomar/settings.json")"
fi
echo "card gone, no snooze"
