# The shared start of the end-to-end checks, sourced right after a script has
# read its arguments (with `shots` set to the screenshot folder):
#  - skips (exit 77) when there is no display;
#  - makes a private home ($home) with a 0700 runtime folder and the config
#    folder ($home/config/Vellomar), and points the XDG folders into it;
#  - on exit, ends every process given to `track`, releases the pointer's
#    button and removes the home;
#  - `fail MESSAGE` prints the message and the program's log ($log), exit 1;
#  - `start_program BINARY...` starts the program in the background, logging
#    to $log; its pid is $pid;
#  - `wait_panel_ready`, `geometry WINDOW`, `wait_for COMMAND TENTHS`, `painted_shot FILE AREA`,
#    `changed_shot FILE AREA BEFORE`, `settings_point POSITION GEOMETRY`;
#    fixture applications and dock favourites (`install_fixture_apps`,
#    `install_dock_favourites`).
if [ -z "${DISPLAY:-}" ]; then
  echo "no DISPLAY: skipped"
  exit 77
fi
home="$(mktemp -d)"
log="$home/vellomar.log"
pid=""
tracked=()
track() { tracked+=("$1"); }
e2e_cleanup() {
  local p
  # Never leave the button held for the next test on this display.
  xdotool mouseup 1 2>/dev/null || true
  for p in ${tracked[@]+"${tracked[@]}"}; do kill "$p" 2>/dev/null || true; done
  for p in ${tracked[@]+"${tracked[@]}"}; do wait "$p" 2>/dev/null || true; done
  # The panel quits on the shell's quit request; WebKit's own processes may
  # still be finishing their writes.
  for _ in $(seq 1 10); do rm -rf "$home" 2>/dev/null && break; sleep 0.3; done
}
trap e2e_cleanup EXIT
mkdir -p "$shots" "$home/run" "$home/config/Vellomar"
chmod 700 "$home/run"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
  XDG_RUNTIME_DIR="$home/run" VELLOMAR_DEBUG_LOG=1 VELLOMAR_KEEP_DESKTOP_ICONS=1 GSETTINGS_BACKEND=memory
# The outside weather and news services are never reached: libcurl connects
# only to the dead local proxy, and loopback stand-ins stay direct.
export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 all_proxy=http://127.0.0.1:9 \
  no_proxy=127.0.0.1,localhost
# The checks compute window geometry at a toolkit scale of 1.
unset GDK_SCALE GDK_DPI_SCALE

fail() { echo "FAIL: $*"; echo "--- log"; cat -v "$log"; exit 1; }

# The payload of the page's last "vellomar-trace <kind> {…}" line in the log
# ("" before the first). The log may hold bytes that are not text (the page's
# and WebKit's output), so grep reads it as text regardless.
last_trace() { grep -a -o "vellomar-trace $1 {.*}" "$log" | tail -n 1 | sed "s/^vellomar-trace $1 //" || true; }

start_program() {
  "$@" >"$log" 2>&1 &
  pid=$!
  track "$pid"
}

# "left top width height" of a window, in screen pixels (fails without an id:
# xwininfo would wait for a click on a window).
geometry() {
  [ -n "$1" ] || return 1
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}
# True once the tray shows the program's icon; tray_icon keeps the id that
# was seen mapped (the tray may embed the icon again meanwhile). awk reads
# the whole tree: leaving early would end xwininfo with SIGPIPE, which
# pipefail turns into a failed assignment.
tray_icon=""
tray_icon_viewable() {
  tray_icon="$(xwininfo -root -tree | awk '/"VellomarTrayMessageWindow"/ && !found {print $1; found = 1}')"
  [ -n "$tray_icon" ] && xwininfo -id "$tray_icon" | grep "Map State: IsViewable" >/dev/null
}
# "left top width height" of the visible panel window (fails when none shows).
panel_geometry() {
  local w
  w="$(xdotool search --onlyvisible --class VellomarPanelWindow 2>/dev/null | head -n 1 || true)"
  [ -n "$w" ] && geometry "$w"
}
# Waits for the panel's Ready record ($probe ready). A panel's page loads in
# a few seconds; on a loaded machine it may take a minute, and the checks
# wait on the record, not on a time.
wait_panel_ready() {
  "$probe" ready 120000 || fail "the panel never reported ready"
}
# Waits up to $2 tenths of a second for the command in $1 to succeed.
wait_for() {
  local i
  for i in $(seq 1 "$2"); do
    eval "$1" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the shell ended early"
    sleep 0.1
  done
  return 1
}
# Saves the screenshot $1 once the page has painted the area "left top width
# height" ($2) over the plain desktop (its colours vary); up to 10 s.
painted_shot() {
  local x y w h i sd=0
  read -r x y w h <<<"$2"
  for i in $(seq 1 20); do
    import -window root "$shots/$1"
    sd=$(convert "$shots/$1" -crop "${w}x${h}+${x}+${y}" +repage -format '%[fx:standard_deviation]' info:)
    awk -v s="$sd" 'BEGIN { exit !(s > 0.01) }' && break
    sleep 0.5
  done
  echo "screenshot: $shots/$1 (colour spread of the page's area: $sd)"
  awk -v s="$sd" 'BEGIN { exit !(s > 0.01) }' || fail "nothing painted at $2 in $1"
}

# Saves the screenshot $1 once the area "left top width height" ($2) differs
# from the screenshot $3 there and has settled: the screen shows the page's
# change (its frames reach the screen some time after the page event). A shot
# has settled when it differs from the one before it in under a tenth as many
# pixels as from $3 (a text caret blinks, the orb's glow pulses); up to 30 s.
# The areas compare at half size.
changed_shot() {
  local crop end=$(( SECONDS + 30 )) first second
  local full="$home/shot.ppm" a="$home/shot-a.ppm" b="$home/shot-b.ppm" c="$home/shot-c.ppm"
  crop="$(awk '{ print $3 "x" $4 "+" $1 "+" $2 }' <<<"$2")"
  convert "$shots/$3" -crop "$crop" +repage -scale 50% "$a"
  pixels() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
  while [ "$SECONDS" -lt "$end" ]; do
    import -window root "$full"
    convert "$full" -crop "$crop" +repage -scale 50% "$c"
    if [ -f "$b" ]; then
      first="$(pixels "$a" "$c")"; second="$(pixels "$b" "$c")"
      if awk -v f="$first" -v s="$second" 'BEGIN { exit !(f > 50 && s * 10 < f) }'; then
        convert "$full" "$shots/$1"
        rm -f "$full" "$a" "$b" "$c"
        echo "screenshot: $shots/$1 ($first half-size pixels changed)"
        return 0
      fi
    fi
    mv "$c" "$b"
    sleep 0.2
  done
  fail "the screen did not change at $2 from $3 to $1"
}

# settings_point "X Y" "LEFT TOP WIDTH HEIGHT": the screen point of a design
# position of the settings page (laid out at 860 x 720 and scaled from its
# top-left corner) in the settings window at that geometry.
settings_point() {
  awk -v p="$1" -v g="$2" 'BEGIN { split(p, d, " "); split(g, w, " ")
    s = 1; if (w[3] / 860 < s) s = w[3] / 860; if (w[4] / 720 < s) s = w[4] / 720
    printf "%d %d\n", w[1] + d[1] * s, w[2] + d[2] * s }'
}

# The pids of the processes of the program $1 (their command line starts
# with it) whose environment holds the entry $2 ("NAME=value"). A copy of
# the program that runs elsewhere (the developer's own, on another display
# and with another runtime folder) is none of a check's business.
program_pids() {
  local p
  for p in $(pgrep -f "^$1( |\$)" || true); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -xF -- "$2" >/dev/null && echo "$p"
  done
  return 0
}
# This check's own processes of the program $1: those of its runtime folder.
own_program_pids() { program_pids "$1" "XDG_RUNTIME_DIR=$home/run"; }
# Waits up to $2 tenths of a second until no process of this check's
# program $1 runs.
wait_own_program_gone() {
  local _
  for _ in $(seq 1 "$2"); do [ -z "$(own_program_pids "$1")" ] && return 0; sleep 0.1; done
  return 1
}

# Fails unless no process of the program $1 runs on this display within
# 15 s (a panel of an earlier check quits some seconds after its shell is
# gone, and would answer this check's window lookups).
wait_for_program_gone() {
  local _
  for _ in $(seq 1 150); do [ -z "$(program_pids "$1" "DISPLAY=$DISPLAY")" ] && return 0; sleep 0.1; done
  fail "a process of the program runs on this display before the test"
}

# install_open_recorder ID FILE MIME...: a fixture application ($ID.desktop)
# that appends the path it is given to FILE, made the default application
# of each MIME type.
install_open_recorder() {
  local id="$1" file="$2" mime
  shift 2
  mkdir -p "$XDG_DATA_HOME/applications"
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$file" >"$home/$id.sh"
  chmod +x "$home/$id.sh"
  {
    printf '[Desktop Entry]\nType=Application\nName=Open recorder\nExec=%s %%f\nNoDisplay=true\nMimeType=' "$home/$id.sh"
    for mime in "$@"; do printf '%s;' "$mime"; done
    printf '\n'
  } >"$XDG_DATA_HOME/applications/$id.desktop"
  {
    printf '[Default Applications]\n'
    for mime in "$@"; do printf '%s=%s.desktop\n' "$mime" "$id"; done
  } >"$XDG_CONFIG_HOME/mimeapps.list"
}

# install_fixture_apps NAME...: an application entry "Fixture NAME" for each
# NAME ($XDG_DATA_HOME/applications/vellomar-e2e-<name>.desktop).
install_fixture_apps() {
  local apps="$XDG_DATA_HOME/applications" name
  mkdir -p "$apps"
  for name in "$@"; do
    printf '[Desktop Entry]\nType=Application\nName=Fixture %s\nIcon=accessories-text-editor\nExec=/bin/true\n' "$name" \
      >"$apps/vellomar-e2e-${name,,}.desktop"
  done
}

# install_dock_favourites ID...: the application entries ($ID.desktop) as the
# dock favourites of a GNOME session (a compiled GSettings schema on the
# memory back end).
install_dock_favourites() {
  local schemas="$home/schemas" list="" id
  for id in "$@"; do list+="${list:+, }'$id.desktop'"; done
  mkdir -p "$schemas"
  printf '<schemalist><schema id="org.gnome.shell" path="/org/gnome/shell/">\n<key name="favorite-apps" type="as"><default>[%s]</default></key>\n</schema></schemalist>\n' \
    "$list" >"$schemas/shell.gschema.xml"
  glib-compile-schemas "$schemas"
  export GSETTINGS_SCHEMA_DIR="$schemas" XDG_CURRENT_DESKTOP=GNOME
}

# show_detached_panel: asks the running shell for the detached panel, as a
# hover over the orb's centre does.
show_detached_panel() {
  local shell_win X Y WIDTH HEIGHT WINDOW SCREEN left top
  shell_win="$(xdotool search --class VellomarShellWindow | head -n 1)"
  [ -n "$shell_win" ] || fail "no shell window"
  eval "$(xdotool getwindowgeometry --shell "$shell_win")"
  left=$(( X + WIDTH / 2 - 31 )); top=$(( Y + HEIGHT / 2 - 31 ))
  xdotool mousemove 960 540 || true
  "$probe" request show hover "" "$left" "$top" $(( left + 63 )) $(( top + 63 )) >/dev/null || fail "the request was not sent"
}

# start_service_standin ARGS...: the loopback stand-in of the web service
# (service_standin.mjs) with ARGS beside its URL and request-log files in
# $svc_dir ($home/service); sets $url once it listens.
start_service_standin() {
  svc_dir="$home/service"
  mkdir -p "$svc_dir"
  node "$(dirname "${BASH_SOURCE[0]}")/service_standin.mjs" --url-file "$svc_dir/url" \
    --log-file "$svc_dir/requests.log" "$@" >"$svc_dir/out" 2>&1 &
  track $!
  for _ in $(seq 1 100); do [ -s "$svc_dir/url" ] && break; sleep 0.1; done
  [ -s "$svc_dir/url" ] || { cat "$svc_dir/out"; fail "the stand-in service did not start"; }
  url="$(head -n 1 "$svc_dir/url")"
}

# start_release_feed VERSION [trickle]: the loopback release feed
# (release_feed.mjs) offering VERSION; sets $feed_port, $feed_sha and
# $feed_size, and its request log is $home/feed.out ($home/feed-trickle.out
# for a feed that trickles its installer).
start_release_feed() {
  local out="$home/feed${2:+-$2}.out"
  node "$(dirname "${BASH_SOURCE[0]}")/release_feed.mjs" "$1" ${2:+"$2"} >"$out" 2>&1 &
  track $!
  for _ in $(seq 1 100); do
    [ -s "$out" ] && break
    sleep 0.1
  done
  feed_port=$(head -n 1 "$out")
  [[ "$feed_port" =~ ^[0-9]+$ ]] || { cat "$out"; echo "FAIL: the feed did not start"; exit 1; }
  read -r _ feed_sha _ feed_size < <(sed -n 2p "$out")
}
