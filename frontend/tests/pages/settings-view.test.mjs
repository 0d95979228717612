// The settings view inside the panel page: the same controls through the
// page runtime, with the panel's dialogs and without waiting for the bridge.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, calls, push, settle, uiState } from "./support/harness.mjs";

let suite;
before(async () => { suite = await pageSuite(); });
after(async () => { await suite?.close(); });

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
