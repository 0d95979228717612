// The account against the stand-in web service: the shared token refresh,
// the restore at start, error texts, the sign-in dialog, the profile panel
// and sign-out.
import { test, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, settle } from "./support/harness.mjs";
import {
  startServiceStandIn, openAccountPage, accountView, request, SESSION_KEY, CLOUD_SYNC_KEY,
} from "./support/service.mjs";

let suite;
let service;
before(async () => {
  suite = await pageSuite();
  service = await startServiceStandIn({ testMode: true });
});
after(async () => {
  await suite.close();
  await service.close();
});
beforeEach(() => {
  service.clearFailures();
  service.setRefreshAnswer("full");
  service.requests.length = 0;
});

const count = (method, path) => service.requestsTo(method, path).length;
const EN = {
  backendUnavailable: "Backend unavailable",
  networkError: "Network error. Check your connection and try again.",
};

/** Waits for the page's own work on the service to finish: the start's restore included. */
async function atRest(page) {
  let last = -1;
  await page.waitForFunction(() => true);
  for (let i = 0; i < 200; i += 1) {
    await settle(page);
    if (service.requests.length === last) return;
    last = service.requests.length;
    await page.evaluate(() => new Promise((r) => setTimeout(r, 30)));
  }
}

/** Counts the cloud-sync refreshes the account asks for; each still runs the real one. */
function recordCloudSync(page) {
  return page.evaluate(() => {
    const ui = window.__vellomarPage.uiContext;
    const refresh = ui.refreshPluginCloudSyncFromBackend;
    window.__syncPulls = 0;
    ui.refreshPluginCloudSyncFromBackend = () => {
      window.__syncPulls += 1;
      return refresh();
    };
  });
}
const syncPulls = (page) => page.evaluate(() => window.__syncPulls);

/** Polls a page condition from the test side (a paused page clock stops the page's own polling). */
async function until(page, fn, arg) {
  const deadline = Date.now() + 10_000;
  while (!(await page.evaluate(fn, arg))) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${fn}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

test("two requests failing with 401 share one refresh and are retried once each", async () => {
  const session = service.seedUser({ email: "ada@example.test" });
  const { page } = await openAccountPage(suite, service, { session });
  await atRest(page);
  service.requests.length = 0;
  service.expireAccessTokens();
  const results = await page.evaluate(() => Promise.all(["/me", "/me/plugin-sync/settings"].map((p) =>
    window.__vellomarPage.uiContext.backendRequest(p).then(() => "ok", (e) => e.message))));
  assert.deepEqual(results, ["ok", "ok"]);
  assert.equal(count("POST", "/auth/refresh"), 1);
  const retried = [...service.requestsTo("GET", "/me"), ...service.requestsTo("GET", "/me/plugin-sync/settings")];
  assert.deepEqual(retried.map((r) => r.status), [401, 200, 401, 200]);
  const { session: now, stored } = await accountView(page);
  assert.notEqual(now.accessToken, session.accessToken);
  assert.notEqual(now.refreshToken, session.refreshToken);
  for (const r of retried.filter((r) => r.status === 200)) assert.equal(r.bearer, now.accessToken);
  assert.deepEqual(JSON.parse(stored), now);
  // Every request carried the version of the state.
  const sent = service.requests.filter((r) => r.method !== "OPTIONS");
  assert.ok(sent.every((r) => r.appVersion === "0.1.0"), JSON.stringify(sent.map((r) => r.query)));

  // "/auth/refresh" itself is never retried, and auth: false sends no token.
  service.requests.length = 0;
  const refused = await request(page, "/auth/refresh", { method: "POST", body: { refreshToken: "nope" } });
  assert.equal(refused.error.status, 401);
  assert.equal(count("POST", "/auth/refresh"), 1);
  await request(page, "/store/items?type=plugin", { auth: false });
  assert.equal(service.requestsTo("GET", "/store/items")[0].authorization, false);
  assert.equal(service.requestsTo("GET", "/store/items")[0].query, "?type=plugin&appVersion=0.1.0");
});

test("a refused refresh ends the session, switches cloud sync off and closes the menu", async () => {
  const session = service.seedUser({ email: "bo@example.test" });
  const sync = JSON.stringify({ "vellomar.plugin.notes": true, "vellomar.plugin.agenda": true });
  const { page, console: lines } = await openAccountPage(suite, service, { session, values: { [CLOUD_SYNC_KEY]: sync } });
  await atRest(page);
  await page.click("#sidebarAccountButton");
  assert.equal((await accountView(page)).menuOpen, true);
  service.expireAccessTokens();
  service.fail("/auth/refresh", { status: 401, body: { error: { code: "invalid_refresh_token", message: "Please sign in again." } } });
  const result = await request(page, "/me");
  assert.equal(result.error.message, "Your session is no longer valid. Please sign in again.");
  const view = await accountView(page);
  assert.equal(view.session, null);
  assert.equal(view.stored, null);
  assert.equal(view.menuOpen, false);
  assert.equal(view.name, "Vellomar");
  assert.deepEqual(JSON.parse(await page.evaluate((k) => localStorage.getItem(k), CLOUD_SYNC_KEY)),
    { "vellomar.plugin.notes": false, "vellomar.plugin.agenda": false });
  assert.ok(lines.some((l) => l.text === 'vellomar-trace account {"signedIn":false}'));
  // No line of the page's console holds a token.
  for (const token of [session.accessToken, session.refreshToken]) {
    assert.ok(!lines.some((l) => l.text.includes(token)), "a token in the console");
  }
});

test("a refresh refused because the other page refreshed first adopts the stored session", async () => {
  const session = service.seedUser({ email: "cy@example.test" });
  const { page } = await openAccountPage(suite, service, { session });
  await atRest(page);
  service.expireAccessTokens();
  // The other page refreshed: the stored session is newer than this page's.
  const newer = service.seedUser({ email: "cy@example.test" });
  await page.evaluate(([k, v]) => localStorage.setItem(k, v), [SESSION_KEY, JSON.stringify(newer)]);
  service.fail("/auth/refresh", { status: 401, body: { error: { code: "invalid_refresh_token", message: "used" } } });
  const result = await request(page, "/me");
  assert.equal(result.value.user.email, "cy@example.test");
  assert.equal((await accountView(page)).session.accessToken, newer.accessToken);
  assert.equal(service.requestsTo("GET", "/me").at(-1).bearer, newer.accessToken);
});

test("restore at start: the answer's user, a refreshed session, kept on outages, tokens-only refreshes", async () => {
  const rows = [
    // [name, set up the service, expect {sameTokens, pulls, user kept}]
    ["200 replaces the user", () => {}, { sameTokens: true, pulls: 1, nickname: "fresh" }],
    ["401 then a good refresh", () => service.expireAccessTokens(), { sameTokens: false, pulls: 1, nickname: "fresh" }],
    ["a dropped socket", () => {
      service.fail("/me", { drop: true });
      service.fail("/auth/refresh", { drop: true });
    }, { sameTokens: true, pulls: 0, nickname: "stale" }],
    ["a 503", () => {
      service.fail("/me", { status: 503 });
      service.fail("/auth/refresh", { status: 503, body: { error: { code: "unavailable", message: "down" } } });
    }, { sameTokens: true, pulls: 0, nickname: "stale" }],
    ["a refresh with the access token alone", () => {
      service.expireAccessTokens();
      service.setRefreshAnswer("access");
    }, { sameTokens: false, keepsRefreshToken: true, pulls: 1, nickname: "fresh" }],
    ["a refresh without the user", () => {
      service.expireAccessTokens();
      service.setRefreshAnswer("tokens");
    }, { sameTokens: false, pulls: 1, nickname: "fresh" }],
  ];
  const { page } = await openAccountPage(suite, service, {});
  await atRest(page);
  await recordCloudSync(page);
  for (const [name, setUp, expected] of rows) {
    service.clearFailures();
    service.setRefreshAnswer("full");
    const seeded = service.seedUser({ email: "dee@example.test" });
    service.state.users.get("dee@example.test").nickname = "fresh";
    const session = { ...seeded, user: { ...seeded.user, nickname: "stale" } };
    await page.evaluate((s) => {
      window.__syncPulls = 0;
      window.__vellomarPage.uiContext.setAuthSession(s);
    }, session);
    setUp();
    await page.evaluate(() => window.__vellomarPage.modules().account.restoreSession());
    const view = await accountView(page);
    assert.ok(view.session, `${name}: signed out`);
    assert.equal(view.session.accessToken === session.accessToken, expected.sameTokens, `${name}: access token`);
    if (expected.keepsRefreshToken) assert.equal(view.session.refreshToken, session.refreshToken, name);
    assert.equal(view.user.email, "dee@example.test", `${name}: user`);
    assert.equal(view.user.nickname, expected.nickname, `${name}: nickname`);
    assert.equal(await syncPulls(page), expected.pulls, `${name}: cloud sync pulls`);
    // What is stored counts as signed in at the next start.
    const stored = JSON.parse(view.stored);
    assert.ok(stored.accessToken && stored.refreshToken && stored.user, `${name}: stored ${view.stored}`);
  }
  // A refused refresh at the start ends the session.
  const seeded = service.seedUser({ email: "dee@example.test" });
  await page.evaluate((s) => window.__vellomarPage.uiContext.setAuthSession(s), seeded);
  service.expireAccessTokens();
  service.fail("/auth/refresh", { status: 400, body: { error: { code: "bad_request", message: "Refresh token missing" } } });
  await page.evaluate(() => window.__vellomarPage.modules().account.restoreSession());
  assert.equal((await accountView(page)).session, null);
});

test("error texts: 502 without a body, 418, a dropped socket", async () => {
  const { page } = await openAccountPage(suite, service, {});
  const rows = [
    [{ status: 502 }, EN.backendUnavailable],
    [{ status: 418 }, "Request failed (418). Please try again."],
    [{ drop: true }, EN.networkError],
    [{ status: 409, body: { error: { code: "name_taken", message: "That name is taken." } } }, "That name is taken."],
  ];
  for (const [failure, text] of rows) {
    service.fail("/store/items", failure);
    const result = await request(page, "/store/items", { auth: false });
    assert.equal(result.error?.message, text, JSON.stringify(failure));
  }
});

// --- the sign-in dialog ------------------------------------------------------------

async function openDialogFromMenu(page) {
  await page.click("#sidebarAccountButton");
  await page.click("#accountLoginButton");
  await page.waitForFunction(() => document.activeElement?.id === "authEmailInput");
}

test("register: the code from the answer is filled in, Enter submits, the session starts", async () => {
  const { page, console: lines } = await openAccountPage(suite, service, {});
  await recordCloudSync(page);
  await openDialogFromMenu(page);
  assert.equal(await page.textContent("#authModalSubmit"), "Sign in");
  assert.equal(await page.isHidden("#authCodeRow"), true);
  await page.click('[data-auth-mode="register"]');
  assert.equal(await page.isDisabled("#authSendCodeButton"), true, "no e-mail yet");
  await page.fill("#authEmailInput", "eve@example.test");
  // Enter on the send-code button sends the code and does not submit.
  await page.focus("#authSendCodeButton");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("authCodeInput").value !== "");
  assert.equal(count("POST", "/auth/send-code"), 1);
  assert.equal(count("POST", "/auth/register"), 0);
  assert.deepEqual(service.requestsTo("POST", "/auth/send-code")[0].body, { email: "eve@example.test", purpose: "register" });
  assert.equal((await accountView(page)).status, "Code sent to eve@example.test");
  assert.match(await page.textContent("#authSendCodeButton"), /^Resend in \d+s$/);
  await page.fill("#authPasswordInput", "  12345  ");
  await page.keyboard.press("Enter");
  assert.equal((await accountView(page)).error, "The password needs at least 6 characters.");
  assert.equal(await page.evaluate(() => document.activeElement.id), "authPasswordInput");
  await page.fill("#authPasswordInput", "hunter22");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("authModal").hidden);
  const view = await accountView(page);
  assert.equal(view.user.email, "eve@example.test");
  assert.equal(view.name, "eve");
  assert.equal(view.meta, "eve@example.test");
  assert.equal(await syncPulls(page), 1);
  assert.ok(lines.some((l) => l.text === 'vellomar-trace account {"signedIn":true}'));
  const sent = service.requestsTo("POST", "/auth/register")[0];
  assert.deepEqual(Object.keys(sent.body).sort(), ["code", "email", "password"]);
  assert.equal(sent.body.password, "hunter22");
  assert.equal(sent.authorization, false);
  // The menu now offers the profile and sign-out.
  await page.click("#sidebarAccountButton");
  assert.equal(await page.textContent("#accountLoginButton"), "Profile");
  assert.equal(await page.isVisible("#accountLogoutButton"), true);
});

test("after a sign-in cloud sync reads the switches and pulls the notes into the notes card", async () => {
  service.seedUser({ email: "hal@example.test", password: "right-pass" });
  service.state.syncSettings.set("hal@example.test", new Map([["vellomar.plugin.notes", true]]));
  service.state.syncData.set("hal@example.test:vellomar.plugin.notes", {
    data: { notes: [{ id: "n1", text: "From the cloud", createdAt: 1, updatedAt: 2 }], updatedAt: 2 },
    updatedAt: new Date().toISOString(),
  });
  const { page } = await openAccountPage(suite, service, {});
  await atRest(page);
  await openDialogFromMenu(page);
  await page.fill("#authEmailInput", "hal@example.test");
  await page.fill("#authPasswordInput", "right-pass");
  await page.click("#authModalSubmit");
  await page.waitForFunction(() => window.__vellomarPage.uiContext.sidebarNotes?.[0]?.text === "From the cloud");
  assert.equal(count("GET", "/me/plugin-sync/settings"), 1);
  assert.equal(count("GET", "/me/plugin-sync/data/vellomar.plugin.notes"), 1);
  assert.equal(count("GET", "/me/plugin-sync/data/vellomar.plugin.agenda"), 0);
  assert.deepEqual(JSON.parse(await page.evaluate((k) => localStorage.getItem(k), CLOUD_SYNC_KEY)),
    { "vellomar.plugin.notes": true, "vellomar.plugin.agenda": false });
  await page.waitForFunction(() =>
    document.querySelector('#sidebarPluginGrid [data-plugin-id="vellomar.plugin.notes"]')?.textContent.includes("From the cloud"));
  // The pulled notes are not pushed back.
  assert.equal(count("PUT", "/me/plugin-sync/data/vellomar.plugin.notes"), 0);
});

test("sign-in failures stay in the dialog with the mapped text; invalid e-mails are refused first", async () => {
  service.seedUser({ email: "fay@example.test", password: "right-pass" });
  const { page } = await openAccountPage(suite, service, {});
  await openDialogFromMenu(page);
  const rows = [
    ["@a.b", "whatever", "Enter a valid email address.", "authEmailInput"],
    ["fay@example.test", "wrong-pass", "Email or password is incorrect.", null],
  ];
  for (const [email, password, text, focus] of rows) {
    await page.fill("#authEmailInput", email);
    await page.fill("#authPasswordInput", password);
    await page.click("#authModalSubmit");
    await page.waitForFunction(() => !document.getElementById("authModalError").hidden);
    const view = await accountView(page);
    assert.equal(view.error, text);
    assert.equal(view.dialogOpen, true);
    if (focus) assert.equal(await page.evaluate(() => document.activeElement.id), focus);
  }
  // Typing clears the error.
  await page.type("#authPasswordInput", "x");
  assert.equal((await accountView(page)).error, null);
  await page.click('[data-auth-mode="reset_password"]');
  await page.fill("#authPasswordInput", "new-pass-1");
  await page.click("#authModalSubmit");
  assert.equal((await accountView(page)).error, "Enter the verification code.");
  assert.equal(await page.getAttribute("#authPasswordInput", "placeholder"), "New password");
});

test("the code countdown: 120 s without expiresIn; a late answer after closing changes nothing", async () => {
  const opened = await openAccountPage(suite, service, { clock: true });
  const { page } = opened;
  try {
    service.fail("/auth/send-code", { status: 200, body: { ok: true }, times: 1 });
    await page.evaluate(() => { window.__vellomarPage.uiContext.openAuthDialog("register"); });
    await page.fill("#authEmailInput", "gus@example.test");
    await page.click("#authSendCodeButton");
    await until(page, () => !document.getElementById("authModalStatus").hidden);
    assert.equal(await page.textContent("#authSendCodeButton"), "Resend in 120s");
    assert.equal(await page.isDisabled("#authSendCodeButton"), true);
    await page.clock.runFor(60_000);
    assert.equal(await page.textContent("#authSendCodeButton"), "Resend in 60s");
    await page.clock.runFor(60_250);
    assert.equal(await page.textContent("#authSendCodeButton"), "Send code");
    assert.equal(await page.isDisabled("#authSendCodeButton"), false);

    // An answer that arrives after the dialog closed is dropped.
    service.fail("/auth/send-code", { status: 200, body: { ok: true, devCode: "424242", expiresIn: 30 }, delayMs: 300, times: 1 });
    await page.click("#authSendCodeButton");
    await page.keyboard.press("Escape");
    assert.equal((await accountView(page)).dialogOpen, false);
    // The stand-in logs the answer once it is sent; the page then reads it.
    const deadline = Date.now() + 10_000;
    while (service.requestsTo("POST", "/auth/send-code").length < 2) {
      if (Date.now() > deadline) throw new Error("no second send-code answer");
      await new Promise((r) => setTimeout(r, 20));
    }
    await settle(page);
    await page.evaluate(() => { window.__vellomarPage.uiContext.openAuthDialog("register"); });
    const state = await page.evaluate(() => ({
      code: document.getElementById("authCodeInput").value,
      status: document.getElementById("authModalStatus").hidden,
      button: document.getElementById("authSendCodeButton").textContent,
    }));
    assert.deepEqual(state, { code: "", status: true, button: "Send code" });
  } finally {
    await opened.close();
  }
});

test("Escape closes the sign-in dialog, not the store behind it", async () => {
  const { page } = await openAccountPage(suite, service, {});
  await page.evaluate(() => { document.getElementById("storeOverlay").hidden = false; });
  const result = page.evaluate(() => window.__vellomarPage.uiContext.openAuthDialog("login"));
  await page.waitForFunction(() => document.activeElement?.id === "authEmailInput");
  await page.keyboard.press("Escape");
  assert.equal(await result, false);
  assert.equal(await page.isHidden("#authModal"), true);
  assert.equal(await page.isHidden("#storeOverlay"), false);
  await page.keyboard.press("Escape");
  assert.equal(await page.isHidden("#storeOverlay"), true);
});

// --- the menu, the profile panel, the avatar, sign-out -------------------------------------

test("the account button toggles the menu; a press outside closes it; the open menu hides the button's tooltip", async () => {
  const { page } = await openAccountPage(suite, service, {});
  const tooltip = () => page.getAttribute("#sidebarAccountButton", "title");
  const shown = await tooltip();
  assert.ok(shown);
  await page.click("#sidebarAccountButton");
  assert.equal((await accountView(page)).menuOpen, true);
  assert.equal(await page.getAttribute("#sidebarAccountButton", "aria-expanded"), "true");
  assert.equal(await tooltip(), null, "no tooltip over the open menu");
  await page.click("#sidebarAccountButton");
  assert.equal((await accountView(page)).menuOpen, false);
  assert.equal(await page.getAttribute("#sidebarAccountButton", "aria-expanded"), "false");
  assert.equal(await tooltip(), shown);
  await page.click("#sidebarAccountButton");
  await page.mouse.click(900, 400);
  assert.equal((await accountView(page)).menuOpen, false);
  assert.equal(await tooltip(), shown);
});

test("profile: the nickname is saved through the service, failures show an alert", async () => {
  const session = service.seedUser({ email: "hal@example.test" });
  const { page } = await openAccountPage(suite, service, { session });
  await atRest(page);
  await page.click("#sidebarAccountButton");
  await page.click("#accountLoginButton");
  await page.waitForSelector(".account-profile-panel");
  assert.equal(await page.textContent("[data-account-profile-name]"), "hal");
  await page.click('[data-account-panel-action="nickname"]');
  assert.equal(await page.isVisible("[data-account-profile-name-input]"), true);
  await page.fill("[data-account-profile-name-input]", "Hal Jordan");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector("[data-account-profile-name]")?.textContent === "Hal Jordan");
  assert.deepEqual(service.requestsTo("POST", "/me/profile")[0].body, { nickname: "Hal Jordan" });
  assert.equal(await page.isVisible("[data-account-profile-name-input]"), false);
  assert.equal((await accountView(page)).name, "Hal Jordan");
  assert.equal(JSON.parse((await accountView(page)).stored).user.nickname, "Hal Jordan");
  // The initials stand in for a missing avatar.
  assert.equal(await page.textContent(".sidebar-account__initials"), "HJ");

  // Escape leaves editing without closing the panel.
  await page.click('[data-account-panel-action="nickname"]');
  await page.fill("[data-account-profile-name-input]", "Nope");
  await page.keyboard.press("Escape");
  assert.equal(await page.isVisible(".account-profile-panel"), true);
  assert.equal(await page.inputValue("[data-account-profile-name-input]"), "Hal Jordan");

  service.fail("/me/profile", { status: 400, body: { error: { code: "invalid_nickname", message: "The nickname is not allowed." } } });
  await page.click('[data-account-panel-action="nickname"]');
  await page.fill("[data-account-profile-name-input]", "Bad");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("panelModalTitle").textContent === "Could not change nickname");
  assert.equal(await page.textContent("#panelModalBody"), "The nickname is not allowed.");
  // The panel comes back with the typed name selected.
  await page.click("#panelModalConfirm");
  await page.waitForFunction(() => document.activeElement?.matches?.("[data-account-profile-name-input]"));
  assert.equal(await page.inputValue("[data-account-profile-name-input]"), "Bad");
  assert.equal((await accountView(page)).name, "Hal Jordan");
});

test("avatar: type and size refused before sending; the file goes as the field \"avatar\"", async () => {
  const session = service.seedUser({ email: "ivy@example.test" });
  const { page } = await openAccountPage(suite, service, { session });
  await atRest(page);
  const upload = (type, size, name) => page.evaluate(([t, s, n]) => {
    window.__vellomarPage.modules().account.uploadAccountAvatar(new File([new Uint8Array(s)], n, { type: t }));
  }, [type, size, name]);
  const alertText = async () => {
    await page.waitForFunction(() => !document.getElementById("panelModal").hidden);
    const text = [await page.textContent("#panelModalTitle"), await page.textContent("#panelModalBody")];
    await page.click("#panelModalConfirm");
    await page.waitForFunction(() => document.getElementById("panelModal").hidden);
    return text;
  };
  await upload("image/gif", 10, "a.gif");
  assert.deepEqual(await alertText(), ["Avatar upload failed", "Choose a PNG, JPEG, GIF or WebP image."]);
  await upload("image/png", 2_097_153, "big.png");
  assert.deepEqual(await alertText(), ["Avatar upload failed", "The image must not be larger than 2 MB."]);
  assert.equal(count("POST", "/me/avatar"), 0);

  // Through the file input, as the picker hands it over.
  const png = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");
  await page.setInputFiles("#accountAvatarInput", { name: "me.PNG", mimeType: "image/png", buffer: png });
  await page.waitForFunction(() => /\/avatars\//.test(document.getElementById("sidebarAccountAvatar").src));
  assert.deepEqual(service.requestsTo("POST", "/me/avatar")[0].fields, [{ name: "avatar", filename: "me.PNG", type: "image/png", size: png.length }]);
  // The program's page policy shows the web service's images.
  assert.equal(await page.$eval("#sidebarAccountAvatar", (img) => img.decode().then(() => img.naturalWidth, () => 0)), 1,
    "the uploaded avatar shows");
  assert.match(service.requestsTo("POST", "/me/avatar")[0].contentType, /^multipart\/form-data; boundary=/);
  assert.match(await page.getAttribute("#sidebarAccountAvatar", "src"), new RegExp(`^${service.url}/avatars/`));
  assert.equal(await page.isHidden(".sidebar-account__initials"), true);

  service.fail("/me/avatar", { status: 413, body: { error: { code: "avatar_too_large", message: "Too large for us." } } });
  await upload("image/webp", 10, "w.webp");
  assert.deepEqual(await alertText(), ["Avatar upload failed", "Too large for us."]);
});

test("sign-out asks first, tells the service and ends the session", async () => {
  const session = service.seedUser({ email: "jo@example.test" });
  const { page } = await openAccountPage(suite, service, { session });
  await atRest(page);
  await page.click("#sidebarAccountButton");
  await page.click("#accountLogoutButton");
  await page.waitForFunction(() => !document.getElementById("panelModal").hidden);
  assert.equal(await page.textContent("#panelModalTitle"), "jo");
  await page.click("#panelModalCancel");
  assert.ok((await accountView(page)).session);
  await page.click("#sidebarAccountButton");
  await page.click("#accountLogoutButton");
  await page.click("#panelModalConfirm");
  await page.waitForFunction(() => window.__vellomarPage.uiContext.authSession === null);
  const logout = service.requestsTo("POST", "/auth/logout")[0];
  assert.equal(logout.body.refreshToken, session.refreshToken);
  assert.equal(logout.authorization, true);
  const view = await accountView(page);
  assert.equal(view.stored, null);
  assert.equal(view.name, "Vellomar");
  assert.equal(view.meta, "Sign in to your Vellomar account");
  // A failed sign-out request still ends the session.
  const again = service.seedUser({ email: "jo@example.test" });
  await page.evaluate((s) => window.__vellomarPage.uiContext.setAuthSession(s), again);
  service.fail("/auth/logout", { drop: true });
  await page.evaluate(() => window.__vellomarPage.modules().account.logoutFromBackend());
  assert.equal((await accountView(page)).session, null);
});

test("menu placement: above the button without room below, kept 12 px inside the panel's right edge", async () => {
  const { page } = await openAccountPage(suite, service, {});
  const place = (css) => page.evaluate(async (style) => {
    const block = document.querySelector(".sidebar-account-block");
    document.getElementById("panelWindow").append(block);
    block.style.cssText = `position:absolute;width:120px;${style}`;
    document.getElementById("sidebarAccountButton").click();
    const menu = document.getElementById("accountMenu").getBoundingClientRect();
    const frame = document.getElementById("panelWindow").getBoundingClientRect();
    const button = document.getElementById("sidebarAccountButton").getBoundingClientRect();
    const s = frame.width / document.getElementById("panelWindow").offsetWidth;
    const result = {
      above: document.getElementById("accountMenu").classList.contains("account-menu--above"),
      menuBottomOverButton: Math.round((button.top - menu.bottom) / s),
      rightGap: Math.round((frame.right - menu.right) / s),
      left: document.getElementById("accountMenu").style.left,
    };
    document.getElementById("sidebarAccountButton").click();
    return result;
  }, css);
  const top = await place("left:20px;top:20px");
  assert.equal(top.above, false);
  assert.equal(top.left, "");
  const corner = await place("right:40px;bottom:20px");
  assert.equal(corner.above, true);
  assert.equal(corner.menuBottomOverButton, 8);
  assert.equal(corner.rightGap, 12);
  // Closing resets the placement.
  assert.equal(await page.evaluate(() => document.getElementById("accountMenu").style.left), "");
});
