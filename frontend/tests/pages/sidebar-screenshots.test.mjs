// Screenshots of the sidebar and its widgets in both languages, saved for
// people to look at (build/screenshots/pages-widget-*.png).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile } from "node:fs/promises";
import path from "node:path";
import { pageSuite, screenshotDir, settle } from "./support/harness.mjs";
import { openSidebar, sidebarState, readyWeather, stored, NOTES, WEATHER, READY_MONITOR } from "./support/sidebar.mjs";

let suite;
before(async () => {
  suite = await pageSuite();
  await mkdir(screenshotDir, { recursive: true });
});
after(() => suite.close());

const NOTES_TEXT = [{ id: "1", text: "Quarterly review at 15:00 / 季度复盘", createdAt: 1, updatedAt: 2 },
  { id: "2", text: "Buy coffee beans", createdAt: 1, updatedAt: 3 }];
const layout = (notesSize, weatherSize) => stored({ "vellomar.sidebarPlugins.v1": [
  { id: NOTES, size: notesSize, col: 0, row: 0 }, { id: WEATHER, size: weatherSize, col: 2, row: 0 }] });
const monitor = (cpu, memory, down) => ({ GetSystemMonitorSnapshot: { value: { ...READY_MONITOR, cpuPercent: cpu, memoryPercent: memory,
  networkDownBytesPerSecond: down } } });

async function dragMidway(page) {
  const box = await page.locator(`[data-plugin-id="${WEATHER}"] .wp-now__condition`).boundingBox();
  await page.mouse.move(box.x + 10, box.y + 5);
  await page.mouse.down();
  await page.mouse.move(box.x - 120, box.y + 260, { steps: 8 });
}

// name, area, options, act
const SHOTS = [
  ["notes-2x4", ".info-sidebar", {}],
  ["notes-2x1", ".info-sidebar", { initScript: layout("2x1", "2x2") }],
  ["weather-2x2-ready", `[data-plugin-id="${WEATHER}"]`, {}],
  ["weather-2x1", `[data-plugin-id="${WEATHER}"]`, { initScript: layout("2x4", "2x1") }],
  ["weather-failed", `[data-plugin-id="${WEATHER}"]`, { weather: { ready: false, error: "Weather service unreachable" } }],
  ["monitor-normal", ".sidebar-top-card", { results: monitor(23, 41, 1.5 * 1048576) }],
  ["monitor-warning", ".sidebar-top-card", { results: monitor(76, 80, 18 * 1048576) }],
  ["monitor-danger", ".sidebar-top-card", { results: monitor(95, 91, 30 * 1048576) }],
  ["classic", ".info-sidebar", { layout: "classic" }],
  ["grid-drag", ".info-sidebar", {}, dragMidway],
  ["settings-weather", null, {}, (page) => page.click(`[data-plugin-id="${WEATHER}"] [data-plugin-action="settings"]`)],
  ["settings-notes", null, {}, (page) => page.click(`[data-plugin-id="${NOTES}"] [data-plugin-action="settings"]`)],
];

test("sidebar and widget screenshots in zh-CN and en-US", async () => {
  for (const locale of ["zh-CN", "en-US"]) {
    for (const [name, area, { results = {}, weather = readyWeather(), layout: mode = "workspace", initScript }, act] of SHOTS) {
      const { page, errors, close } = await openSidebar(suite, {
        initScript, state: sidebarState({ locale, weather, layout: mode }),
        results: { GetSystemLocale: { value: locale }, GetSidebarNotes: { value: NOTES_TEXT }, ...results },
      });
      try {
        await page.waitForFunction(() => document.querySelector("[data-note-editor]")?.value !== "");
        if (mode === "workspace") await page.waitForFunction(() => !document.getElementById("systemMonitorStrip")
          .classList.contains("system-monitor-strip--unavailable"));
        if (act) await act(page);
        await settle(page);
        if (!area) await page.waitForSelector(".plugin-settings-panel");
        await page.evaluate(() => document.fonts.ready);
        const file = path.join(screenshotDir, `pages-widget-${name}-${locale}.png`);
        if (area) await page.locator(area).first().screenshot({ path: file, animations: "disabled" });
        else await page.screenshot({ path: file, animations: "disabled" });
        if (name === "grid-drag") await page.mouse.up();
        const png = await readFile(file);
        assert.equal(png.subarray(1, 4).toString(), "PNG", name);
        assert.deepEqual(errors, [], `${name} ${locale}`);
      } finally {
        await close();
      }
    }
  }
});
