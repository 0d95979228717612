// Screenshots of the settings window's five sections in both languages
// (build/screenshots/settings-<section>-<language>.png), and the design
// positions of the controls the end-to-end checks click.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { screenshotDir } from "./support/harness.mjs";
import { settingsSuite, settingsState, startResults } from "./support/settings-harness.mjs";

let suite;
before(async () => {
  suite = await settingsSuite();
  mkdirSync(screenshotDir, { recursive: true });
});
after(async () => { await suite?.close(); });

const SECTIONS = ["display", "layout", "hotkey", "behavior", "support"];

test("each section in each language", async () => {
  for (const locale of ["en-US", "zh-CN"]) {
    const state = settingsState({ locale, languageMode: locale, autoStartEnabled: true, hotkeyOpensSearch: true });
    const p = await suite.open({ locale, results: startResults(state, { GetSystemLocale: { value: locale } }) });
    await p.page.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.name === "GetSystemLocale"));
    await p.page.waitForFunction((l) => document.documentElement.lang === l, locale);
    for (const name of SECTIONS) {
      await p.page.click(`[data-target="settings-section-${name}"]`);
      const file = path.join(screenshotDir, `settings-${name}-${locale}.png`);
      await p.page.screenshot({ path: file });
      const shown = await p.page.$eval(`#settings-section-${name}`, (e) => !e.hidden);
      assert.ok(shown, name);
    }
    assert.deepEqual(p.errors.map(String), []);
    await p.close();
  }
});

test("design positions of the controls the end-to-end checks click", async () => {
  const intent = { section: "updates", action: "start-update", version: "9.9.9", downloadUrl: "https://dl.example.test/v.deb", issuedAt: 1 };
  const p = await suite.open({ results: startResults(settingsState(), {
    ConsumeSettingsIntent: { value: null }, DownloadAppUpdate: { value: { path: "/tmp/v.deb", sizeBytes: 1000 } },
  }) });
  await p.page.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.name === "GetSystemLocale"));
  const centre = (selector) => p.page.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  });
  const positions = { behaviorNav: await centre('[data-target="settings-section-behavior"]') };
  await p.page.click('[data-target="settings-section-behavior"]');
  positions.floatingOrbCard = await centre("#floatingOrbButton");
  positions.desktopPanelSwitch = await centre("#desktopPanelButton");
  positions.closeButton = await centre("#hideWindowButton");
  await p.page.click('[data-target="settings-section-support"]');
  positions.updatesButton = await centre("#checkUpdatesButton");
  await p.page.evaluate((i) => window.__vellomarSettings.handleIntent(i), intent);
  await p.page.waitForFunction(() => document.getElementById("checkUpdatesButton").textContent === "Install");
  positions.installButton = await centre("#checkUpdatesButton");
  // tests/e2e/settings_e2e.sh, update_flow_e2e.sh and desktop_panel_drag_e2e.sh keep these numbers.
  assert.deepEqual(positions, {
    behaviorNav: [111, 258], floatingOrbCard: [540, 483], desktopPanelSwitch: [796, 245], closeButton: [819, 43],
    updatesButton: [336, 387], installButton: [297, 427],
  });
  await p.close();
});
