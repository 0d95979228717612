#!/usr/bin/env bash
# The account in the real shell and panel against the loopback stand-in of
# the web service (its address and a session seeded in page-storage.json):
#  1. the session is restored at start: its access token has expired, so
#     GET /me answers 401, one refresh gives new tokens and the retry the
#     user, whose nickname replaces the stale one stored;
#  2. the panel shows the account in the sidebar with the user's avatar, an
#     image of the stand-in's that the page's policy lets in (screenshot);
#  3. after the run neither the seeded nor the new tokens are found in the
#     program's log or anywhere in the private home but page-storage.json,
#     which stays mode 0600.
# Usage: account_e2e.sh <vellomar binary> <panel probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/common.sh"

# ---- the stand-in service and the seeded page storage -----------------------------
# The avatar: a colour found nowhere else on the panel.
avatar_colour="#e0208a"
convert -size 64x64 "xc:$avatar_colour" "png:$home/avatar.png"
start_service_standin --test-mode --seed-session-file "$home/service/session.json" --seed-email "ada@example.test" \
  --seed-avatar "$home/avatar.png" --expire-access-tokens
echo "service: $url"
store="$home/config/Vellomar/page-storage.json"
node -e '
  const fs = require("fs");
  const [file, url, sessionFile] = process.argv.slice(1);
  const session = JSON.parse(fs.readFileSync(sessionFile, "utf8"));
  // A stale nickname: the restore replaces it with the service'"'"'s.
  session.user.nickname = "stale";
  const items = { "vellomar.backendBaseUrl.v1": url, "vellomar.authSession.v1": JSON.stringify(session) };
  fs.writeFileSync(file, JSON.stringify({ version: 1, clearedAt: 0, items }), { mode: 0o600 });
' "$store" "$url" "$svc_dir/session.json"
seeded_access="$(node -p 'JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).accessToken' "$svc_dir/session.json")"
seeded_refresh="$(node -p 'JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).refreshToken' "$svc_dir/session.json")"

# The page's content policy lets it reach the stand-in.
export VELLOMAR_SERVICE_BASE_URL="$url"
start_program "$bin"
wait_panel_ready

# ---- 1. the restore at start --------------------------------------------------------
wait_for 'grep -a "vellomar-trace account {\"signedIn\":true,\"restore\":\"restored\"}" "$log" >/dev/null' 300 || {
  cat "$svc_dir/requests.log" "$svc_dir/out"
  fail "the page never reported a signed-in account"
}
wait_for 'grep "^GET /me 200 auth=true" "$svc_dir/requests.log" >/dev/null' 100 ||
  fail "the stand-in never answered GET /me: $(cat "$svc_dir/requests.log")"
grep "^GET /me 401 auth=true" "$svc_dir/requests.log" >/dev/null || fail "the expired token was not sent first"
# The shell's page and the panel's page both restore; the second may find
# the first one's new session in the shared storage.
refreshes=$(grep -c "^POST /auth/refresh 200" "$svc_dir/requests.log" || true)
[ "$refreshes" -ge 1 ] && [ "$refreshes" -le 2 ] || fail "$refreshes refreshes: $(cat "$svc_dir/requests.log")"
echo "restored with $refreshes refresh(es):"
cat "$svc_dir/requests.log"

# ---- 2. the account in the panel's sidebar ----------------------------------------------
shell_win="$(xdotool search --class VellomarShellWindow | head -n 1)"
[ -n "$shell_win" ] || fail "no shell window"
eval "$(xdotool getwindowgeometry --shell "$shell_win")"
left=$(( X + WIDTH / 2 - 31 )); top=$(( Y + HEIGHT / 2 - 31 )); right=$(( left + 63 )); bottom=$(( top + 63 ))
xdotool mousemove 960 540 || true
"$probe" request show hover "" "$left" "$top" "$right" "$bottom" >/dev/null || fail "the request was not sent"
geo=""
wait_for 'geo="$(panel_geometry)"' 300 || fail "the panel window is not mapped"
painted_shot e2e-account.png "$geo"
wait_for 'grep -E "^GET /avatars/u[0-9]+(\?[^ ]*)? 200" "$svc_dir/requests.log" >/dev/null' 100 ||
  fail "the avatar was never asked for: $(cat "$svc_dir/requests.log")"
read -r L T W H <<<"$geo"
avatar_pixels() {
  convert "$shots/e2e-account.png" -crop "${W}x${H}+${L}+${T}" +repage -fuzz 8% -fill white -opaque "$avatar_colour" \
    -fill black +opaque white -format '%[fx:round(mean*w*h)]' info:
}
shown=0
for _ in $(seq 1 20); do
  shown="$(avatar_pixels)"
  [ "$shown" -gt 150 ] && break
  sleep 0.5
  import -window root "$shots/e2e-account.png"
done
[ "$shown" -gt 150 ] || fail "the avatar does not show in the sidebar ($shown pixels of its colour)"
echo "the avatar shows ($shown pixels of its colour)"

# ---- 3. where the tokens are -----------------------------------------------------------
[ "$(stat -c %a "$store")" = 600 ] || fail "page-storage.json has mode $(stat -c %a "$store")"
new_access="$(node -e '
  const store = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const session = JSON.parse(store.items["vellomar.authSession.v1"]);
  if (session.user.nickname !== "ada") throw new Error("stored nickname " + session.user.nickname);
  console.log(session.accessToken + " " + session.refreshToken);
' "$store")" || fail "no restored session in page-storage.json"
read -r new_access new_refresh <<<"$new_access"
[ "$new_access" != "$seeded_access" ] || fail "the stored access token was not replaced"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
wait_own_program_gone "$bin" 50 || true
for token in "$seeded_access" "$seeded_refresh" "$new_access" "$new_refresh"; do
  found="$(grep -rl --exclude=page-storage.json --exclude-dir=service -- "$token" "$home" 2>/dev/null || true)"
  [ -z "$found" ] || fail "a token was found in $found"
done
echo "tokens only in page-storage.json"
