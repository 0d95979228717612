// The themed dropdown and both hot-key recorders in Chromium.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, calls, settle, screenshotDir } from "./support/harness.mjs";
import { settingsSuite, settingsState, startResults, windowDialog } from "./support/settings-harness.mjs";

let windowSuite;
let panelSuite;
before(async () => {
  windowSuite = await settingsSuite();
  panelSuite = await pageSuite();
});
after(async () => {
  await windowSuite?.close();
  await panelSuite?.close();
});

const started = (page) => page.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.name === "GetSystemLocale"));
const hotkeyText = (page) => page.evaluate(() => [document.getElementById("globalHotkeyButton").textContent,
  document.getElementById("globalHotkeyHint").textContent]);

test("the window's recorder: key combinations, modifier and unsupported messages, Escape", async () => {
  const p = await windowSuite.open({ results: startResults(settingsState(), { SetGlobalHotkey: { value: settingsState({ globalHotkey: "Ctrl+K" }) } }) });
  await started(p.page);
  await p.page.click('[data-target="settings-section-hotkey"]');
  const cases = [
    ["Control+Meta+KeyK", "Ctrl+K"],
    ["Alt+Numpad5", "Alt+5"],
    ["Control+Shift+KeyK", "Ctrl+Shift+K"],
    ["Control+Alt+F12", "Ctrl+Alt+F12"],
    ["Alt+ArrowUp", "Alt+Up"],
  ];
  for (const [keys, binding] of cases) {
    await p.page.click("#globalHotkeyButton");
    assert.deepEqual(await hotkeyText(p.page), ["Recording...", "Listening for a new shortcut. Press Esc to cancel."]);
    await p.page.keyboard.press(keys);
    await settle(p.page);
    assert.deepEqual((await calls(p.page, "SetGlobalHotkey")).at(-1).args, [binding], keys);
  }
  assert.deepEqual(await hotkeyText(p.page), ["Ctrl + K", "Click the shortcut button, then press a new combo with Ctrl, Alt, or Shift."]);

  const before = (await calls(p.page, "SetGlobalHotkey")).length;
  await p.page.click("#globalHotkeyButton");
  await p.page.keyboard.press("KeyK");
  assert.deepEqual(await hotkeyText(p.page), ["Recording...", "Include at least one of Ctrl, Alt, or Shift."]);
  await p.page.keyboard.press("Control+Escape");
  assert.equal((await hotkeyText(p.page))[1], "Supported keys: letters, digits, F1-F12, Space, Enter, Tab, Backspace, Delete, arrows.");
  await p.page.keyboard.press("Control+NumpadEnter");
  await p.page.keyboard.down("Shift");
  await p.page.keyboard.up("Shift");
  await p.page.evaluate(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "AltGraph", code: "AltRight", bubbles: true })));
  // The window losing focus keeps recording in this window.
  await p.page.evaluate(() => window.dispatchEvent(new Event("blur")));
  assert.equal((await hotkeyText(p.page))[0], "Recording...");
  await p.page.keyboard.press("Escape");
  assert.equal((await hotkeyText(p.page))[0], "Ctrl + K");
  assert.equal((await calls(p.page, "SetGlobalHotkey")).length, before);
  await p.close();
});

test("refused bindings: the in-use text for the native wording, else the native text; reset saves the default", async () => {
  for (const [error, reason] of [
    ["global hotkey is already in use by another application", "That shortcut is already used by another app."],
    ["invalid hotkey key \"Q\"", "invalid hotkey key \"Q\""],
  ]) {
    const p = await windowSuite.open({ results: startResults(settingsState(), { SetGlobalHotkey: { error } }) });
    await started(p.page);
    await p.page.click('[data-target="settings-section-hotkey"]');
    await p.page.click("#globalHotkeyButton");
    await p.page.keyboard.press("Control+Alt+KeyQ");
    await p.page.waitForFunction(() => !document.getElementById("globalHotkeyButton").disabled);
    await settle(p.page);
    assert.deepEqual(await windowDialog(p.page), { title: "Shortcut unavailable", body: reason });
    await p.page.click("#resetHotkeyButton");
    await settle(p.page);
    assert.deepEqual((await calls(p.page, "SetGlobalHotkey")).at(-1).args, ["Ctrl+Alt+Space"]);
    await p.close();
  }
});

test("the panel's recorder listens first and stops when the window loses focus", async () => {
  const p = await panelSuite.open({ results: { SetGlobalHotkey: { value: null } } });
  await p.page.evaluate(() => {
    // A handler of the page that would see the key first in the bubbling phase.
    document.getElementById("globalHotkeyButton").addEventListener("keydown", (e) => { window.__sawKey = e.key; });
  });
  await p.page.evaluate(() => document.getElementById("globalHotkeyButton").click());
  assert.equal(await p.page.$eval("#globalHotkeyButton", (e) => e.getAttribute("aria-pressed")), "true");
  await p.page.evaluate(() => document.getElementById("globalHotkeyButton").dispatchEvent(
    new KeyboardEvent("keydown", { key: "k", code: "KeyK", bubbles: true })));
  assert.equal(await p.page.evaluate(() => window.__sawKey ?? null), null);
  await p.page.evaluate(() => window.dispatchEvent(new Event("blur")));
  assert.equal(await p.page.$eval("#globalHotkeyButton", (e) => e.getAttribute("aria-pressed")), "false");
  await p.page.evaluate(() => document.getElementById("globalHotkeyButton").click());
  await p.page.evaluate(() => document.getElementById("globalHotkeyButton").dispatchEvent(
    new KeyboardEvent("keydown", { key: "k", code: "KeyK", ctrlKey: true, altKey: true, bubbles: true })));
  await settle(p.page);
  assert.deepEqual((await calls(p.page, "SetGlobalHotkey")).map((c) => c.args), [["Ctrl+Alt+K"]]);
  await p.close();
});

test("two themed dropdowns: one open at a time, keys wrap, choosing changes the select once, sync never does", async () => {
  const p = await windowSuite.open({ results: startResults() });
  await started(p.page);
  const result = await p.page.evaluate(async () => {
    const { themedSelect } = await import("/assets/themed-select.js");
    const make = () => {
      const select = document.createElement("select");
      document.body.append(select);
      return select;
    };
    const a = make();
    const b = make();
    const changes = [];
    a.addEventListener("change", () => changes.push(["a", a.value]));
    b.addEventListener("change", () => changes.push(["b", b.value]));
    const opts = [{ value: "1", label: "One" }, { value: "2", label: "Two" }, { value: "3", label: "Three" }];
    themedSelect(a, opts, "1");
    themedSelect(b, opts, "missing");
    const field = (s) => s.nextElementSibling;
    const button = (s) => field(s).querySelector(".settings-select-button");
    const key = (s, k) => button(s).dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
    const out = { bValue: b.value, changesAfterSync: changes.length, ids: [button(a).id, button(b).id] };
    key(a, "ArrowDown");
    out.aOpen = field(a).classList.contains("settings-select-field--open");
    key(a, "ArrowUp");
    out.active = button(a).getAttribute("aria-activedescendant");
    button(b).click();
    out.bothOpen = [field(a).classList.contains("settings-select-field--open"), field(b).classList.contains("settings-select-field--open")];
    key(b, "Escape");
    key(a, "Enter");
    key(a, "ArrowUp");
    key(a, "Enter");
    out.aValue = a.value;
    key(a, "Enter");
    key(a, " ");
    out.changes = changes.slice();
    themedSelect(a, opts, "2", true);
    key(a, "ArrowDown");
    out.disabledStaysClosed = !field(a).classList.contains("settings-select-field--open");
    out.changesAtEnd = changes.length;
    document.querySelectorAll(".settings-select-field").forEach((f) => f.remove());
    a.remove();
    b.remove();
    return out;
  });
  const ids = result.ids.map((id) => Number(id.replace("settings-themed-select-", "")));
  assert.equal(ids[1], ids[0] + 1);
  assert.deepEqual({ ...result, ids: undefined }, {
    ids: undefined,
    bValue: "1", changesAfterSync: 0, aOpen: true, active: `${result.ids[0]}-option-2`, bothOpen: [false, true],
    aValue: "3", changes: [["a", "3"]], disabledStaysClosed: true, changesAtEnd: 1,
  });
  await p.close();
});

test("where the desktop gives no session-wide key, the hot-key row says so", async () => {
  const p = await windowSuite.open({ results: startResults(settingsState({ globalHotkeyFocusOnly: true })) });
  await started(p.page);
  await p.page.click('[data-target="settings-section-hotkey"]');
  await p.page.waitForFunction(() => document.getElementById("globalHotkeyHint").textContent.includes("Wayland"));
  assert.deepEqual(await hotkeyText(p.page), ["Ctrl + Alt + Space",
    "This Wayland desktop offers no global shortcuts to apps: the shortcut works only while a Vellomar window is active."]);
  await p.page.screenshot({ path: `${screenshotDir}/settings-hotkey-focus-only.png` });
  await p.close();
});
