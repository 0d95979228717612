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

for _ in $(seq 1 300); do
  grep -a -q "page frame ready" "$log" && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the shell ended early:"; cat "$log"; exit 1
  fi
  sleep 0.1
done
if ! grep -a -q "page frame ready" "$log"; then
  echo "the page never answered frame-ready:"; cat "$log"; exit 1
fi
# The orb sits in the middle: once drawn, the grey desktop there carries the
# orb's colour (mean saturation of the middle of the screen). The boot ring
# fades in, so look a few times.
shot="$shots/e2e-orb.png"
colour=0
for _ in $(seq 1 20); do
  sleep 0.5
  import -window root "$shot"
  read -r w h < <(identify -format '%w %h\n' "$shot") || true
  colour=$(convert "$shot" -crop "120x120+$(( w / 2 - 60 ))+$(( h / 2 - 60 ))" +repage -colorspace HSL \
    -channel G -separate -format '%[fx:mean]' info:)
  awk -v s="$colour" 'BEGIN { exit !(s > 0.01) }' && break
done
echo "screenshot: $shot"
echo "mean saturation at the orb: $colour"
awk -v s="$colour" 'BEGIN { exit !(s > 0.01) }' || { echo "no orb drawn at the centre"; cat "$log"; exit 1; }
