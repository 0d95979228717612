#!/usr/bin/env bash
# Downloaded widgets in the real shell and panel: two installed widget
# packages (a benign one and a hostile probe) in the private
# store-packages/plugins/, with page storage seeded with the store's install
# list, a signed-in session whose access token has expired, and the address
# of the loopback stand-in of the web service.
#  1. the panel's sidebar shows both cards (their "plugin-card" traces);
#     a third widget that allocates without end is restarted by the sandbox
#     and its card shows why (its "plugin-failed" trace), the others stay;
#     a fourth whose render outlasts the sandbox's call limit keeps its card,
#     which the sandbox's report reaches;
#  2. the probe reports every way out as blocked: no message handler, no
#     bridge, no stored session, no request to the stand-in's /beacon;
#  3. the program still runs, the panel is not pinned, and the session was
#     refreshed;
#  4. the tokens are only in page-storage.json (mode 0600), never in the log.
# Usage: plugins_e2e.sh <vellomar binary> <panel probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/common.sh"
fixtures="$here/../fixtures/plugins"

# ---- the stand-in service ---------------------------------------------------------
start_service_standin --test-mode --seed-session-file "$home/service/session.json" --seed-email "ada@example.test" \
  --expire-access-tokens

# ---- the installed packages, the layout and the page storage ------------------------
cfg="$home/config/Vellomar"
packages="$cfg/store-packages/plugins"
mkdir -p "$packages"
cp -r "$fixtures/hello" "$packages/vellomar.plugin.fixture-hello"
cp -r "$fixtures/probe" "$packages/vellomar.plugin.fixture-probe"
cp -r "$fixtures/hog" "$packages/vellomar.plugin.fixture-hog"
cp -r "$fixtures/slow" "$packages/vellomar.plugin.fixture-slow"
sed -i "s|__BEACON_URL__|$url/beacon|" "$packages/vellomar.plugin.fixture-probe/index.js"
printf '{"layoutMode": "workspace"}\n' >"$cfg/settings.json"
store="$cfg/page-storage.json"
node -e '
  const fs = require("fs");
  const [file, url, sessionFile] = process.argv.slice(1);
  const installs = ["vellomar.plugin.fixture-hello", "vellomar.plugin.fixture-probe", "vellomar.plugin.fixture-hog",
    "vellomar.plugin.fixture-slow"];
  const items = {
    "vellomar.backendBaseUrl.v1": url,
    "vellomar.authSession.v1": fs.readFileSync(sessionFile, "utf8").trim(),
    "vellomar.storeInstalls.v1": JSON.stringify(installs),
  };
  fs.writeFileSync(file, JSON.stringify({ version: 1, clearedAt: 0, items }), { mode: 0o600 });
' "$store" "$url" "$svc_dir/session.json"
seeded="$(node -p 'const s = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); s.accessToken + " " + s.refreshToken' "$svc_dir/session.json")"

export VELLOMAR_SERVICE_BASE_URL="$url"
start_program "$bin"
wait_panel_ready
show_detached_panel

# ---- 1. both cards ------------------------------------------------------------------
card() { grep -a -o "vellomar-trace plugin-card {\"id\":\"$1\".*}" "$log" | tail -n 1 || true; }
both_cards() { [ -n "$(card vellomar.plugin.fixture-hello)" ] && [ -n "$(card vellomar.plugin.fixture-probe)" ]; }
wait_for both_cards 400 || fail "the cards were not rendered: $(last_trace plugins) $(last_trace sidebar)"
echo "hello: $(card vellomar.plugin.fixture-hello)"
probe_card="$(card vellomar.plugin.fixture-probe)"
echo "probe: $probe_card"
failed() { grep -a -o "vellomar-trace plugin-failed {\"id\":\"$1\".*}" "$log" | tail -n 1 || true; }
wait_for '[ -n "$(failed vellomar.plugin.fixture-hog)" ]' 300 || fail "the widget that allocates was never stopped"
echo "hog: $(failed vellomar.plugin.fixture-hog)"
failed vellomar.plugin.fixture-hog | grep -F 'used more than 512 MiB of memory' >/dev/null ||
  fail "the hog's card reads otherwise: $(failed vellomar.plugin.fixture-hog)"
wait_for '[ -n "$(failed vellomar.plugin.fixture-slow)" ]' 300 || fail "the slow widget was never reported"
echo "slow: $(failed vellomar.plugin.fixture-slow)"
failed vellomar.plugin.fixture-slow | grep -F '"cards":1' >/dev/null ||
  fail "the report on the slow widget found no card: $(failed vellomar.plugin.fixture-slow)"

# ---- 2. every way out is blocked ------------------------------------------------------
for line in "handlers: blocked" "bridge: blocked" "quit: blocked" "pin: blocked" "storage: blocked" \
  "session: blocked" "fetch: blocked"; do
  echo "$probe_card" | grep -F "$line" >/dev/null || fail "the probe did not report \"$line\": $probe_card"
done
if grep " /beacon" "$svc_dir/requests.log" >/dev/null; then fail "the probe reached the stand-in: $(cat "$svc_dir/requests.log")"; fi

# ---- 3. the program, the pinned record, the session -------------------------------------
kill -0 "$pid" 2>/dev/null || fail "the program has ended"
[ "$("$probe" pinned)" = false ] || fail "the panel was pinned"
wait_for 'grep "^POST /auth/refresh 200" "$svc_dir/requests.log" >/dev/null' 200 ||
  fail "the session was not refreshed: $(cat "$svc_dir/requests.log")"
wait_for 'geo="$(panel_geometry)"' 300 || fail "the panel window is not mapped"
painted_shot e2e-plugins.png "$geo"
# The hog's page is gone; the other widgets' cards are still the sandbox's.
[ -n "$(card vellomar.plugin.fixture-hello)" ] || fail "the hello card went with the hog"

# ---- 4. where the tokens are -----------------------------------------------------------
[ "$(stat -c %a "$store")" = 600 ] || fail "page-storage.json has mode $(stat -c %a "$store")"
fresh="$(node -e '
  const store = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const s = JSON.parse(store.items["vellomar.authSession.v1"]);
  console.log(s.accessToken + " " + s.refreshToken);
' "$store")" || fail "no session in page-storage.json"
[ "${fresh%% *}" != "${seeded%% *}" ] || fail "the stored access token was not replaced"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
wait_own_program_gone "$bin" 50 || true
for token in $seeded $fresh; do
  found="$(grep -rl --exclude=page-storage.json --exclude-dir=service -- "$token" "$home" 2>/dev/null || true)"
  [ -z "$found" ] || fail "a token was found in $found"
done
echo "plugins: both cards shown, the hog stopped on its card, every probe blocked, tokens only in page-storage.json"
