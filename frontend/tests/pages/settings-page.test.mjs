// The settings window page in Chromium with the fake bridge: scale,
// sections, setters and their failure rules, theme layers, the display
// list, the bridge wait and frame-ready.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { calls, emitted, push, settle } from "./support/harness.mjs";
import { settingsSuite, settingsState, startResults, windowDialog } from "./support/settings-harness.mjs";

let suite;
before(async () => { suite = await settingsSuite(); });
after(async () => { await suite?.close(); });

const started = (page) => page.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.name === "GetSystemLocale"));
const rootData = (page) => page.evaluate(() => ({ ...document.documentElement.dataset }));
const pressed = (page, selector) => page.$$eval(selector, (els) => els.filter((e) => e.getAttribute("aria-pressed") === "true").map((e) => Object.values(e.dataset)[0]));

test("the page scales down from 860 by 720, never up", async () => {
  for (const [viewport, want] of [[{ width: 1720, height: 1440 }, "1.0000"], [{ width: 430, height: 720 }, "0.5000"]]) {
    const p = await suite.open({ viewport, results: startResults() });
    await started(p.page);
    const style = await p.page.evaluate(() => {
      const s = document.documentElement.style;
      return [s.getPropertyValue("--settings-scale"), s.getPropertyValue("--settings-frame-width")];
    });
    assert.deepEqual(style, [want, `${viewport.width}px`]);
    await p.close();
  }
});

test("navigation shows one section at a time; an unknown target means the first", async () => {
  const p = await suite.open({ results: startResults() });
  await started(p.page);
  const visible = () => p.page.$$eval(".settings-section", (els) => els.filter((e) => !e.hidden).map((e) => e.id));
  assert.deepEqual(await visible(), ["settings-section-display"]);
  await p.page.evaluate(() => { document.getElementById("settingsScroll").scrollTop = 200; });
  await p.page.click('[data-target="settings-section-behavior"]');
  assert.deepEqual(await visible(), ["settings-section-behavior"]);
  assert.equal(await p.page.$eval('[data-target="settings-section-behavior"]', (e) => e.getAttribute("aria-current")), "page");
  assert.equal(await p.page.$eval("#settingsScroll", (e) => e.scrollTop), 0);
  assert.equal(await p.page.$eval("#settings-section-display", (e) => e.getAttribute("aria-hidden")), "true");
  await p.page.$eval('[data-target="settings-section-layout"]', (e) => { e.dataset.target = "nowhere"; });
  await p.page.click('[data-target="nowhere"]');
  assert.deepEqual(await visible(), ["settings-section-display"]);
  await p.close();
});

// Each control of a setter: the section it is in, what the user does, and
// what shows the state's value again ([selector, property, value] or the
// document's data attribute).
const SAVE_FAILURES = [
  { setter: "SetLayoutMode", section: "layout", act: (p) => p.click('[data-layout-option="workspace"]'),
    check: async (p) => assert.deepEqual(await pressed(p, "[data-layout-option]"), ["classic"]) },
  { setter: "SetPanelOpacityMode", section: "display", act: (p) => p.click('[data-panel-opacity-option="high"]'),
    check: async (p) => {
      assert.deepEqual(await pressed(p, "[data-panel-opacity-option]"), ["standard"]);
      assert.equal((await rootData(p)).panelOpacity, "standard");
    } },
  { setter: "SetThemeMode", section: "display", act: (p) => p.click('[data-theme-option="light"]'),
    check: async (p) => {
      assert.deepEqual(await pressed(p, "[data-theme-option]"), ["dark"]);
      const data = await rootData(p);
      assert.deepEqual([data.theme, data.themeMode], ["dark", "dark"]);
    } },
  { setter: "SetLanguageMode", section: "display", act: (p) => p.click('[data-language-option="zh-CN"]'),
    check: async (p) => {
      assert.deepEqual(await pressed(p, "[data-language-option]"), ["en-US"]);
      assert.equal(await p.evaluate(() => document.documentElement.lang), "en-US");
    } },
  { setter: "SetUISizePercent", section: "display",
    act: (p) => p.$eval("#uiSizeInput", (e) => { e.value = "200"; e.dispatchEvent(new Event("input")); }),
    check: async (p) => assert.deepEqual(await p.evaluate(() => [document.getElementById("uiSizeInput").value,
      document.getElementById("uiSizeValue").textContent]), ["100", "100%"]) },
  { setter: "SetDesktopPanelEnabled", section: "behavior", act: (p) => p.click("#desktopPanelButton"),
    check: async (p) => assert.equal(await p.$eval("#desktopPanelButton", (e) => e.getAttribute("aria-checked")), "false") },
  { setter: "SetDesktopPanelIdleOpacity", section: "behavior",
    act: (p) => p.$eval("#desktopPanelOpacityInput", (e) => { e.value = "60"; e.dispatchEvent(new Event("change")); }),
    check: async (p) => {
      assert.equal(await p.$eval("#desktopPanelOpacityInput", (e) => e.value), "14");
      assert.equal((await rootData(p)).desktopPanelIdleOpacity, "14");
    } },
  { setter: "SetDesktopPanelMonitor", section: "behavior",
    act: (p) => p.$eval("#desktopPanelMonitorSelect", (e) => { e.value = "m1"; e.dispatchEvent(new Event("change")); }),
    check: async (p) => assert.equal(await p.$eval("#desktopPanelMonitorSelect", (e) => e.value), "m2") },
  { setter: "ToggleHotkeyOpensSearch", section: "hotkey", act: (p) => p.click("#hotkeyOpensSearchButton"),
    check: async (p) => assert.equal(await p.$eval("#hotkeyOpensSearchButton", (e) => e.getAttribute("aria-checked")), "false") },
  { setter: "ToggleAutoHideOrbFullscreen", section: "behavior", act: (p) => p.click("#autoHideOrbFullscreenButton"),
    check: async (p) => assert.equal(await p.$eval("#autoHideOrbFullscreenButton", (e) => e.getAttribute("aria-checked")), "false") },
  { setter: "ToggleFloatingOrbVisible", section: "behavior", act: (p) => p.click("#floatingOrbButton"),
    check: async (p) => assert.equal(await p.$eval("#floatingOrbButton", (e) => e.getAttribute("aria-pressed")), "true") },
];

test("a setting that cannot be saved is told in the window's alert, and the control and the window show the stored value", async () => {
  const state = settingsState({
    layoutMode: "classic", panelOpacityMode: "standard", themeMode: "dark", languageMode: "en-US", uiSizePercent: 100,
    desktopPanelEnabled: false, hotkeyOpensSearch: false, autoHideOrbFullscreen: false, floatingOrbVisible: true,
  });
  const reason = "open /home/ada/.config/Vellomar/settings.json.tmp: operation not permitted";
  const failing = Object.fromEntries(SAVE_FAILURES.map((c) => [c.setter, { error: reason }]));
  for (const locale of ["en-US", "zh-CN"]) {
    const p = await suite.open({ results: startResults({ ...state, locale }, { ...failing, GetSystemLocale: { value: locale } }) });
    await started(p.page);
    await settle(p.page);
    const cases = locale === "en-US" ? SAVE_FAILURES : SAVE_FAILURES.filter((c) => c.setter === "SetThemeMode");
    for (const c of cases) {
      await p.page.click(`[data-target="settings-section-${c.section}"]`);
      await c.act(p.page);
      const told = await windowDialog(p.page);
      assert.deepEqual(told, locale === "en-US"
        ? { title: "Setting not saved", body: `This setting could not be saved and keeps its stored value.\n\nDetails: ${reason}` }
        : { title: "设置未保存", body: `此设置无法保存，已保留原来的值。\n\n详情：${reason}` }, c.setter);
      await c.check(p.page);
      assert.ok(p.console.some((l) => l.type === "error" && l.text.includes(`${c.setter} failed:`)), c.setter);
    }
    assert.deepEqual(p.errors.map(String), []);
    await p.close();
  }
});

test("a toggle is disabled while its call runs and the returned state is applied", async () => {
  const state = settingsState({ desktopIconsHidden: false });
  const p = await suite.open({ results: startResults(state, { ToggleDesktopIcons: { hold: true } }) });
  await started(p.page);
  await p.page.click('[data-target="settings-section-behavior"]');
  await p.page.click("#toggleDesktopButton");
  assert.equal(await p.page.$eval("#toggleDesktopButton", (e) => e.disabled), true);
  await p.page.evaluate((s) => window.__fakeBridge.release("ToggleDesktopIcons", { value: s }), { ...state, desktopIconsHidden: true });
  await settle(p.page);
  const card = await p.page.$eval("#toggleDesktopButton", (e) => ({
    disabled: e.disabled, label: e.getAttribute("aria-label"), on: e.classList.contains("settings-action-card--on"),
  }));
  assert.deepEqual(card, { disabled: false, label: "Show desktop icons", on: false });
  await p.close();
});

test("the UI size is saved once, 140 ms after the last movement", async () => {
  const p = await suite.open({ clock: true, results: startResults(settingsState({ uiSizePercent: 100 }), { SetUISizePercent: { value: null } }) });
  await p.page.clock.runFor(100);
  await started(p.page);
  for (let v = 100; v <= 200; v += 20) {
    await p.page.$eval("#uiSizeInput", (e, value) => { e.value = String(value); e.dispatchEvent(new Event("input")); }, v);
    await p.page.clock.runFor(50);
  }
  assert.equal(await p.page.$eval("#uiSizeValue", (e) => e.textContent), "200%");
  // A state arriving meanwhile does not move the slider under the pointer.
  await push(p.page, "vellomar:state", settingsState({ uiSizePercent: 100 }));
  assert.equal(await p.page.$eval("#uiSizeInput", (e) => e.value), "200");
  await p.page.clock.runFor(89);
  assert.equal((await calls(p.page, "SetUISizePercent")).length, 0);
  await p.page.clock.runFor(2);
  await settle(p.page);
  assert.deepEqual((await calls(p.page, "SetUISizePercent")).map((c) => c.args), [[200]]);
  await p.close();
});

test("a 60 px drag of the UI size knob changes the size by no more than 60 points", async () => {
  const p = await suite.open({ results: startResults(settingsState({ uiSizePercent: 180 }), { SetUISizePercent: { value: null } }) });
  await started(p.page);
  const box = await p.page.$eval("#uiSizeInput", (e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  // The knob's middle: the track runs between half a knob from either end.
  const knob = 16;
  const y = box.top + box.height / 2;
  const x = box.left + knob / 2 + ((180 - 50) / 250) * (box.width - knob);
  await p.page.mouse.move(x, y);
  await p.page.mouse.down();
  for (let i = 1; i <= 12; i += 1) await p.page.mouse.move(x - i * 5, y);
  await p.page.mouse.up();
  const value = Number(await p.page.$eval("#uiSizeInput", (e) => e.value));
  assert.ok(value < 180, `the knob moved: ${value}`);
  assert.ok(180 - value <= 60, `60 px took the size from 180 to ${value}`);
  assert.equal(await p.page.$eval("#uiSizeValue", (e) => e.textContent), `${value}%`);
  await p.close();
});

test("theme layers: a time gallery theme locks the theme buttons; a tint with a surface decides the theme", async () => {
  const gallery = { themeId: "dawn", mode: "time", slot: "noon", panel: { accent: "#ff0000", text: "#111111", bgStrong: "#eeeeee" } };
  const p = await suite.open({ results: startResults(settingsState({ gallery, themeMode: "dark" }), { SetThemeMode: { value: null } }) });
  await started(p.page);
  let data = await rootData(p.page);
  assert.deepEqual([data.theme, data.themeMode, data.galleryTheme, data.gallerySlot, data.galleryDrivenTheme],
    ["light", "gallery", "dawn", "noon", "true"]);
  assert.equal(await p.page.evaluate(() => document.documentElement.style.getPropertyValue("--accent")), "#ff0000");
  const control = await p.page.evaluate(() => ({
    disabled: [...document.querySelectorAll("[data-theme-option]")].every((b) => b.disabled),
    hint: document.getElementById("themeGalleryHint").hidden ? "" : document.getElementById("themeGalleryHint").textContent,
    locked: document.getElementById("themeSetting").classList.contains("theme-setting--gallery-driven"),
  }));
  assert.deepEqual(control, { disabled: true, hint: "Time-based themes adjust panel brightness by time of day.", locked: true });
  await p.page.evaluate(() => document.querySelector('[data-theme-option="light"]').click());
  assert.equal((await calls(p.page, "SetThemeMode")).length, 0);

  const tint = { id: "mint", ready: true, manifest: { id: "vellomar.tint.mint", surfaceTheme: "Dark", tokens: { accent: "#00aa88" } } };
  await push(p.page, "vellomar:state", settingsState({ themeMode: "light", panelTintId: " vellomar.tint.mint ", panelTintInstalls: [tint] }));
  data = await rootData(p.page);
  assert.deepEqual([data.theme, data.themeMode, data.panelTint, data.panelTintDrivenTheme, data.galleryTheme],
    ["dark", "panel", "vellomar.tint.mint", "true", "vellomar.tint.mint"]);
  await push(p.page, "vellomar:state", settingsState({ themeMode: "light", panelTintId: "" }));
  data = await rootData(p.page);
  assert.deepEqual([data.theme, data.themeMode, data.panelTint, data.galleryTheme], ["light", "light", undefined, undefined]);
  await p.close();
});

test("the display list: labels, the primary display, a stored id that is not listed, no displays", async () => {
  const p = await suite.open({ results: startResults(settingsState({ desktopPanelMonitorId: "gone" })) });
  await started(p.page);
  const options = () => p.page.$$eval("#desktopPanelMonitorSelect option", (els) => els.map((e) => [e.value, e.textContent]));
  assert.deepEqual(await options(), [["m1", "Display 1 · 1920x1080 · 100%"], ["m2", "Display 2 · Primary · 2560x1440 · 150%"]]);
  assert.equal(await p.page.$eval("#desktopPanelMonitorSelect", (e) => e.value), "m1");
  await push(p.page, "vellomar:state", settingsState({
    desktopPanelMonitors: [{ id: "x", name: "DP-1", index: 0, scale: 0, bounds: {} }, { id: "y", index: 0 }],
  }));
  assert.deepEqual(await options(), [["x", "DP-1"], ["y", "Default display"]]);
  await push(p.page, "vellomar:state", settingsState({ desktopPanelMonitors: null }));
  assert.deepEqual(await options(), [["", "No displays detected"]]);
  assert.equal(await p.page.$eval("#desktopPanelMonitorSelect", (e) => e.disabled), true);
  await p.close();
});

test("a missing GetState fails after 5 s with the unavailable text", async () => {
  const p = await suite.open({ clock: true, results: { GetSystemLocale: { value: "en-US" }, ConsumeSettingsIntent: { value: null } } });
  await p.page.clock.runFor(4900);
  assert.ok(!p.console.some((l) => l.text.includes("App.GetState unavailable")));
  await p.page.clock.runFor(200);
  await p.page.waitForFunction(() => true);
  await settle(p.page);
  assert.ok(p.console.some((l) => l.type === "error" && l.text.includes("App.GetState unavailable")), JSON.stringify(p.console));
  await p.close();
});

test("frame-ready follows a pushed state that carries a transition number", async () => {
  const p = await suite.open({ results: startResults({ ...settingsState(), transitionID: undefined }) });
  await started(p.page);
  await push(p.page, "vellomar:state", { ...settingsState(), transitionID: undefined });
  await push(p.page, "vellomar:state", settingsState({ transitionID: 0 }));
  assert.deepEqual(await emitted(p.page, "vellomar:frame-ready"), []);
  await push(p.page, "vellomar:state", settingsState({ transitionID: 7 }));
  assert.deepEqual(await emitted(p.page, "vellomar:frame-ready"), [{ event: "vellomar:frame-ready", payload: 7 }]);
  await p.close();
});

test("frame-ready follows the start's own state when it carries a transition number (a push before the page listened is lost)", async () => {
  const p = await suite.open({ results: startResults(settingsState({ transitionID: 4 })) });
  await started(p.page);
  assert.deepEqual(await emitted(p.page, "vellomar:frame-ready"), [{ event: "vellomar:frame-ready", payload: 4 }]);
  await p.close();
});

test("a section's heading reads as its entry in the navigation (the shortcuts' names the shortcut itself)", async () => {
  for (const locale of ["en-US", "zh-CN"]) {
    const p = await suite.open({ results: startResults(settingsState({ locale, languageMode: locale }),
      { GetSystemLocale: { value: locale } }) });
    await started(p.page);
    await p.page.waitForFunction((l) => document.documentElement.lang === l, locale);
    const names = await p.page.$$eval(".settings-nav__item", (items) => items.map((item) => [item.dataset.target,
      item.textContent.trim(), document.querySelector(`#${item.dataset.target} .settings-section__title`).textContent.trim()]));
    assert.equal(names.length, 5);
    for (const [target, nav, heading] of names) {
      if (target !== "settings-section-hotkey") assert.equal(heading, nav, `${locale} ${target}`);
    }
    await p.close();
  }
});

test("custom paths show as text; removing asks first with the path as written", async () => {
  const hostile = '<img src=x onerror="window.__owned=1">$&';
  const state = settingsState({ desktop: { userDesktopPath: "/home/ada/Desktop", publicDesktopPath: "", customPaths: [hostile] } });
  const p = await suite.open({ results: startResults(state, { RemoveCustomDesktopPath: { value: settingsState() } }) });
  await started(p.page);
  assert.equal(await p.page.$eval(".custom-paths__path", (e) => e.textContent), hostile);
  assert.equal(await p.page.evaluate(() => window.__owned ?? null), null);
  assert.equal(await p.page.$eval("#publicDesktopPath", (e) => e.textContent), "--");
  await p.page.click('[data-target="settings-section-behavior"]');
  await p.page.click(".custom-paths__remove");
  await settle(p.page);
  // Asked in the window's own dialog; cancel keeps the path, confirm removes it.
  const asked = { title: "Stop syncing path", body: `Stop syncing ${hostile}? Files will not be deleted.` };
  assert.deepEqual(await windowDialog(p.page, "cancel"), asked);
  await settle(p.page);
  assert.equal((await calls(p.page, "RemoveCustomDesktopPath")).length, 0);
  await p.page.click(".custom-paths__remove");
  assert.deepEqual(await windowDialog(p.page, "confirm"), asked);
  await settle(p.page);
  assert.deepEqual((await calls(p.page, "RemoveCustomDesktopPath")).map((c) => c.args), [[hostile]]);
  await p.close();
});

test("the removal question: Enter does what the focused control does, only the confirm button removes; the focus stays inside", async () => {
  const state = settingsState({ desktop: { userDesktopPath: "/home/ada/Desktop", publicDesktopPath: "", customPaths: ["/data/shared"] } });
  const p = await suite.open({ results: startResults(state, { RemoveCustomDesktopPath: { value: settingsState() } }) });
  await started(p.page);
  await p.page.click('[data-target="settings-section-behavior"]');
  const ask = async () => {
    await p.page.click(".custom-paths__remove");
    await p.page.waitForFunction(() => document.activeElement?.classList.contains("settings-dialog__confirm"));
  };
  const isOpen = () => p.page.evaluate(() => !!document.querySelector(".settings-dialog-overlay--confirm"));
  const focusInside = () => p.page.evaluate(() => !!document.activeElement?.closest(".settings-dialog-overlay--confirm"));
  for (const control of [".settings-dialog__close", ".settings-dialog__backdrop", ".settings-dialog__cancel"]) {
    await ask();
    await p.page.focus(control);
    await p.page.keyboard.press("Enter");
    await settle(p.page);
    assert.equal(await isOpen(), false, `Enter on ${control} closes the question`);
    assert.equal((await calls(p.page, "RemoveCustomDesktopPath")).length, 0, `Enter on ${control} keeps the path`);
  }
  await ask();
  for (const key of ["Tab", "Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
    await p.page.keyboard.press(key);
    assert.equal(await focusInside(), true, `after ${key} the focus is still in the question`);
  }
  await p.page.evaluate(() => document.getElementById("addCustomPathButton").focus());
  assert.equal(await focusInside(), true, "focus moved to the page behind comes back");
  await p.page.focus(".settings-dialog__confirm");
  await p.page.keyboard.press("Enter");
  await settle(p.page);
  assert.equal(await isOpen(), false);
  assert.deepEqual((await calls(p.page, "RemoveCustomDesktopPath")).map((c) => c.args), [["/data/shared"]]);
  await p.close();
});

test("a failed add of a custom path is shown with its message; the floating orb card waits while the desktop panel is on", async () => {
  const p = await suite.open({
    results: startResults(settingsState({ desktopPanelEnabled: true }), { AddCustomDesktopPath: { error: "folder picker failed" }, ToggleFloatingOrbVisible: { value: null } }),
  });
  await started(p.page);
  await p.page.click('[data-target="settings-section-behavior"]');
  await p.page.click("#addCustomPathButton");
  await p.page.waitForFunction(() => !document.getElementById("addCustomPathButton").disabled);
  await settle(p.page);
  assert.deepEqual(await windowDialog(p.page), { title: "Could not change paths", body: "folder picker failed" });
  const orb = await p.page.$eval("#floatingOrbButton", (e) => ({ disabled: e.disabled, label: e.getAttribute("aria-label"), locked: e.classList.contains("settings-action-card--locked") }));
  assert.deepEqual(orb, { disabled: true, label: "Hidden in desktop resident mode", locked: true });
  await p.page.evaluate(() => document.getElementById("floatingOrbButton").click());
  await settle(p.page);
  assert.equal((await calls(p.page, "ToggleFloatingOrbVisible")).length, 0);
  await p.close();
});
