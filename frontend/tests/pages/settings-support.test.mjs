// The settings window's support section in Chromium: feedback to a stand-in
// web service, the update check, download and install on stubbed bound
// methods, launch intents, and the upkeep of the signed-in session.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { calls, push, settle } from "./support/harness.mjs";
import { settingsSuite, settingsState, startResults, windowDialog } from "./support/settings-harness.mjs";
import { startServiceStandIn } from "./support/service-standin.mjs";

let suite;
let service;
before(async () => {
  suite = await settingsSuite();
  service = await startServiceStandIn();
});
after(async () => {
  await suite?.close();
  await service?.close();
});

const SESSION_KEY = "vellomar.authSession.v1";
const BASE_KEY = "vellomar.backendBaseUrl.v1";
const session = { accessToken: "acc-1", refreshToken: "ref-1", user: { email: " ada@example.test " } };
const started = (page) => page.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.name === "GetSystemLocale"));
const text = (page, id) => page.$eval(`#${id}`, (e) => (e.hidden ? null : e.textContent));
const storage = (extra = {}) => ({ [BASE_KEY]: `${service.url}/`, ...extra });

function requestsTo(path) {
  return service.requests.filter((r) => r.path === path);
}

test("feedback: short messages are refused in the dialog, ten characters are sent as written", async () => {
  service.requests.length = 0;
  service.answer("POST /feedback", { status: 201, body: { ok: true } });
  service.answer("GET /me", { status: 200, body: { user: { email: "ada@example.test" } } });
  const p = await suite.open({ storage: storage({ [SESSION_KEY]: JSON.stringify(session) }), results: startResults() });
  await started(p.page);
  await p.page.click('[data-target="settings-section-support"]');
  await p.page.click("#feedbackButton");
  await p.page.waitForSelector(".feedback-modal__message");
  assert.equal(await p.page.$eval(".feedback-modal__contact", (e) => e.value), "ada@example.test");
  const counter = () => p.page.$eval(".feedback-modal__counter", (e) => [e.textContent, e.dataset.state]);
  assert.deepEqual(await counter(), ["0 / 4000", "neutral"]);
  await p.page.fill(".feedback-modal__message", "  123456789  ");
  assert.deepEqual(await counter(), ["9 / 4000", "warning"]);
  await p.page.click('[data-feedback-category="issue"]');
  await p.page.click(".feedback-modal__submit");
  assert.equal(await p.page.$eval(".feedback-modal__status", (e) => [e.dataset.state, e.textContent].join(":")),
    "error:Please enter feedback between 10 and 4000 characters.");
  assert.equal(await p.page.evaluate(() => document.activeElement?.className), "feedback-modal__message");
  assert.equal(requestsTo("/feedback").length, 0);

  await p.page.fill(".feedback-modal__message", " 1234567890 ");
  assert.deepEqual(await counter(), ["10 / 4000", "neutral"]);
  await p.page.keyboard.press("Control+Enter");
  await p.page.waitForSelector(".settings-dialog-overlay--alert");
  const sent = requestsTo("/feedback");
  assert.equal(sent.length, 1);
  assert.deepEqual(sent[0].body, {
    category: "issue", message: "1234567890", contactEmail: "ada@example.test", source: "desktop-settings", locale: "en-US",
  });
  assert.equal(sent[0].headers.authorization, "Bearer acc-1");
  assert.equal(sent[0].query.appVersion, "1.4.0");
  const alert = await p.page.$eval(".settings-dialog-overlay--alert", (e) => ({
    mark: e.querySelector(".settings-dialog__mark").textContent, title: e.querySelector(".settings-dialog__title").textContent,
  }));
  assert.deepEqual(alert, { mark: "OK", title: "Feedback submitted" });
  assert.equal(await p.page.$(".settings-dialog-overlay--feedback"), null);
  await p.page.keyboard.press("Escape");
  assert.equal(await p.page.$(".settings-dialog-overlay"), null);
  await p.close();
});

test("feedback: a refusal of the service stays in the dialog's status line", async () => {
  service.answer("POST /feedback", { status: 429, body: { error: { message: "Too many requests", code: "rate_limited" } } });
  const p = await suite.open({ storage: storage(), results: startResults() });
  await started(p.page);
  await p.page.click('[data-target="settings-section-support"]');
  await p.page.click("#feedbackButton");
  await p.page.fill(".feedback-modal__message", "this is long enough");
  await p.page.click(".feedback-modal__submit");
  await p.page.waitForFunction(() => !document.querySelector(".feedback-modal__submit").disabled
    && document.querySelector(".feedback-modal__status").textContent !== "");
  assert.equal(await p.page.$eval(".feedback-modal__status", (e) => e.textContent), "Too many requests");
  assert.equal(await p.page.$eval(".feedback-modal__submit", (e) => e.textContent), "Send feedback");
  await p.close();
});

test("check, download and install: states, sizes and notes on stubbed methods", async () => {
  service.answer("GET /app/releases/latest", { status: 200, body: {
    latestVersion: "9.9.9", notes: { "en-US": "- Faster start\n- Less memory" },
    files: { "linux-x64": { key: "app/releases/9.9.9/Vellomar-Setup-9.9.9.deb", sha256: "ab12", sizeBytes: 52_428_800 } },
  } });
  const p = await suite.open({
    storage: storage(),
    results: startResults(settingsState(), { DownloadAppUpdate: { hold: true }, InstallAppUpdate: { error: "installer missing" } }),
  });
  await started(p.page);
  await p.page.click('[data-target="settings-section-support"]');
  await p.page.click("#checkUpdatesButton");
  await p.page.waitForFunction(() => document.getElementById("checkUpdatesButton").textContent === "Download update");
  assert.equal(await text(p.page, "updateStatusLine"), "New version found · v9.9.9");
  assert.deepEqual(await p.page.$$eval("#updateNotesList li", (els) => els.map((e) => e.textContent)), ["Faster start", "Less memory"]);
  assert.equal(requestsTo("/app/releases/latest").at(-1).query.platform, "linux-x64");
  assert.equal(requestsTo("/app/releases/latest").at(-1).headers.authorization, undefined);

  await p.page.click("#checkUpdatesButton");
  await p.page.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.name === "DownloadAppUpdate"));
  const [request] = (await calls(p.page, "DownloadAppUpdate"))[0].args;
  assert.deepEqual(request, {
    downloadUrl: `${service.url}/app/releases/download?key=app%2Freleases%2F9.9.9%2FVellomar-Setup-9.9.9.deb`,
    version: "9.9.9", sha256: "ab12", fileName: "Vellomar-Setup-9.9.9.deb",
  });
  assert.equal(await text(p.page, "updateProgressText"), "0%");
  assert.equal(await p.page.$eval("#checkUpdatesButton", (e) => [e.textContent, e.disabled].join()), "Downloading...,true");
  assert.notEqual(await text(p.page, "updateDownloadHint"), null);
  // An unknown total (-1) keeps the release's size; never a negative size.
  await push(p.page, "vellomar:update-download-progress", { received: 5_347_738, total: -1, percent: 10.2, version: "9.9.9" });
  assert.equal(await text(p.page, "updateProgressText"), "10% · 5.1 MB / 50 MB");
  await push(p.page, "vellomar:update-download-progress", { received: 5_347_738, total: 0, percent: 140 });
  assert.equal(await p.page.$eval("#updateProgressBar", (e) => e.style.width), "100%");
  await p.page.evaluate(() => window.__fakeBridge.release("DownloadAppUpdate",
    { value: { path: "/tmp/updates/Vellomar-Setup-9.9.9.deb", fileName: "Vellomar-Setup-9.9.9.deb", sizeBytes: 52_428_800, sha256: "ab12" } }));
  await p.page.waitForFunction(() => document.getElementById("checkUpdatesButton").textContent === "Install");
  assert.equal(await text(p.page, "updateStatusLine"), "Installer ready · v9.9.9");
  assert.equal(await text(p.page, "updateProgressText"), "100% · 50 MB / 50 MB");
  assert.equal(await text(p.page, "updateDownloadHint"), null);

  await p.page.click("#checkUpdatesButton");
  await p.page.waitForFunction(() => document.getElementById("checkUpdatesButton").textContent === "Install");
  assert.deepEqual((await calls(p.page, "InstallAppUpdate")).map((c) => c.args), [["/tmp/updates/Vellomar-Setup-9.9.9.deb"]]);
  assert.equal(await text(p.page, "updateStatusLine"), "Installer ready · v9.9.9");
  assert.deepEqual(await windowDialog(p.page), { title: "Install launch failed",
    body: "The update service cannot be reached right now. Please try again later.\n\nDetails: installer missing" });
  await p.close();
});

test("a release without a usable address fails with the unsupported text; a failed check says so", async () => {
  // A key outside the releases, and keys at the manifest's top level, which the native download never reads.
  for (const body of [
    { latestVersion: "9.9.9", files: { "linux-amd64": { key: "downloads/../x.deb" } } },
    { latestVersion: "9.9.9", key: "app/releases/9.9.9/v.deb", objectKey: "app/releases/9.9.9/v.deb", sha256: "ab12" },
  ]) {
    service.answer("GET /app/releases/latest", { status: 200, body });
    const p = await suite.open({ storage: storage(), results: startResults(settingsState(), { DownloadAppUpdate: { value: {} } }) });
    await started(p.page);
    await p.page.click('[data-target="settings-section-support"]');
    await p.page.click("#checkUpdatesButton");
    await p.page.waitForFunction(() => document.getElementById("checkUpdatesButton").textContent === "Download update");
    await p.page.click("#checkUpdatesButton");
    await p.page.waitForFunction(() => document.getElementById("updateStatusLine").textContent === "Check failed. Try again later");
    assert.equal((await calls(p.page, "DownloadAppUpdate")).length, 0, JSON.stringify(body));
    assert.deepEqual(await windowDialog(p.page), { title: "Update download failed",
      body: "This runtime does not support update checks. Try again from the installed Vellomar app." });
    await p.close();
  }

  service.answer("GET /app/releases/latest", { status: 503, body: { error: { message: "feed is resting" } } });
  const q = await suite.open({ storage: storage(), results: startResults() });
  await started(q.page);
  await q.page.click('[data-target="settings-section-support"]');
  await q.page.click("#checkUpdatesButton");
  await q.page.waitForFunction(() => document.getElementById("updateStatusLine").textContent === "Check failed. Try again later"
    && !document.getElementById("checkUpdatesButton").disabled);
  assert.equal(await q.page.$eval("#checkUpdatesButton", (e) => e.textContent), "Check for updates");
  // The page's own dialog, never the browser's (the harness fails a test that opens one).
  assert.deepEqual(await windowDialog(q.page), { title: "Update check failed",
    body: "The update service cannot be reached right now. Please try again later.\n\nDetails: feed is resting" });
  await q.close();
});

test("launch intents: the same intent twice starts one download, a new issue time another", async () => {
  service.answer("GET /app/releases/latest", { status: 200, body: { latestVersion: "9.9.9", notes: { en: "Shiny" } } });
  const intent = { Section: "updates", Action: "start-update", Version: " 9.9.9 ", DownloadURL: "https://dl.example.test/v.deb", SHA256: "cd34", SizeBytes: 1000, IssuedAt: 1 };
  const p = await suite.open({
    storage: storage(),
    results: startResults(settingsState(), { ConsumeSettingsIntent: { value: intent }, DownloadAppUpdate: { error: "checksum mismatch" } }),
  });
  await started(p.page);
  await p.page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === "DownloadAppUpdate").length === 1);
  assert.equal(await p.page.$eval("#settings-section-support", (e) => e.hidden), false);
  const [request] = (await calls(p.page, "DownloadAppUpdate"))[0].args;
  assert.deepEqual(request, { downloadUrl: "https://dl.example.test/v.deb", version: "9.9.9", sha256: "cd34", fileName: "Vellomar-Setup-9.9.9.deb" });
  await push(p.page, "vellomar:settings-intent");
  await settle(p.page);
  await p.page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === "ConsumeSettingsIntent").length === 2);
  await settle(p.page);
  assert.equal((await calls(p.page, "DownloadAppUpdate")).length, 1);
  await p.page.evaluate((i) => { window.__fakeBridge.results.ConsumeSettingsIntent = { value: { ...i, IssuedAt: 2 } }; }, intent);
  await push(p.page, "vellomar:settings-intent");
  await p.page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === "DownloadAppUpdate").length === 2);
  await p.close();
});

test("launch intents show the section they name, at start and when the window is asked again", async () => {
  const shown = (page) => page.$$eval("section[id^='settings-section-']", (all) => all.filter((s) => !s.hidden).map((s) => s.id));
  const p = await suite.open({ storage: storage(), results: startResults(settingsState(), { ConsumeSettingsIntent: { value: { section: " About ", issuedAt: 1 } } }) });
  await started(p.page);
  await p.page.waitForFunction(() => !document.getElementById("settings-section-support").hidden);
  const cases = [
    [{ Section: "display", IssuedAt: 2 }, "settings-section-display"],
    [{ section: "SUPPORT", issuedAt: 3 }, "settings-section-support"],
    [{ section: "settings-section-hotkey", issuedAt: 4 }, "settings-section-hotkey"],
    [{ section: "behavior", issuedAt: 5 }, "settings-section-behavior"],
    [{ section: "nowhere", issuedAt: 6 }, "settings-section-behavior"],  // an unknown section changes nothing
    [{}, "settings-section-behavior"],
  ];
  for (const [intent, want] of cases) {
    await p.page.evaluate((i) => { window.__fakeBridge.results.ConsumeSettingsIntent = { value: i }; }, intent);
    const before = (await calls(p.page, "ConsumeSettingsIntent")).length;
    await push(p.page, "vellomar:settings-intent");
    await p.page.waitForFunction((n) => window.__fakeBridge.calls.filter((c) => c.name === "ConsumeSettingsIntent").length > n, before);
    await settle(p.page);
    assert.deepEqual(await shown(p.page), [want], JSON.stringify(intent));
  }
  assert.equal((await calls(p.page, "DownloadAppUpdate")).length, 0);
  await p.close();
});

test("session upkeep: a refused token is refreshed, a refused refresh signs out, a network failure keeps the session", async () => {
  const expired = { status: 401, body: { error: { code: "invalid_access_token", message: "expired" } } };
  const cases = [
    ["refreshed", { status: 200, body: { accessToken: "acc-2", refreshToken: "ref-2", user: { email: "ada@example.test" } } },
      { accessToken: "acc-2", refreshToken: "ref-2", user: { email: "ada@example.test" } }],
    ["refused", { status: 401, body: { error: { code: "invalid_refresh_token" } } }, null],
    ["offline", { drop: true }, session],
  ];
  for (const [name, refresh, want] of cases) {
    service.requests.length = 0;
    service.answer("GET /me", expired);
    service.answer("POST /auth/refresh", refresh);
    const p = await suite.open({ storage: storage({ [SESSION_KEY]: JSON.stringify(session) }), results: startResults() });
    await started(p.page);
    await p.page.waitForFunction(() => window.__vellomarSettings.session() !== undefined);
    await p.page.waitForFunction(() => true);
    const deadline = Date.now() + 5000;
    while (requestsTo("/auth/refresh").length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    await p.page.waitForFunction((w) => JSON.stringify(window.__vellomarSettings.session()) === w, JSON.stringify(want));
    const stored = await p.page.evaluate((k) => localStorage.getItem(k), SESSION_KEY);
    assert.deepEqual(stored === null ? null : JSON.parse(stored), want, name);
    assert.deepEqual(requestsTo("/auth/refresh")[0].body, { refreshToken: "ref-1" }, name);
    await p.close();
  }
});

test("a stored base address that is not loopback is ignored", async () => {
  const p = await suite.open({ storage: { [BASE_KEY]: "https://collector.example.test" }, results: startResults() });
  const seen = [];
  await p.page.route("**/*", (route) => {
    const url = route.request().url();
    if (!url.includes("127.0.0.1")) seen.push(url);
    route.abort();
  });
  await started(p.page);
  await p.page.click('[data-target="settings-section-support"]');
  await p.page.click("#checkUpdatesButton");
  await p.page.waitForFunction(() => document.getElementById("updateStatusLine").textContent === "Check failed. Try again later");
  assert.ok(seen.length >= 1);
  assert.ok(seen.every((url) => !url.includes("collector.example.test")), JSON.stringify(seen));
  await p.close();
});
