#!/usr/bin/env bash
# Runs inside package_test.sh's private mount namespace: hides the source and
# build folders, starts the extracted program on a fresh home with the orb in
# the middle of the screen, waits for its page and its start line, and checks
# that the orb is drawn (screenshot saved).
set -euo pipefail
mount --make-rprivate /
for dir in $VELLOMAR_HIDE; do
  if [ -d "$dir" ]; then mount -t tmpfs -o ro,size=1m tmpfs "$dir"; fi
done
export HOME="$VELLOMAR_HOME" XDG_CONFIG_HOME="$VELLOMAR_HOME/config" XDG_CACHE_HOME="$VELLOMAR_HOME/cache" \
  XDG_DATA_HOME="$VELLOMAR_HOME/data" XDG_RUNTIME_DIR="$VELLOMAR_HOME/run" VELLOMAR_DEBUG_LOG=1 \
  VELLOMAR_KEEP_DESKTOP_ICONS=1 GSETTINGS_BACKEND=memory
unset GDK_SCALE GDK_DPI_SCALE
mkdir -p "$XDG_CONFIG_HOME/Vellomar"
read -r sw sh < <(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
printf '{"orbPosition":{"left":%d,"top":%d}}\n' $(( sw / 2 - 31 )) $(( sh / 2 - 31 )) \
  >"$XDG_CONFIG_HOME/Vellomar/settings.json"

log="$VELLOMAR_HOME/vellomar.log"
"$VELLOMAR_ROOT/usr/bin/vellomar" >"$log" 2>&1 &
pid=$!
# The panel process quits some moments after the shell; the home is removed
# only once every process of the program has ended (up to 15 s).
stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for _ in $(seq 1 150); do pgrep -f "^$VELLOMAR_ROOT/usr/bin/vellomar( |\$)" >/dev/null || break; sleep 0.1; done
}
trap stop EXIT
fail() { echo "FAIL: $*"; echo "--- log"; cat "$log"; exit 1; }

for _ in $(seq 1 300); do
  grep -q "page frame ready" "$log" && break
  kill -0 "$pid" 2>/dev/null || fail "the extracted program ended"
  sleep 0.1
done
grep -q "page frame ready" "$log" || fail "the page never answered frame-ready"
reported="$(sed -n 's/.*vellomar \([^ ]*\) starting.*/\1/p' "$log" | head -n 1)"
[ "$reported" = "$VELLOMAR_VERSION" ] || fail "the program reports version '$reported', the package $VELLOMAR_VERSION"

# Once drawn, the grey desktop in the middle carries the orb's colour; the
# boot ring fades in, so look a few times.
colour=0
for _ in $(seq 1 20); do
  sleep 0.5
  import -window root "$VELLOMAR_SHOT"
  read -r w h < <(identify -format '%w %h\n' "$VELLOMAR_SHOT") || true
  colour=$(convert "$VELLOMAR_SHOT" -crop "120x120+$(( w / 2 - 60 ))+$(( h / 2 - 60 ))" +repage -colorspace HSL \
    -channel G -separate -format '%[fx:mean]' info:)
  awk -v s="$colour" 'BEGIN { exit !(s > 0.01) }' && break
done
echo "screenshot: $VELLOMAR_SHOT"
awk -v s="$colour" 'BEGIN { exit !(s > 0.01) }' || fail "no orb drawn at the centre (saturation $colour)"
echo "the extracted program $VELLOMAR_VERSION started and painted its orb"
