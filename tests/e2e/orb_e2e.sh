#!/usr/bin/env bash
# The real program in WebKitGTK: the shell loads the built page, the page
# applies the first state and answers frame-ready, and the orb is drawn.
# Usage: orb_e2e.sh <vellomar binary> <screenshot folder>
set -euo pipefail
bin="$1"
shots="$2"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# The orb shows at its saved place: put it in the middle of the screen (the
# scaled orb is 63 px square).
read -r sw sh < <(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
printf '{"orbPosition":{"left":%d,"top":%d}}\n' $(( sw / 2 - 31 )) $(( sh / 2 - 31 )) \
  >"$home/config/Vellomar/settings.json"
start_program "$bin"

wait_for 'grep -a "page frame ready" "$log" >/dev/null' 300 || fail "the page never answered frame-ready"
# The orb sits in the middle: once drawn, the grey desktop there carries the
# orb's colour (mean saturation of the middle of the screen). The boot ring
# fades in, so look until it shows (100 looks, some 10 to 40 s).
shot="$shots/e2e-orb.png"
colour=0
orb_coloured() {
  import -window root "$shot"
  read -r w h < <(identify -format '%w %h\n' "$shot") || true
  colour=$(convert "$shot" -crop "120x120+$(( w / 2 - 60 ))+$(( h / 2 - 60 ))" +repage -colorspace HSL \
    -channel G -separate -format '%[fx:mean]' info:)
  awk -v s="$colour" 'BEGIN { exit !(s > 0.01) }'
}
wait_for orb_coloured 100 || true
echo "screenshot: $shot"
echo "mean saturation at the orb: $colour"
orb_coloured || fail "no orb drawn at the centre"
