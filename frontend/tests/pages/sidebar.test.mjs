// The sidebar in Chromium with the fake bridge: the widget grid's render
// rules, the pointer drag and delete zone, the classic layout, the system
// monitor's poll, the notes save chain, the weather card and the settings
// dialog.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, hook, settle, calls } from "./support/harness.mjs";
import {
  openSidebar, sidebarState, readyWeather, gridCards, lastSidebarTrace, stored, host, NOTES, WEATHER, READY_MONITOR,
} from "./support/sidebar.mjs";

let suite;
before(async () => { suite = await pageSuite(); });
after(() => suite.close());

const TWO_NOTES = [
  { id: "11", text: "buy milk", createdAt: 1000, updatedAt: 2000 },
  { id: "12", text: "call Ana", createdAt: 1100, updatedAt: 2100 },
];
const cardNode = (id) => `#sidebarPluginGrid > .plugin-card[data-plugin-id="${id}"]`;
const ctx = (page, fn) => page.evaluate(fn);

/** Centre of an element in page pixels. */
async function centre(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function pressMoveRelease(page, from, dx, dy, steps = 4) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + dx, from.y + dy, { steps });
  const dragging = await page.evaluate(() => document.body.classList.contains("sidebar-plugin-dragging"));
  await page.mouse.up();
  return dragging;
}

test("workspace grid: default cells, the trace line, an identical state keeps the nodes, force rebuilds", async () => {
  const { page, console: log } = await openSidebar(suite);
  assert.deepEqual(await gridCards(page), [`${NOTES} 2x4@0,0`, `${WEATHER} 2x2@2,0`]);
  await page.waitForFunction(() => document.getElementById("systemMonitorCpuValue").textContent === "23%");
  assert.deepEqual(lastSidebarTrace(log), {
    layout: "workspace", monitorReady: true, weatherLocation: "Hangzhou",
    cards: [{ id: NOTES, size: "2x4", col: 0, row: 0 }, { id: WEATHER, size: "2x2", col: 2, row: 0 }],
  });
  assert.equal(await page.locator(`${cardNode(NOTES)} .plugin-card__actions > .plugin-card__settings:first-child`).count(), 1,
    "the gear goes first into the card's actions");
  assert.equal(await page.locator(`${cardNode(WEATHER)} [data-plugin-action="settings"]`).count(), 1,
    "the weather card's own gear is not doubled");
  await page.evaluate(() => { window.__notesCard = document.querySelector("#sidebarPluginGrid > .plugin-card"); });
  const traces = log.filter((m) => m.text.startsWith("vellomar-trace sidebar")).length;
  await hook(page, "VellomarApplyState", sidebarState());
  await settle(page);
  assert.equal(await page.evaluate(() => window.__notesCard.isConnected), true, "same state: same card nodes");
  assert.equal(log.filter((m) => m.text.startsWith("vellomar-trace sidebar")).length, traces, "no trace without a change");
  await host(page, "render", await page.evaluate(() => window.__vellomarPage.getLatestState()), { force: true });
  assert.equal(await page.evaluate(() => window.__notesCard.isConnected), false, "force rebuilds");
  // A stored scheme-1 layout is read through the old sizes and written back as scheme 2 on the next save.
  const old = await openSidebar(suite, {
    initScript: stored({ "vellomar.sidebarPlugins.v1": [{ id: WEATHER, size: "1x2", x: 0, y: 0 }, { id: NOTES, size: "1x4", x: 2, y: 0 }] }),
  });
  assert.deepEqual(await gridCards(old.page), [`${WEATHER} 2x2@0,0`, `${NOTES} 2x4@2,0`]);
  await host(old.page, "cycleSidebarPluginSize", WEATHER);
  assert.deepEqual(await old.page.evaluate(() => [JSON.parse(localStorage.getItem("vellomar.sidebarPlugins.v1"))[0].size,
    localStorage.getItem("vellomar.sidebarPlugins.schema.v1")]), ["2x1", "2"]);
});

test("a throwing render leaves only its card out; a promise render fills its placeholder, an older answer is dropped", async () => {
  const { page, console: log } = await openSidebar(suite, {
    initScript: stored({ "vellomar.storeInstalls.v1": ["x.throws", "x.async"] }),
  });
  await page.evaluate(() => {
    const ui = window.__vellomarPage.uiContext;
    ui.isStorePackageReady = () => true; // the plugin host has their packages on disk
    window.__answers = [];
    ui.registerSidebarPluginDefinition({ id: "x.throws", source: "downloaded", supportedSizes: ["2x1"], defaultSize: "2x1",
      render: () => { throw new Error("boom"); } });
    ui.registerSidebarPluginDefinition({ id: "x.async", source: "downloaded", supportedSizes: ["2x1"], defaultSize: "2x1",
      className: "async-plugin", render: () => new Promise((resolve) => window.__answers.push(resolve)) });
    ui.refreshSidebarPluginLayout();
  });
  assert.deepEqual(await gridCards(page), [`${NOTES} 2x4@0,0`, `${WEATHER} 2x2@2,0`, "x.async 2x1@2,3"]);
  // x.throws keeps its cell (2,2) in the layout; only its card is missing.
  assert.ok(log.some((m) => m.type === "error" && m.text.includes("sidebar plugin render failed:") && m.text.includes("x.throws")));
  assert.equal(await page.locator(".plugin-card--loading.async-plugin").count(), 1, "the placeholder carries the card's classes");
  // A second render supersedes the first; the first answer arriving last is dropped.
  await host(page, "render", await page.evaluate(() => window.__vellomarPage.getLatestState()), { force: true });
  await page.evaluate(() => window.__answers[1]("<p class='fresh'>new</p>"));
  await settle(page);
  await page.evaluate(() => window.__answers[0]("<p class='stale'>old</p>"));
  await settle(page);
  assert.deepEqual(await page.$$eval('[data-plugin-id="x.async"] p', (ps) => ps.map((p) => p.className)), ["fresh"]);
  assert.equal(await page.locator(".plugin-card--loading").count(), 0);
  assert.equal(await page.locator('[data-plugin-id="x.async"] .plugin-card__settings--floating').count(), 1, "floating gear");
  // The weather card still updates after the failures.
  assert.match(await page.textContent(cardNode(WEATHER)), /14°/);
});

test("a downloaded widget whose code arrives later keeps its stored cell", async () => {
  const layout = [{ id: NOTES, size: "2x4", col: 0, row: 0 }, { id: "x.later", size: "2x2", col: 2, row: 3 },
    { id: WEATHER, size: "2x2", col: 2, row: 0 }];
  const { page } = await openSidebar(suite, {
    initScript: stored({ "vellomar.storeInstalls.v1": ["x.later"], "vellomar.sidebarPlugins.v1": layout,
      "vellomar.sidebarPlugins.schema.v1": "2" }),
  });
  await page.evaluate(() => window.__vellomarPage.uiContext.refreshSidebarPluginLayout());
  assert.deepEqual(await gridCards(page), [`${NOTES} 2x4@0,0`, `${WEATHER} 2x2@2,0`]);
  assert.equal(await page.evaluate(() => localStorage.getItem("vellomar.sidebarPlugins.v1")), JSON.stringify(layout),
    "the stored layout still names the widget that is loading");
  await page.evaluate(() => {
    const ui = window.__vellomarPage.uiContext;
    ui.isStorePackageReady = () => true;
    ui.registerSidebarPluginDefinition({ id: "x.later", source: "downloaded", supportedSizes: ["2x2"], render: () => "<p>later</p>" });
    ui.refreshSidebarPluginLayout();
  });
  assert.deepEqual(await gridCards(page), [`${NOTES} 2x4@0,0`, "x.later 2x2@2,3", `${WEATHER} 2x2@2,0`]);
});

test("classic layout: weather above notes whatever is stored, no gear, no drag, no monitor poll", async () => {
  const { page } = await openSidebar(suite, {
    state: sidebarState({ layout: "classic" }),
    initScript: stored({ "vellomar.sidebarPlugins.v1": [{ id: NOTES, size: "2x2", col: 0, row: 0 }] }),
  });
  assert.deepEqual(await gridCards(page), [`${WEATHER} 1x2@-,-`, `${NOTES} 1x2@-,-`]);
  assert.equal(await page.locator("#sidebarPluginGrid .plugin-card--readonly").count(), 2);
  assert.equal(await page.locator("#sidebarPluginGrid .plugin-card__settings").count(), 0);
  assert.equal(await page.locator('#sidebarPluginGrid [data-plugin-action="settings"]').first().isVisible(), false,
    "the weather card's own gear is hidden too");
  assert.equal(await page.locator("#systemMonitorStrip").isVisible(), false);
  assert.equal(await pressMoveRelease(page, await centre(page, cardNode(WEATHER)), 60, 200), false, "no drag");
  assert.equal((await calls(page, "GetSystemMonitorSnapshot")).length, 0);
});

test("pointer drag: 5 px is a click and 6 px a drag; buttons and the note editor never drag; a drop moves the card", async () => {
  const { page } = await openSidebar(suite);
  const header = await centre(page, `${cardNode(NOTES)} .plugin-card__title`);
  assert.equal(await pressMoveRelease(page, header, 5, 0), false, "5 px: a click");
  assert.equal(await pressMoveRelease(page, header, 0, -5), false);
  for (const selector of [`${cardNode(NOTES)} [data-note-editor]`, `${cardNode(WEATHER)} [data-plugin-action="change-weather-location"]`]) {
    await page.evaluate(() => window.__vellomarPage.modal().isOpen() && window.__vellomarPage.uiContext.panelModalDismissCurrent());
    assert.equal(await pressMoveRelease(page, await centre(page, selector), 40, 40), false, selector);
  }
  await page.evaluate(() => window.__vellomarPage.uiContext.panelModalDismissCurrent());
  await page.waitForTimeout(100);
  // 6 px starts the drag; the card follows and the delete zone shows.
  await page.mouse.move(header.x, header.y);
  await page.mouse.down();
  await page.mouse.move(header.x + 6, header.y);
  assert.deepEqual(await page.evaluate(() => [document.body.classList.contains("sidebar-plugin-dragging"),
    !document.querySelector(".plugin-delete-zone").hidden, document.querySelector(".plugin-delete-zone").dataset.pluginId,
    document.getElementById("sidebarPluginGrid").classList.contains("sidebar-plugin-grid--delete-visible")]),
  [true, true, "vellomar.plugin.notes", true]);
  // A state arriving mid-drag does not rebuild the dragged card.
  await page.evaluate(() => { window.__dragged = document.querySelector(".plugin-card--pointer-dragging"); });
  await host(page, "render", await page.evaluate(() => window.__vellomarPage.getLatestState()), { force: true });
  assert.equal(await page.evaluate(() => window.__dragged.isConnected), true);
  // Over the weather card's cells: the marker shows the candidate, the drop moves notes there and weather aside.
  // Two cell steps to the right: the card's left edge lands on column 2.
  const step = await page.$eval("#sidebarPluginGrid", (g) => (g.clientWidth - 30) / 4 + 10);
  await page.mouse.move(header.x + 2 * step, header.y + 4, { steps: 6 });
  assert.equal(await page.evaluate(() => document.querySelector(".plugin-drop-marker").hidden), false);
  await page.mouse.up();
  assert.deepEqual(await gridCards(page), [`${NOTES} 2x4@2,0`, `${WEATHER} 2x2@0,0`]);
  assert.equal(await page.evaluate(() => document.body.classList.contains("sidebar-plugin-dragging")), false);
  assert.equal(await page.evaluate(() => document.querySelector(".plugin-delete-zone").hidden), true);
  assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("vellomar.sidebarPlugins.v1")))[0].col, 2);
});

test("on the panel at scale 0.83 and 1 the dragged card follows the pointer and lands on the column under it", async () => {
  for (const [width, height] of [[1318, 761], [1584, 920]]) {
    const { page, close } = await openSidebar(suite, {
      viewport: { width, height }, timezoneId: "UTC", // a page of its own for each size
      state: sidebarState({ panelFrameWidth: width, panelFrameHeight: height }),
    });
    const scale = await page.evaluate(() => document.documentElement.style.getPropertyValue("--panel-scale"));
    const header = await centre(page, `${cardNode(NOTES)} .plugin-card__title`);
    // One cell step on screen: the grid's rendered width over four columns with their three gaps.
    const step = await page.$eval("#sidebarPluginGrid", (g) => {
      const s = g.getBoundingClientRect().width / g.offsetWidth;
      return ((g.clientWidth - 30) / 4 + 10) * s;
    });
    const before = await page.locator(cardNode(NOTES)).boundingBox();
    await page.mouse.move(header.x, header.y);
    await page.mouse.down();
    await page.mouse.move(header.x + 2 * step, header.y + 4, { steps: 8 });
    const during = await page.locator(cardNode(NOTES)).boundingBox();
    const marker = await page.$eval(".plugin-drop-marker", (m) => [m.hidden, m.dataset.pluginCol, m.dataset.pluginRow]);
    await page.mouse.up();
    assert.ok(Math.abs(during.x - before.x - 2 * step) <= 1.5, `scale ${scale}: the card moved ${during.x - before.x} for ${2 * step}`);
    assert.deepEqual(marker, [false, "2", "0"], `scale ${scale}: the marker`);
    assert.deepEqual(await gridCards(page), [`${NOTES} 2x4@2,0`, `${WEATHER} 2x2@0,0`], `scale ${scale}`);
    await close();
  }
});

test("a drop on the delete zone flushes the note, switches cloud sync off, then hands removePluginId to the store", async () => {
  const { page } = await openSidebar(suite);
  await page.evaluate(() => {
    const ui = window.__vellomarPage.uiContext;
    window.__order = [];
    ui.stopPluginCloudSyncForRemoval = (id) => { window.__order.push(["sync", id, false]); };
    ui.saveStoreInstalls = (list, options) => { window.__order.push(["store", list, options]); };
  });
  const header = await centre(page, `${cardNode(WEATHER)} .wp-now__condition`);
  await page.mouse.move(header.x, header.y);
  await page.mouse.down();
  await page.mouse.move(header.x, header.y + 20, { steps: 3 });
  const zone = await centre(page, ".plugin-delete-zone");
  await page.mouse.move(zone.x, zone.y, { steps: 6 });
  assert.equal(await page.evaluate(() => document.querySelector(".plugin-delete-zone").classList.contains("plugin-delete-zone--active")), true);
  await page.mouse.up();
  await page.waitForFunction(() => window.__order.length === 2);
  assert.deepEqual(await page.evaluate(() => window.__order), [
    ["sync", WEATHER, false], ["store", [NOTES], { removePluginId: WEATHER }],
  ].map((e) => JSON.parse(JSON.stringify(e))));
  // Without the store the widget leaves the grid and stays removed.
  const bare = await openSidebar(suite);
  const c = await centre(bare.page, `${cardNode(WEATHER)} .wp-now__condition`);
  await bare.page.mouse.move(c.x, c.y);
  await bare.page.mouse.down();
  await bare.page.mouse.move(c.x, c.y + 20, { steps: 3 });
  const z = await centre(bare.page, ".plugin-delete-zone");
  await bare.page.mouse.move(z.x, z.y, { steps: 4 });
  await bare.page.mouse.up();
  await bare.page.waitForFunction(() => document.querySelectorAll("#sidebarPluginGrid > .plugin-card").length === 1);
  assert.deepEqual(await bare.page.evaluate(() => JSON.parse(localStorage.getItem("vellomar.storeRemovedPlugins.v1"))), [WEATHER]);
});

test("removing a widget while the web service fails or hangs switches its cloud sync off at once and completes", async () => {
  const SYNC = "vellomar.pluginCloudSync.v1";
  for (const answer of ["fails", "hangs"]) {
    const { page, console: log } = await openSidebar(suite, {
      initScript: stored({ [SYNC]: { [NOTES]: true, "vellomar.plugin.agenda": false } }),
    });
    await page.evaluate((a) => {
      const ui = window.__vellomarPage.uiContext;
      Object.defineProperty(ui, "currentUser", { get: () => ({ email: "a@example.com" }), configurable: true });
      window.__requests = [];
      ui.backendRequest = (path, o) => {
        window.__requests.push(`${o?.method} ${path}`);
        return a === "fails" ? Promise.reject(new Error("service unavailable")) : new Promise(() => {});
      };
      window.__removed = null;
      ui.saveStoreInstalls = (list, options) => { window.__removed = options.removePluginId; };
      window.__vellomarPage.modules().sidebarHost.uninstallSidebarPlugin("vellomar.plugin.notes");
    }, answer);
    await page.waitForFunction(() => window.__removed !== null, null, { timeout: 5000 });
    assert.equal(await page.evaluate(() => window.__removed), NOTES, answer);
    assert.deepEqual(await page.evaluate((k) => JSON.parse(localStorage.getItem(k)), SYNC),
      { [NOTES]: false, "vellomar.plugin.agenda": false }, `${answer}: off and stored`);
    assert.deepEqual(await page.evaluate(() => window.__requests), ["PATCH /me/plugin-sync/settings/vellomar.plugin.notes"],
      `${answer}: the service is told`);
    if (answer === "fails") {
      await page.waitForFunction(() => true);
      assert.ok(log.some((m) => m.type === "warning" && m.text.includes("failed to switch plugin cloud sync off")));
    }
  }
});

test("the clock turns over on the minute, not a minute after the page started", async () => {
  const { page, close } = await openSidebar(suite, { clock: true, timezoneId: "UTC" });
  try {
    const clock = () => page.textContent("#sidebarClock");
    // The time stands still until the clock runs: now is when the page started. A page started
    // on the minute would turn over on time even ticking every 60 s from its start.
    const started = await page.evaluate(() => Date.now() % 60_000);
    assert.ok(started > 400 && started < 59_600, `the page started ${started} ms into its minute`);
    // To 200 ms before the next minute, then 400 ms on; again for the minute after.
    let wait = 60_000 - started - 200;
    for (const minute of [1, 2]) {
      await page.clock.runFor(wait);
      const before = await clock();
      await page.clock.runFor(400);
      assert.notEqual(await clock(), before, `minute ${minute}: the new minute shows at once`);
      wait = 60_000 - 400;
    }
  } finally {
    await close();
  }
});

test("system monitor: polls every 2 s in the visible workspace panel, one request at a time, pauses while hidden", async () => {
  const { page, close } = await openSidebar(suite, { clock: true, results: { GetSystemMonitorSnapshot: { hold: true } } });
  try {
    const count = async () => (await calls(page, "GetSystemMonitorSnapshot")).length;
    assert.equal(await count(), 1, "at once");
    await page.clock.runFor(4100);
    assert.equal(await count(), 1, "never two requests out");
    await page.evaluate((s) => window.__fakeBridge.release("GetSystemMonitorSnapshot", { value: s }), READY_MONITOR);
    await settle(page);
    assert.equal(await page.textContent("#systemMonitorNetworkDown"), "1.5 MB/s");
    await page.clock.runFor(2000);
    assert.equal(await count(), 2, "the next tick");
    await page.evaluate(() => window.__fakeBridge.release("GetSystemMonitorSnapshot", { error: "sampler gone" }));
    await settle(page);
    assert.equal(await page.evaluate(() => document.getElementById("systemMonitorStrip").classList
      .contains("system-monitor-strip--unavailable")), true, "a failure marks the strip unavailable");
    const setVisibility = (value) => page.evaluate((v) => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => v });
      document.dispatchEvent(new Event("visibilitychange"));
    }, value);
    await setVisibility("hidden");
    await page.clock.runFor(6000);
    assert.equal(await count(), 2, "no poll while hidden");
    await setVisibility("visible");
    assert.equal(await count(), 3, "at once when shown again");
    await page.evaluate(() => window.__fakeBridge.release("GetSystemMonitorSnapshot", { value: null }));
    // The settings page and the orb view never poll.
    await hook(page, "VellomarApplyState", sidebarState({ viewMode: "orb", appMode: "shell" }));
    await settle(page);
    await page.clock.runFor(6000);
    assert.equal(await count(), 3, "no poll in the orb view");
  } finally {
    await close();
  }
});

test("notes: two stored notes show as two lines; an edit saves the first and deletes the second 650 ms later", async () => {
  const one = [{ ...TWO_NOTES[0], text: "milk and bread", updatedAt: 3000 }];
  const { page, close } = await openSidebar(suite, {
    clock: true,
    results: { GetSidebarNotes: { value: TWO_NOTES }, UpdateSidebarNote: { value: [one[0], TWO_NOTES[1]] },
      DeleteSidebarNote: { value: one }, AddSidebarNote: { value: one } },
  });
  try {
    const editor = `${cardNode(NOTES)} [data-note-editor]`;
    await page.waitForFunction((s) => document.querySelector(s)?.value === "buy milk\ncall Ana", editor);
    await page.focus(editor);
    await page.fill(editor, "milk");
    await page.clock.runFor(400);
    await page.fill(editor, "milk and bread");
    await page.clock.runFor(649);
    const saves = async () => (await calls(page)).filter((c) => /^(Update|Delete|Add)SidebarNote$/.test(c.name))
      .map((c) => [c.name, ...c.args]);
    assert.deepEqual(await saves(), [], "the timer restarts on every keystroke");
    await page.clock.runFor(2);
    await settle(page);
    assert.deepEqual(await saves(), [["UpdateSidebarNote", "11", "milk and bread"], ["DeleteSidebarNote", "12"]]);
    // A state push while typing keeps the editor's text; hiding the page flushes a pending save at once.
    await page.fill(editor, "milk, bread, eggs");
    await hook(page, "VellomarApplyState", sidebarState());
    assert.equal(await page.inputValue(editor), "milk, bread, eggs");
    await page.evaluate(() => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    await page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === "UpdateSidebarNote").length === 2);
    assert.deepEqual((await saves()).filter((c) => c[0] === "UpdateSidebarNote").at(-1), ["UpdateSidebarNote", "11", "milk, bread, eggs"]);
    await page.clock.runFor(1000);
    await settle(page);
    assert.equal((await saves()).filter((s) => s[0] === "UpdateSidebarNote").length, 2, "the cancelled timer saves nothing more");
  } finally {
    await close();
  }
});

test("notes: saves never overtake each other, a failed native save still reaches cloud sync, blank clears", async () => {
  const { page } = await openSidebar(suite, {
    results: { GetSidebarNotes: { value: TWO_NOTES }, UpdateSidebarNote: { hold: true }, DeleteSidebarNote: { value: [] },
      AddSidebarNote: { value: [] } },
  });
  await page.evaluate(() => {
    window.__pushed = [];
    window.__vellomarPage.uiContext.cloudSync = { notesChanged: async (notes, options) => { window.__pushed.push([notes.map((n) => n.text), options]); } };
  });
  const editor = `${cardNode(NOTES)} [data-note-editor]`;
  await page.waitForFunction((s) => document.querySelector(s)?.value.includes("call Ana"), editor);
  await page.evaluate(() => {
    const sidebar = window.__vellomarPage.modules().sidebarHost;
    sidebar.scheduleSidebarNoteSave("first", true);
    sidebar.scheduleSidebarNoteSave("second", true);
  });
  await settle(page);
  assert.equal((await calls(page, "UpdateSidebarNote")).length, 1, "the second waits for the first");
  await page.evaluate(() => window.__fakeBridge.release("UpdateSidebarNote", { error: "database is locked" }));
  await page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === "UpdateSidebarNote").length === 2);
  assert.deepEqual((await calls(page, "UpdateSidebarNote")).map((c) => c.args[1]), ["first", "second"]);
  await page.evaluate(() => window.__fakeBridge.release("UpdateSidebarNote", { value: [{ id: "11", text: "second" }] }));
  await page.waitForFunction(() => window.__pushed.length === 2);
  // The failed first save still pushes; the in-memory note already holds the newer text.
  assert.deepEqual(await page.evaluate(() => window.__pushed.map((p) => p[0])), [["second"], ["second"]]);
  // Clearing the editor and leaving it deletes every note and pushes an empty list.
  await page.evaluate(() => { window.__fakeBridge.results.UpdateSidebarNote = { value: [{ id: "11", text: "x" }] }; });
  await page.focus(editor);
  await page.fill(editor, "   ");
  await page.evaluate((s) => document.querySelector(s).blur(), editor);
  await page.waitForFunction(() => window.__pushed.length === 3);
  assert.deepEqual(await page.evaluate(() => window.__pushed[2][0]), []);
  assert.deepEqual((await calls(page, "DeleteSidebarNote")).map((c) => c.args[0]), ["11"], "the one note the store held");
});

test("weather: 0 °C reads 0°, a missing rain reading leaves its part out, a loading snapshot keeps the last usable", async () => {
  const weather = readyWeather({ temperatureC: 0, apparentTemperatureC: 0, precipitationProbability: undefined });
  delete weather.precipitationProbability;
  const { page } = await openSidebar(suite, { state: sidebarState({ weather }) });
  const card = cardNode(WEATHER);
  assert.equal(await page.textContent(`${card} .wp-now__temp`), "0°");
  const trend = await page.textContent(`${card} [data-wp="trend"]`);
  assert.equal(trend.trim(), "Feels like 0° · Wind 11 km/h");
  assert.deepEqual(await page.$$eval(`${card} .wp-temp-bar`, (bars) => bars.map((b) => [b.style.left, b.style.right,
    b.classList.contains("wp-temp-bar-hot")])), [["4.34783%", "56.5217%", false], ["13.0435%", "39.1304%", false],
    ["30.4348%", "0%", true], ["0%", "73.913%", false]], "lo 8, hi 31");
  assert.equal(await page.locator(`${card} .wp-hour`).count(), 6);
  await hook(page, "VellomarApplyState", sidebarState({ weather: { ready: false, loading: true, hourly: [], daily: [] } }));
  await settle(page);
  assert.equal(await page.textContent(`${card} .wp-now__temp`), "0°", "the last usable snapshot stays");
  const failed = { ready: false, loading: false, error: "place lookup failed" };
  await hook(page, "VellomarApplyState", sidebarState({ weather: failed }));
  await settle(page);
  assert.equal(await page.locator(`${card} .wp-error`).count(), 0, "a failed refresh keeps the last usable snapshot");
  assert.equal(await page.textContent(`${card} .wp-now__temp`), "0°");
  // With nothing usable shown before, the failure is shown.
  const fresh = await openSidebar(suite, { state: sidebarState({ weather: failed }) });
  assert.equal((await fresh.page.textContent(`${card} .wp-error`)).trim(), "place lookup failed");
  assert.equal((await fresh.page.textContent(`${card} [data-wp="meta"]`)).trim(), "place lookup failed");
  // Place names are text, never markup.
  await hook(fresh.page, "VellomarApplyState", sidebarState({ weather: readyWeather({ locationLabel: "<img src=x onerror=alert(1)>, X" }) }));
  await settle(fresh.page);
  assert.equal(await fresh.page.locator(`${card} img`).count(), 0);
});

test("settings dialog: the weather form sets the city, a refused place shows the error, size chips resize", async () => {
  const answered = sidebarState({ weather: readyWeather({ locationLabel: "Lisbon, Portugal" }) });
  const { page } = await openSidebar(suite, { results: { SetSidebarWeatherLocation: { value: answered } } });
  await page.click(`${cardNode(WEATHER)} [data-plugin-action="settings"]`);
  await page.waitForSelector(".plugin-settings-panel [data-plugin-settings-form]");
  assert.equal(await page.inputValue(".plugin-settings-panel input[name=city]"), "Hangzhou");
  assert.deepEqual(await page.$$eval("[data-plugin-layout-option]", (chips) => chips.map((c) => [c.dataset.pluginLayoutOption,
    c.getAttribute("aria-pressed")])), [["2x1", "false"], ["2x2", "true"]]);
  await page.click('[data-plugin-layout-option="2x1"]');
  assert.deepEqual(await gridCards(page), [`${NOTES} 2x4@0,0`, `${WEATHER} 2x1@2,0`]);
  await page.fill(".plugin-settings-panel input[name=city]", "  Lisbon ");
  await page.click(".plugin-settings-save");
  await page.waitForFunction(() => document.getElementById("panelModal").hidden);
  assert.deepEqual((await calls(page, "SetSidebarWeatherLocation")).map((c) => c.args), [["Lisbon"]]);
  assert.match(await page.textContent(`${cardNode(WEATHER)} .wp-location__label`), /Lisbon/);
  // A place that cannot be resolved.
  await page.evaluate(() => { window.__fakeBridge.results.SetSidebarWeatherLocation = { error: "no place named Qwxz" }; });
  await page.click(`${cardNode(WEATHER)} [data-plugin-action="settings"]`);
  await page.waitForSelector(".plugin-settings-panel:not([hidden]) [data-plugin-settings-form]");
  await page.fill(".plugin-settings-panel input[name=city]", "Qwxz");
  await page.click(".plugin-settings-save");
  await page.waitForFunction(() => document.getElementById("panelModalTitle").textContent === "Could not change city");
  assert.match(await page.textContent("#panelModalBody"), /no place named Qwxz/);
  await page.click("#panelModalConfirm");
  // The notes dialog's command closes it and opens the note editor 80 ms later.
  await page.waitForFunction(() => document.getElementById("panelModal").hidden);
  await page.click(`${cardNode(NOTES)} [data-plugin-action="settings"]`);
  await page.waitForSelector('[data-plugin-settings-command="add-note"]');
  await page.click('[data-plugin-settings-command="add-note"]');
  await page.waitForFunction(() => document.getElementById("panelModalTitle").textContent === "Edit note" &&
    !document.getElementById("panelModalField").hidden);
});

test("a downloaded widget through the plugin host: its card in the grid, news data in its update, its actions and settings", async () => {
  const NEWS = "vellomar.plugin.news";
  const state = sidebarState({ sidebarSettings: { weatherLocation: { name: "Hangzhou", query: "Hangzhou" }, newsSource: "bbc",
    newsCategories: ["top", "technology"] } });
  const { page, errors } = await openSidebar(suite, { state, initScript: stored({ "vellomar.storeInstalls.v1": [NEWS] }) });
  // A fake sandbox behind the bridge: the widget's markup carries a story and a category button.
  await page.evaluate((id) => {
    const bridge = window.__vellomarBridge;
    const { has, invoke } = bridge;
    const manifest = { id, type: "plugin", title: "News", supportedSizes: ["2x2", "2x4"] };
    const markup = (text) => `<p class="headline">${text}</p>` +
      '<button data-plugin-action="open-story" data-story-url="https://news.example/1">Read</button>' +
      '<button data-plugin-action="select-news-category" data-news-category="technology">Tech</button>';
    window.__sandbox = { updates: [], opened: [] };
    const ops = {
      ListStorePackages: (kind) => (kind === "plugin" ? [{ id, ready: true, manifest }] : []),
      LoadPluginModule: () => ({ hasRender: true, hasUpdate: true, hasCacheNodes: true, titleKey: "sidebar.news" }),
      RenderPluginCard: () => markup("Headline"),
      UpdatePluginCard: (_, args) => {
        window.__sandbox.updates.push(args);
        return markup(`Updated ${window.__sandbox.updates.length}`);
      },
      OpenExternalURL: (url) => window.__sandbox.opened.push(url),
      ReadStorePackageFile: () => {
        throw new Error("no such file");
      },
    };
    bridge.has = (name) => name in ops || has(name);
    bridge.invoke = (name, args) => (name in ops ? Promise.resolve().then(() => ops[name](...args)) : invoke(name, args));
  }, NEWS);
  await page.evaluate(() => window.__vellomarPage.modules().storePackageLoader.refreshInstalledStorePackages());
  const card = page.locator(cardNode(NEWS));
  await card.locator(".headline", { hasText: "Updated" }).waitFor();
  assert.ok((await gridCards(page)).some((c) => c.startsWith(`${NEWS} 2x2@`)), String(await gridCards(page)));
  // The update gets the resolved news view: snapshot, selected categories, active category, nodes, helpers.
  const [snapshot, categories, active, nodes] = await page.evaluate(() => window.__sandbox.updates[0]);
  assert.deepEqual([snapshot?.ready, categories, active, nodes], [true, ["top", "technology"], "top", { __vellomarSandbox: "nodes" }]);

  await card.locator('[data-plugin-action="open-story"]').click();
  await page.waitForFunction(() => window.__sandbox.opened.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__sandbox.opened), ["https://news.example/1"]);
  // A data action reaches the widget data, which refreshes the card in place with the new active category.
  const before = await page.evaluate(() => window.__sandbox.updates.length);
  await card.locator('[data-plugin-action="select-news-category"]').click();
  await page.waitForFunction((n) => window.__sandbox.updates.length > n && window.__sandbox.updates.at(-1)[2] === "technology", before);
  // Its settings dialog holds the news source and category sections of the widget data.
  await card.locator('[data-plugin-action="settings"]').click();
  await page.waitForSelector(".plugin-settings-panel [data-news-source-option]");
  assert.ok(await page.locator(".plugin-settings-panel [data-news-category-option]").count() > 0);
  assert.deepEqual(errors.map(String), []);
});

test("a downloaded widget slower than the sandbox's call limit keeps its card, which shows it stopped and why", async () => {
  const SLOW = "vellomar.plugin.slow";
  const { page, errors } = await openSidebar(suite, { initScript: stored({ "vellomar.storeInstalls.v1": [SLOW] }) });
  // A fake sandbox whose render runs past the call's limit: the call gives up
  // with its own time-out, and the sandbox reports the widget a moment before
  // or after that answer reaches the page.
  await page.evaluate((id) => {
    const bridge = window.__vellomarBridge;
    const { has, invoke } = bridge;
    const manifest = { id, type: "plugin", title: "Slow", supportedSizes: ["2x2"] };
    window.__sandbox = { renders: 0, reportFirst: false };
    const why = "plugin sandbox: the widget did not answer in time";
    const report = () => window.__fakeBridge.push("vellomar:plugin-failed", { id, error: why });
    const ops = {
      ListStorePackages: (kind) => (kind === "plugin" ? [{ id, ready: true, manifest }] : []),
      LoadPluginModule: () => ({ hasRender: true }),
      RenderPluginCard: () => new Promise((_, reject) => {
        window.__sandbox.renders += 1;
        setTimeout(() => {
          if (window.__sandbox.reportFirst) report();
          reject(new Error("plugin sandbox: timed out"));
          if (!window.__sandbox.reportFirst) setTimeout(report, 20);
        }, 300);
      }),
      ReadStorePackageFile: () => {
        throw new Error("no such file");
      },
    };
    bridge.has = (name) => name in ops || has(name);
    bridge.invoke = (name, args) => (name in ops ? Promise.resolve().then(() => ops[name](...args)) : invoke(name, args));
  }, SLOW);
  const card = page.locator(cardNode(SLOW));
  const shows = async () => page.evaluate((selector) => {
    const node = document.querySelector(selector);
    return node && {
      loading: node.classList.contains("plugin-card--loading"),
      title: node.querySelector(".plugin-card__failure strong")?.textContent ?? "",
      why: node.querySelector(".plugin-card__failure small")?.textContent ?? "",
    };
  }, cardNode(SLOW));
  for (const reportFirst of [false, true]) {
    await page.evaluate((first) => { window.__sandbox.reportFirst = first; }, reportFirst);
    await page.evaluate(() => window.__vellomarPage.modules().storePackageLoader.refreshInstalledStorePackages());
    await card.waitFor();
    // The card may render again (loading) before it settles on the failure:
    // wait for the settled card, not the first failure drawn.
    await page.waitForFunction((selector) => {
      const node = document.querySelector(selector);
      return !!node && !node.classList.contains("plugin-card__loading") && !node.classList.contains("plugin-card--loading") &&
        node.querySelector(".plugin-card__failure small")?.textContent === "plugin sandbox: the widget did not answer in time";
    }, cardNode(SLOW), { timeout: 20_000 });
    await settle(page);
    assert.deepEqual(await shows(), { loading: false, title: "This widget was stopped",
      why: "plugin sandbox: the widget did not answer in time" }, `report first: ${reportFirst}`);
    assert.ok((await gridCards(page)).some((c) => c.startsWith(`${SLOW} 2x2@`)), String(await gridCards(page)));
  }
  assert.deepEqual(errors.map(String), []);
});

