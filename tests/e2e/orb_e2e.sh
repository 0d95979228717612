#!/usr/bin/env bash
# The real program in WebKitGTK: the shell loads the built page, the page
# applies the first state and answers frame-ready, and the orb is drawn.
# Usage: orb_e2e.sh <vellomar binary> <screenshot folder>
set -euo pipefail
bin="$1"
shots="$2"
if [ -z "${DISPLAY:-}" ]; then
  echo "no DISPLAY: skipped"
  exit 77
fi
home="$(mktemp -d)"
cleanup() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # WebKit's own processes may still be finishing their writes.
  for _ in 1 2 3 4 5; do rm -rf "$home" 2>/dev/null && break; sleep 0.2; done
}
trap cleanup EXIT
mkdir -p "$shots" "$home/run"
chmod 700 "$home/run"
log="$home/vellomar.log"
# The orb shows at its saved place: put it in the middle of the screen (the
# scaled orb is 63 px square).
read -r sw sh < <(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
mkdir -p "$home/config/Vellomar"
printf '{"orbPosition":{"left":%d,"top":%d}}\n' $(( sw / 2 - 31 )) $(( sh / 2 - 31 )) \
  >"$home/config/Vellomar/settings.json"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
  XDG_RUNTIME_DIR="$home/run" VELLOMAR_DEBUG_LOG=1 VELLOMAR_KEEP_DESKTOP_ICONS=1 \
  "$bin" >"$log" 2>&1 &
pid=$!

for _ in $(seq 1 300); do
  grep -q "page frame ready" "$log" && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the shell ended early:"; cat "$log"; exit 1
  fi
  sleep 0.1
done
if ! grep -q "page frame ready" "$log"; then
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
