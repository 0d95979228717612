#!/usr/bin/env bash
# Thumbnails and pinned applications in the real shell and panel: a fixture
# desktop with real PNG, JPEG and GIF images and a dock favourite (a
# compiled GSettings schema on the memory back end, as a GNOME session
# keeps it). The panel lists the images with thumbnail addresses that the
# window shell serves, and the favourite as a pinned application.
# Usage: pinned_thumbnails_e2e.sh <vellomar binary> <panel probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# ---- the fixture desktop, application and favourites -------------------------
desk="$HOME/Desktop"
mkdir -p "$desk"
convert -size 900x600 gradient:'#1e6fd9-#f2c14e' -fill '#c8241e' -draw 'circle 450,300 450,420' "$desk/sunset.jpg"
convert -size 300x300 xc:none -fill '#2e9e5b' -draw 'roundrectangle 40,40 260,260 40,40' "$desk/badge.png"
convert -size 200x120 xc:'#7a3fd1' -fill white -draw 'rectangle 20,20 180,100' "$desk/banner.gif"
mkdir -p "$XDG_DATA_HOME/applications"
cat >"$XDG_DATA_HOME/applications/vellomar-e2e-notes.desktop" <<EOF2
[Desktop Entry]
Type=Application
Name=Fixture Notes
Icon=accessories-text-editor
Exec=/bin/true
EOF2
schemas="$HOME/schemas"
mkdir -p "$schemas"
cat >"$schemas/shell.gschema.xml" <<EOF2
<schemalist><schema id="org.gnome.shell" path="/org/gnome/shell/">
<key name="favorite-apps" type="as"><default>['vellomar-e2e-notes.desktop']</default></key>
</schema></schemalist>
EOF2
glib-compile-schemas "$schemas"
export GSETTINGS_SCHEMA_DIR="$schemas" XDG_CURRENT_DESKTOP=GNOME

start_program "$bin"

wait_panel_ready
# The pins are read 1.2 s after the service starts, then the list is scanned again.
wait_for '[ -s "$XDG_CACHE_HOME/Vellomar/pinned-shell-cache.json" ]' 300 || fail "the pinned-shell cache was never written"
grep -q '"taskbandText":"vellomar-e2e-notes.desktop"' "$XDG_CACHE_HOME/Vellomar/pinned-shell-cache.json" ||
  fail "the cache lacks the dock favourite: $(cat "$XDG_CACHE_HOME/Vellomar/pinned-shell-cache.json")"
shell_win="$(xdotool search --class VellomarShellWindow | head -n 1)"
[ -n "$shell_win" ] || fail "no shell window"
eval "$(xdotool getwindowgeometry --shell "$shell_win")"
left=$(( X + WIDTH / 2 - 31 )); top=$(( Y + HEIGHT / 2 - 31 )); right=$(( left + 63 )); bottom=$(( top + 63 ))
xdotool mousemove 960 540 || true
"$probe" request show hover "" "$left" "$top" "$right" "$bottom" >/dev/null || fail "the request was not sent"
wait_for 'last_trace items | grep "\"image\":3" >/dev/null' 300 || fail "the panel never listed the three images: $(last_trace items)"
echo "items per tab: $(last_trace items)"
# The scans only list the thumbnails; each file is made when the page first
# asks for its address.
thumbs="$XDG_CACHE_HOME/Vellomar/thumbnails"
wait_for '[ "$(ls "$thumbs" 2>/dev/null | wc -l)" -ge 3 ]' 300 || fail "the thumbnails were not made: $(ls -la "$thumbs" 2>&1)"
[ "$(stat -c %a "$thumbs")" = 700 ] || fail "the thumbnail folder is $(stat -c %a "$thumbs"), not 700"
for f in "$thumbs"/*; do [ "$(stat -c %a "$f")" = 600 ] || fail "$f is $(stat -c %a "$f"), not 600"; done
echo "thumbnails: $(ls "$thumbs" | tr '\n' ' ')"
wait_for 'geo="$(panel_geometry)"' 300 || fail "the panel window is not mapped"
painted_shot e2e-pinned-thumbnails.png "$geo"
