// The settings view inside the panel page: the same controls through the
// page runtime, with the panel's dialogs and without waiting for the bridge.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { mkdirSync } from "node:fs";
import { pageSuite, calls, push, settle, uiState, screenshotDir } from "./support/harness.mjs";
import { startServiceStandIn, seedScript } from "./support/service.mjs";

// The feedback route answers through whatever the case sets here.
let feedbackAnswer = () => ({ status: 201, json: { ok: true } });
let suite;
let service;
before(async () => {
  suite = await pageSuite();
  service = await startServiceStandIn({
    routes: [{ method: "POST", path: /^\/feedback$/, handle: (req, { body }) => feedbackAnswer(body) }],
  });
});
after(async () => {
  await suite?.close();
  await service?.close();
});

const state = (overrides = {}) => uiState("settings", { appMode: "settings", viewMode: "settings", version: "1.4.0", ...overrides });
const click = (page, selector) => page.evaluate((s) => document.querySelector(s).click(), selector);
const modal = (page) => page.evaluate(() => {
  const m = document.getElementById("panelModal");
  return m.hidden ? null : m.textContent.replace(/\s+/g, " ").trim();
});

test("without the bridge the view's controls do nothing and show nothing", async () => {
  const p = await suite.open({ noBridge: true });
  for (const selector of ["#toggleDesktopButton", "#autoStartButton", "#desktopPanelButton", "#addCustomPathButton",
    '[data-layout-option="workspace"]', '[data-panel-opacity-option="high"]', "#hideWindowButton", "#resetHotkeyButton"]) {
    await click(p.page, selector);
  }
  await settle(p.page);
  assert.equal(await modal(p.page), null);
  assert.deepEqual(p.errors.map(String), []);
  assert.deepEqual(await p.page.$$eval('[data-layout-option][aria-pressed="true"]', (els) => els.length), 0);
  await p.close();
});

test("a failed add of a custom path reads Create failed with the error's message", async () => {
  const p = await suite.open({ results: { GetState: { value: state() }, AddCustomDesktopPath: { error: "no folder chosen" } } });
  await p.page.waitForFunction(() => document.getElementById("appVersionLabel").textContent === "v1.4.0");
  await click(p.page, "#addCustomPathButton");
  await p.page.waitForFunction(() => !document.getElementById("panelModal").hidden);
  const text = await modal(p.page);
  assert.ok(text.includes("Create failed") && text.includes("no folder chosen"), text);
  await p.close();
});

test("a setting the native side could not save is told in the panel's dialog and the stored value shows again", async () => {
  const reason = "rename settings.json.tmp: operation not permitted";
  const p = await suite.open({
    results: {
      GetState: { value: state({ themeMode: "dark", panelOpacityMode: "standard" }) },
      SetThemeMode: { error: reason }, SetPanelOpacityMode: { error: reason },
    },
  });
  await p.page.waitForFunction(() => document.getElementById("appVersionLabel").textContent === "v1.4.0");
  for (const [selector, attribute] of [['[data-theme-option="light"]', "theme"], ['[data-panel-opacity-option="high"]', "panelOpacity"]]) {
    await click(p.page, selector);
    await p.page.waitForFunction(() => !document.getElementById("panelModal").hidden);
    assert.deepEqual(await p.page.evaluate(() => [document.getElementById("panelModalTitle").textContent,
      document.getElementById("panelModalBody").textContent]),
    ["Setting not saved", `This setting could not be saved and keeps its stored value.\n\nDetails: ${reason}`]);
    const shown = await p.page.evaluate((a) => document.documentElement.dataset[a], attribute);
    assert.equal(shown, attribute === "theme" ? "dark" : "standard");
    await click(p.page, "#panelModalConfirm");
    await p.page.waitForFunction(() => document.getElementById("panelModal").hidden);
  }
  assert.deepEqual(await p.page.$$eval('[data-panel-opacity-option][aria-pressed="true"]', (els) => els.map((e) => e.dataset.panelOpacityOption)),
    ["standard"]);
  assert.deepEqual(p.errors.map(String), []);
  await p.close();
});

test("updates: no client fails at once; a missing download method shows the unavailable text; no notes block", async () => {
  const p = await suite.open({ results: { GetState: { value: state() } } });
  await p.page.waitForFunction(() => document.getElementById("appVersionLabel").textContent === "v1.4.0");
  assert.equal(await p.page.$("#updateNotes"), null);
  // The page's own web-service client is there; take it away.
  await p.page.evaluate(() => { window.__vellomarPage.uiContext.backendRequest = undefined; });
  await click(p.page, "#checkUpdatesButton");
  await p.page.waitForFunction(() => !document.getElementById("panelModal").hidden);
  let text = await modal(p.page);
  assert.ok(text.includes("Update check failed") && text.includes("This runtime does not support update checks"), text);
  assert.equal(await p.page.$eval("#updateStatusLine", (e) => e.textContent), "Check failed. Try again later");
  await p.page.evaluate(() => window.__vellomarPage.modal().panelModalDismissCurrent());
  await p.page.waitForFunction(() => document.getElementById("panelModal").hidden);

  await p.page.evaluate(() => {
    window.__vellomarPage.uiContext.backendRequest = async () => ({
      latestVersion: "9.9.9", downloadUrl: "https://dl.example.test/v.deb", notes: { en: "Shiny" },
    });
  });
  await click(p.page, "#checkUpdatesButton");
  await p.page.waitForFunction(() => document.getElementById("checkUpdatesButton").textContent === "Download update");
  await click(p.page, "#checkUpdatesButton");
  await p.page.waitForFunction(() => !document.getElementById("panelModal").hidden);
  text = await modal(p.page);
  assert.ok(text.includes("Update download failed") && text.includes("This runtime does not support update checks"), text);
  assert.equal((await calls(p.page, "DownloadAppUpdate")).length, 0);
  await p.close();
});

test("the runtime drives the view: state, language control and progress", async () => {
  const p = await suite.open({ results: { GetState: { value: state({ languageMode: "zh-CN", layoutMode: "workspace", hotkeyOpensSearch: true }) } } });
  await p.page.waitForFunction(() => document.getElementById("appVersionLabel").textContent === "v1.4.0");
  const view = await p.page.evaluate(() => ({
    language: document.querySelector('[data-language-option="zh-CN"]').getAttribute("aria-pressed"),
    layout: document.querySelector('[data-layout-option="workspace"]').classList.contains("layout-option--active"),
    search: document.getElementById("hotkeyOpensSearchButton").getAttribute("aria-checked"),
    recording: document.getElementById("globalHotkeyButton").textContent,
  }));
  assert.deepEqual(view, { language: "true", layout: true, search: "true", recording: "Ctrl + Alt + Space" });
  await push(p.page, "vellomar:update-download-progress", { received: 1, total: -1, percent: 5 });
  assert.deepEqual(p.errors.map(String), []);
  await p.close();
});

// --- feedback ----------------------------------------------------------------

const feedbackSent = () => service.requests.filter((r) => r.method === "POST" && r.path === "/feedback");
const dialogView = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const body = $("panelModalBody");
  return {
    open: !$("panelModal").hidden,
    title: $("panelModalTitle").textContent,
    rich: body.classList.contains("panel-modal__body--rich"),
    form: !!body.querySelector("form.feedback-modal"),
    close: !$("panelModalClose").hidden,
    actions: !document.querySelector("#panelModal .panel-modal__actions").hidden,
    focus: document.activeElement?.className ?? "",
    contact: body.querySelector(".feedback-modal__contact")?.value ?? null,
    status: body.querySelector(".feedback-modal__status")?.textContent ?? null,
  };
});

/** The panel page in its settings view, signed in on the stand-in service. */
async function openSignedIn(overrides = {}, options = {}) {
  const session = service.seedUser({ email: "ada@example.test" });
  const p = await suite.open({
    viewport: { width: 1100, height: 760 }, ...options, services: [service.url],
    initScript: seedScript(service, { session }),
    results: { GetState: { value: state(overrides) } },
  });
  await p.page.waitForFunction(() => document.getElementById("appVersionLabel").textContent === "v1.4.0");
  await p.page.waitForFunction(() => window.__vellomarPage.uiContext.currentUser?.email === "ada@example.test");
  return p;
}

test("feedback opens in the dialog queue, refuses 9 characters and sends 10 through the panel's client", async () => {
  feedbackAnswer = () => ({ status: 201, json: { ok: true } });
  const p = await openSignedIn();
  await p.page.click('[data-target="settings-section-support"]');
  await p.page.click("#feedbackButton");
  await p.page.waitForFunction(() => document.activeElement?.classList.contains("feedback-modal__message"));
  assert.deepEqual(await dialogView(p.page), {
    open: true, title: "Suggestions & feedback", rich: true, form: true, close: true, actions: false,
    focus: "feedback-modal__message", contact: "ada@example.test", status: "",
  });
  mkdirSync(screenshotDir, { recursive: true });
  await p.page.screenshot({ path: path.join(screenshotDir, "settings-view-feedback-en-US.png") });

  // Nine characters: refused in the form. Enter in the contact field tries
  // the form, never the dialog's confirm.
  await p.page.fill(".feedback-modal__message", " 123456789 ");
  assert.equal(await p.page.$eval(".feedback-modal__counter", (e) => `${e.textContent}:${e.dataset.state}`), "9 / 4000:warning");
  await p.page.focus(".feedback-modal__contact");
  await p.page.keyboard.press("Enter");
  await settle(p.page);
  const refused = await dialogView(p.page);
  assert.equal(refused.open && refused.form, true);
  assert.equal(refused.status, "Please enter feedback between 10 and 4000 characters.");
  assert.equal(refused.focus, "feedback-modal__message");
  assert.equal(feedbackSent().length, 0);

  await p.page.fill(".feedback-modal__message", " 1234567890 ");
  await p.page.click('[data-feedback-category="other"]');
  await p.page.click(".feedback-modal__submit");
  await p.page.waitForFunction(() => document.getElementById("panelModalTitle").textContent === "Feedback submitted");
  const sent = feedbackSent();
  assert.equal(sent.length, 1);
  assert.deepEqual(sent[0].body, {
    category: "other", message: "1234567890", contactEmail: "ada@example.test", source: "desktop-settings", locale: "en-US",
  });
  assert.equal(sent[0].authorization, true);
  assert.equal(sent[0].appVersion, "1.4.0");
  const text = await modal(p.page);
  assert.ok(text.includes("Thank you for your feedback."), text);
  assert.equal(await p.page.$("#panelModalBody .feedback-modal"), null);
  assert.deepEqual(p.errors.map(String), []);
  await p.close();
});

test("feedback while sending keeps Cancel off; a refusal stays in the form; Cancel then dismisses it", async () => {
  let release = null;
  let held = null;
  feedbackAnswer = (body) => new Promise((resolve) => {
    held = body;
    release = () => resolve({ status: 429, json: { error: { message: "Too many requests", code: "rate_limited" } } });
  });
  const p = await openSignedIn({ locale: "zh-CN", languageMode: "zh-CN" });
  await click(p.page, "#feedbackButton");
  await p.page.waitForSelector("#panelModalBody .feedback-modal__message");
  await p.page.fill(".feedback-modal__message", "这条反馈足够长了，十个字以上");
  await p.page.keyboard.press("Control+Enter");
  await p.page.waitForFunction(() => document.querySelector(".feedback-modal__cancel").disabled);
  await click(p.page, ".feedback-modal__cancel");
  assert.equal((await dialogView(p.page)).open, true);
  assert.equal(await p.page.$eval(".feedback-modal__submit", (e) => e.textContent), "发送中...");
  for (const deadline = Date.now() + 10_000; !release && Date.now() < deadline;) await new Promise((r) => setTimeout(r, 20));
  assert.equal(held?.locale, "zh-CN");

  release();
  await p.page.waitForFunction(() => !document.querySelector(".feedback-modal__cancel").disabled);
  assert.equal((await dialogView(p.page)).status, "Too many requests");
  await click(p.page, ".feedback-modal__cancel");
  await p.page.waitForFunction(() => document.getElementById("panelModal").hidden);
  await p.close();
});

test("feedback without the dialog queue shows the unavailable alert", async () => {
  const p = await suite.open({ results: { GetState: { value: state() } } });
  await p.page.waitForFunction(() => document.getElementById("appVersionLabel").textContent === "v1.4.0");
  await p.page.evaluate(() => { window.__vellomarPage.uiContext.showPanelModal = undefined; });
  await click(p.page, "#feedbackButton");
  await p.page.waitForFunction(() => !document.getElementById("panelModal").hidden);
  const text = await modal(p.page);
  assert.ok(text.includes("Suggestions & feedback") && text.includes("This runtime does not support update checks"), text);
  assert.equal(await p.page.$("#panelModalBody .feedback-modal"), null);
  await p.close();
});
