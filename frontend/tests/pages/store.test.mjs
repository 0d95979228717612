// The store overlay over a loopback catalogue: tabs, cards, the flows of
// the card buttons and the library list they keep.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { pageSuite, calls, push, settle, frontendDir } from "./support/harness.mjs";
import { startStoreService } from "./support/store-service.mjs";
import {
  INSTALLS, REMOVED, openStore, showTab, cards, notice, fakeCalls, stored, press, dialog, waitLabel,
} from "./support/store-page.mjs";

const CATALOGUE = JSON.parse(readFileSync(path.join(frontendDir, "tests/fixtures/store/catalogue.json"), "utf8")).items;
const AURORA = "vellomar.theme.aurora";
const UNAVAILABLE = "Store is temporarily unavailable. Showing local samples.";

let suite;
let service;
before(async () => {
  suite = await pageSuite();
  service = await startStoreService(CATALOGUE);
});
after(async () => {
  await service.close();
  await suite.close();
});

function resetService() {
  service.items = CATALOGUE;
  service.fail = false;
  service.delays = {};
  service.tokens = {};
  service.requests.length = 0;
}

const ids = (list) => list.map((c) => c.id);
const galleryState = (themeId, installed = true) => ({ gallery: { themeId, installed, panel: {} } });

test("offline: every tab shows the notice and its built-ins; close and backdrop hide the store", async () => {
  for (const offline of [{ service: null, why: "no client" }, { service, why: "service answers 503" }]) {
    resetService();
    service.fail = true;
    const { page, errors, close } = await openStore(suite, { service: offline.service });
    const rows = [
      ["gallery", ["vellomar.theme.default"]],
      ["plugins", ["vellomar.plugin.notes", "vellomar.plugin.weather"]],
      ["orb", ["vellomar.orb.default"]],
      ["panel", ["vellomar.panel.default"]],
      ["downloaded", ["vellomar.orb.default", "vellomar.panel.default", "vellomar.plugin.notes", "vellomar.plugin.weather"]],
    ];
    for (const [tab, expected] of rows) {
      await showTab(page, tab);
      assert.equal(await notice(page), UNAVAILABLE, `${offline.why}: ${tab} notice`);
      assert.deepEqual(ids(await cards(page)), expected, `${offline.why}: ${tab} cards`);
    }
    await showTab(page, "gallery");
    const [theme] = await cards(page);
    assert.deepEqual([theme.title, theme.label, theme.disabled, theme.meta], ["Vellomar Default", "Active", true, "Vellomar · Included"]);
    await showTab(page, "plugins");
    assert.deepEqual((await cards(page)).map((c) => [c.title, c.label]), [["Sticky notes", "Installed"], ["Today's weather", "Installed"]]);

    assert.equal(await page.isVisible("#storeOverlay"), true);
    await page.click("#storeCloseButton");
    assert.equal(await page.isVisible("#storeOverlay"), false, "the close button hides it");
    await showTab(page, "gallery");
    await page.mouse.click(4, 4);
    assert.equal(await page.isVisible("#storeOverlay"), false, "a press on the backdrop hides it");
    assert.deepEqual(errors, []);
    await close();
  }
});

test("the catalogue: requests per tab, mapping, filter, built-ins and search", async () => {
  resetService();
  const { page, errors, close } = await openStore(suite, { service });
  await showTab(page, "gallery");
  assert.equal(await notice(page), null);
  const gallery = await cards(page);
  assert.deepEqual(gallery.map((c) => [c.id, c.title, c.meta]), [
    [AURORA, "Aurora", "Studio North · 1.5 MB · 12,345 downloads"],
    ["vellomar.theme.dunes", "Dunes", "Vellomar · 1 KB"],
    ["vellomar.theme.default", "Vellomar Default", "Vellomar · Included"],
  ]);
  const looks = await page.$$eval("#storeGrid .store-card", (nodes) => nodes.map((n) => ({
    img: n.querySelector(".store-card__preview img")?.getAttribute("src") ?? null,
    badges: [...n.querySelectorAll(".store-card__badge")].map((b) => b.className.split("--")[1]),
  })));
  assert.deepEqual(looks, [
    { img: `${service.url}/previews/aurora.png`, badges: ["time"] },
    { img: `${service.url}/javascript:alert(1)`, badges: [] },
    { img: "assets/vellomar-app-icon.png", badges: ["active"] },
  ], "previews resolved against the service (a script address becomes a path there), the time tag in any case");
  // The program's page policy shows images from the web service.
  assert.equal(await page.$eval(`[data-store-item-id="${AURORA}"] .store-card__preview img`,
    (img) => img.decode().then(() => img.naturalWidth, () => 0)), 1, "the service's preview shows");

  const expected = {
    plugins: [["vellomar.plugin.agenda", "Vellomar · 1.0 MB · 9 downloads"], ["vellomar.plugin.weather", "Vellomar · Included"],
      ["vellomar.plugin.news", "Vellomar"], ["vellomar.plugin.notes", "Vellomar · Included"]],
    orb: [["vellomar.orb.ember", "Vellomar · 20 KB"], ["vellomar.orb.mist", "Vellomar"], ["vellomar.orb.default", "Vellomar · Included"]],
    panel: [["vellomar.panel.sea", "Vellomar"], ["vellomar.panel.default", "Vellomar · Included"]],
  };
  for (const [tab, rows] of Object.entries(expected)) {
    await page.click(`[data-store-tab="${tab}"]`);
    await page.waitForFunction(() => window.__vellomarPage.modules().store.snapshot().loading === false);
    assert.deepEqual((await cards(page)).map((c) => [c.id, c.meta]), rows, `${tab}: the draft without an asset and the ghost are left out`);
  }
  assert.deepEqual((await cards(page)).map((c) => c.title), ["Sea", "Follow theme"]);
  const catalogue = service.of("GET", /^\/store\/items$/).map((r) => r.query);
  assert.deepEqual(catalogue.slice(-4), [{ type: "gallery.theme" }, { type: "plugin" }, { type: "orb.style" }, { type: "panel.tint" }]);
  assert.ok(service.requests.every((r) => r.auth === ""), "the catalogue is read without a token");

  // Search filters the cards at once and asks the service 240 ms after the last key.
  await page.click('[data-store-tab="orb"]');
  await page.waitForFunction(() => window.__vellomarPage.modules().store.snapshot().loading === false);
  // The service's answers are held back, so that on a slow machine an answer
  // to the first search cannot replace the tab's cards before the second
  // search is filtered at once.
  service.delays["orb.style"] = 1500;
  await page.fill("#storeSearchInput", "  GLOW ");
  assert.deepEqual(ids(await cards(page)), ["vellomar.orb.ember"], "the summary matches, case and blanks aside");
  await page.fill("#storeSearchInput", "orb style");
  assert.deepEqual(ids(await cards(page)), ["vellomar.orb.ember", "vellomar.orb.mist", "vellomar.orb.default"], "the kind matches");
  await page.waitForFunction(() => window.__vellomarPage.modules().store.snapshot().loading === false);
  await waitFor(() => service.of("GET", /^\/store\/items$/).some((r) => r.query.q === "orb style"));
  service.delays = {};
  await page.fill("#storeSearchInput", "");
  await page.click('[data-store-tab="downloaded"]');
  await waitFor(() => service.of("GET", /^\/store\/items$/).at(-1).query.type === undefined);
  assert.deepEqual(errors, []);
  await close();
});

async function waitFor(check, what = "condition") {
  const deadline = Date.now() + 10_000;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

test("card labels and delete buttons over library, gallery and package states", async () => {
  resetService();
  const { page, close } = await openStore(suite, {
    service,
    library: [AURORA, "vellomar.theme.dunes", "vellomar.orb.ember", "vellomar.orb.mist", "vellomar.plugin.agenda",
      "vellomar.panel.sea"],
    ready: ["orb:vellomar.orb.ember", "orb:vellomar.orb.mist", "panel:vellomar.panel.sea"],
    state: { ...galleryState("vellomar.theme.dunes", false), galleryInstalls: [{ themeId: AURORA, ready: true }] },
  });
  await page.evaluate(() => window.__vellomarPage.uiContext.applyOrbStyle("vellomar.orb.ember"));
  const row = (c) => [c.id, c.label, c.disabled, c.del];
  await showTab(page, "gallery");
  assert.deepEqual((await cards(page)).map(row), [
    [AURORA, "Switch", false, false],
    ["vellomar.theme.dunes", "Redownload", false, false], // the current theme whose files are gone
    ["vellomar.theme.default", "Switch", false, false],
  ]);
  await showTab(page, "downloaded");
  assert.deepEqual((await cards(page)).map(row), [
    [AURORA, "Switch", false, true],
    ["vellomar.theme.dunes", "Redownload", false, true],
    ["vellomar.plugin.agenda", "Redownload", false, true], // in the library, package not ready
    ["vellomar.plugin.weather", "Installed", true, false],
    ["vellomar.orb.ember", "Active", true, true],
    ["vellomar.orb.mist", "Apply", false, true],
    ["vellomar.panel.sea", "Apply", false, true],
    ["vellomar.orb.default", "Apply", false, false],
    ["vellomar.panel.default", "Active", true, false],
    ["vellomar.plugin.notes", "Installed", true, false],
  ]);
  assert.deepEqual(await page.$$eval(".store-card--active", (n) => n.map((e) => e.dataset.storeItemId)),
    ["vellomar.orb.ember", "vellomar.panel.default"]);
  await close();
});

test("a stale answer of an earlier tab is ignored", async () => {
  resetService();
  service.delays = { plugin: 400 };
  const { page, close } = await openStore(suite, { service });
  await showTab(page, "gallery");
  await page.click('[data-store-tab="plugins"]');
  await page.click('[data-store-tab="orb"]');
  await page.waitForFunction(() => window.__vellomarPage.modules().store.snapshot().loading === false);
  assert.deepEqual(ids(await cards(page)), ["vellomar.orb.ember", "vellomar.orb.mist", "vellomar.orb.default"]);
  // Wait until the held plugin answer reached the page, then let it be handled.
  await page.waitForFunction(() => performance.getEntriesByType("resource")
    .some((e) => e.name.includes("type=plugin") && e.responseEnd > 0));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await settle(page);
  assert.equal(await page.$eval(".store-nav__item--active", (b) => b.dataset.storeTab), "orb");
  assert.deepEqual(ids(await cards(page)), ["vellomar.orb.ember", "vellomar.orb.mist", "vellomar.orb.default"]);
  assert.equal(await page.textContent("#storeSectionTitle"), "Orb styles");
  await close();
});

test("the news plugin is refused in the classic layout and downloads in the workspace layout", async () => {
  resetService();
  const { page, close } = await openStore(suite, { service, signedIn: true, state: { layoutMode: "classic" } });
  await showTab(page, "plugins");
  await press(page, "vellomar.plugin.news");
  const refused = await dialog(page);
  assert.equal(refused.title, "Switch to Workspace layout");
  assert.match(refused.body, /News Briefing cannot be downloaded or shown in the Classic layout/);
  assert.equal(service.of("POST", /download-token$/).length, 0);

  await page.evaluate(() => window.VellomarApplyState({ ...window.__vellomarPage.getLatestState(), layoutMode: "workspace" }));
  await press(page, "vellomar.plugin.news");
  await waitLabel(page, "vellomar.plugin.news", "Installed");
  const token = service.of("POST", /download-token$/);
  assert.deepEqual(token.map((r) => [r.path, r.auth, r.body]), [["/store/items/vellomar.plugin.news/download-token", "Bearer token-1", {}]]);
  assert.deepEqual(await fakeCalls(page, "install"),
    [["install", "vellomar.plugin.news", "plugin", `${service.url}/assets/vellomar.plugin.news.zip`]]);
  assert.deepEqual(await fakeCalls(page, "version"), [["version", "vellomar.plugin.news", "2.0.0"]]);
  assert.ok((await fakeCalls(page, "layout")).some((c) => c[1]?.force === true), "the sidebar layout is refreshed, forced");
  assert.ok((await stored(page, INSTALLS)).includes("vellomar.plugin.news"));
  await waitFor(() => service.of("POST", /\/complete$/).length === 1, "the download report");
  assert.deepEqual(service.of("POST", /\/complete$/)[0].body, { versionId: "v-vellomar.plugin.news" });
  await waitFor(() => service.of("GET", /^\/store\/items$/).length === 2, "the catalogue reload after the report");
  await close();
});

test("weather taken off the sidebar comes back from its card without a download", async () => {
  resetService();
  const { page, close } = await openStore(suite, { service });
  await showTab(page, "plugins");
  // The sidebar takes the widget off through the shared context.
  await page.evaluate(() => {
    const ctx = window.__vellomarPage.uiContext;
    ctx.saveStoreInstalls(ctx.storeInstalls.filter((id) => id !== "vellomar.plugin.weather"),
      { removePluginId: "vellomar.plugin.weather" });
  });
  assert.deepEqual(await stored(page, REMOVED), ["vellomar.plugin.weather"]);
  assert.deepEqual(await stored(page, INSTALLS), ["vellomar.plugin.notes"]);
  assert.equal((await fakeCalls(page, "layout")).length, 1, "the sidebar layout is refreshed");
  assert.equal((await cards(page)).find((c) => c.id === "vellomar.plugin.weather").label, "Download", "the store re-renders");
  await press(page, "vellomar.plugin.weather");
  const enabled = await dialog(page);
  assert.equal(enabled.title, "Plugin enabled");
  assert.match(enabled.body, /^"Today's weather" is now on the left canvas/);
  assert.deepEqual(await stored(page, REMOVED), []);
  assert.ok((await stored(page, INSTALLS)).includes("vellomar.plugin.weather"));
  assert.equal(service.of("POST", /./).length, 0, "no link request, no report, no sign-in needed");
  assert.deepEqual(await fakeCalls(page, "signIn"), []);
  assert.equal((await fakeCalls(page, "layout")).length, 2);
  assert.equal((await cards(page)).find((c) => c.id === "vellomar.plugin.weather").label, "Installed");
  await close();
});

test("progress: clamped, drawn on its card only, and the flow's 3, 8, 100 then cleared", async () => {
  resetService();
  const installed = { ...galleryState(AURORA), galleryInstalls: [{ themeId: AURORA, ready: true }] };
  const { page, close } = await openStore(suite, {
    service, signedIn: true, results: { InstallGalleryTheme: { hold: true } },
  });
  await showTab(page, "gallery");
  const bar = (id) => page.$eval(`.store-card[data-store-item-id="${id}"]`, (n) => {
    const p = n.querySelector(".store-card__progress");
    return [n.querySelector('[data-store-action="main"]').textContent, p.getAttribute("aria-valuenow"),
      p.getAttribute("aria-hidden"), p.firstElementChild.style.width];
  });
  await page.evaluate(() => { document.querySelector(".store-card[data-store-item-id='vellomar.theme.dunes']").__mark = 1; });
  // The native events are clamped to 8..98 on the way, the store itself to 0..100.
  for (const [percent, shown] of [[150, "98"], [-5, "8"], [41.6, "41.6"]]) {
    await push(page, "vellomar:gallery-download-progress", { themeId: AURORA, percent });
    if (shown !== "41.6") assert.deepEqual(await bar(AURORA), [`Getting link... ${shown}%`, shown, null, `${shown}%`]);
  }
  assert.deepEqual(await bar(AURORA), ["Getting link... 42%", "42", null, "42%"], "rounded");
  for (const [percent, shown] of [[250, "100"], [-3, "0"]]) {
    await page.evaluate((p) => window.__vellomarPage.modules().store.showDownloadProgress("vellomar.theme.aurora", p, "Busy"), percent);
    assert.deepEqual(await bar(AURORA), [`Busy ${shown}%`, shown, null, `${shown}%`]);
  }
  assert.equal(await page.evaluate(() => document.querySelector(".store-card[data-store-item-id='vellomar.theme.dunes']").__mark), 1,
    "the other cards stay as they are");
  await page.evaluate(() => window.__vellomarPage.modules().store.clearDownloadProgress("vellomar.theme.aurora"));
  assert.deepEqual(await bar(AURORA), ["Download", "0", "true", "0%"]);

  // A download: preparing 3 %, the link, 8 % while the gallery works, 100 %, cleared, then Active.
  await press(page, AURORA);
  await waitLabel(page, AURORA, "Getting link... 8%");
  assert.deepEqual((await calls(page, "InstallGalleryTheme")).map((c) => c.args),
    [[AURORA, `${service.url}/assets/vellomar.theme.aurora.zip`]]);
  await page.evaluate((state) => window.__fakeBridge.release("InstallGalleryTheme",
    { value: { ...window.__vellomarPage.getLatestState(), ...state } }), installed);
  await waitLabel(page, AURORA, "Active");
  assert.equal((await bar(AURORA))[2], "true", "the bar is hidden again");
  assert.ok((await stored(page, INSTALLS)).includes(AURORA));
  await waitFor(() => service.of("POST", /\/complete$/).length === 1);
  await close();
});

test("deleting the active orb style brings back the default; a theme deletes through the gallery", async () => {
  resetService();
  const { page, close } = await openStore(suite, {
    service,
    library: ["vellomar.orb.ember", AURORA],
    ready: ["orb:vellomar.orb.ember"],
    state: { galleryInstalls: [{ themeId: AURORA, ready: true }] },
    results: { DeleteGalleryTheme: { value: null }, SetOrbStyle: { value: null } },
  });
  await page.evaluate(() => window.__vellomarPage.uiContext.applyOrbStyle("vellomar.orb.ember"));
  await showTab(page, "downloaded");
  await press(page, "vellomar.orb.ember", "delete");
  const asked = await dialog(page, "cancel");
  assert.equal(asked.title, "Delete theme");
  assert.match(asked.body, /^Delete "Ember"\?/);
  assert.deepEqual(await fakeCalls(page, "delete"), [], "cancelled: nothing deleted");

  // A failed delete names the item and the reason and keeps the library as it was.
  await page.evaluate(() => { window.__storeFakes.deleteError = "permission denied"; });
  await press(page, "vellomar.orb.ember", "delete");
  await dialog(page);
  assert.deepEqual(await dialog(page), { title: "Ember", body: "permission denied", html: "permission denied" });
  assert.ok((await stored(page, INSTALLS)).includes("vellomar.orb.ember"));
  assert.equal(await page.evaluate(() => window.__vellomarPage.uiContext.activeOrbStyle()), "vellomar.orb.ember");

  await page.evaluate(() => { window.__storeFakes.deleteError = ""; });
  await press(page, "vellomar.orb.ember", "delete");
  await dialog(page);
  await page.waitForFunction(() => !document.querySelector('.store-card[data-store-item-id="vellomar.orb.ember"]'));
  assert.deepEqual(await fakeCalls(page, "delete"), [["delete", "vellomar.orb.ember", "orb"], ["delete", "vellomar.orb.ember", "orb"]]);
  assert.equal(await page.evaluate(() => window.__vellomarPage.uiContext.activeOrbStyle()), "vellomar.orb.default");
  assert.deepEqual((await calls(page, "SetOrbStyle")).map((c) => c.args).at(-1), ["vellomar.orb.default"]);
  assert.equal((await cards(page)).find((c) => c.id === "vellomar.orb.default").label, "Active");

  const after = { galleryInstalls: [] };
  await page.evaluate((s) => { window.__fakeBridge.results.DeleteGalleryTheme = { value: { ...window.__vellomarPage.getLatestState(), ...s } }; }, after);
  await press(page, AURORA, "delete");
  await dialog(page);
  await page.waitForFunction((id) => !document.querySelector(`.store-card[data-store-item-id="${id}"]`), AURORA);
  assert.deepEqual((await calls(page, "DeleteGalleryTheme")).map((c) => c.args), [[AURORA]]);
  assert.deepEqual(await stored(page, INSTALLS), ["vellomar.plugin.notes", "vellomar.plugin.weather"]);
  await close();
});

test("switching to a downloaded theme needs neither sign-in nor the network", async () => {
  resetService();
  const { page, close } = await openStore(suite, {
    service, library: [AURORA], state: { galleryInstalls: [{ themeId: AURORA, ready: true }] },
    results: { InstallGalleryTheme: { value: null } },
  });
  await showTab(page, "gallery");
  const switched = { ...galleryState(AURORA), galleryInstalls: [{ themeId: AURORA, ready: true }] };
  await page.evaluate((s) => {
    window.__fakeBridge.results.InstallGalleryTheme = { value: { ...window.__vellomarPage.getLatestState(), ...s } };
    // The network goes away after the catalogue was drawn.
    window.__vellomarPage.uiContext.backendRequest = () => Promise.reject(new Error("Failed to fetch"));
  }, switched);
  await press(page, AURORA);
  await waitLabel(page, AURORA, "Active");
  assert.deepEqual((await calls(page, "InstallGalleryTheme")).map((c) => c.args), [[AURORA, ""]]);
  assert.deepEqual(await fakeCalls(page, "signIn"), []);
  assert.equal(await page.isVisible("#panelModal"), false, "no sign-in notice, no failure");
  assert.equal(service.of("POST", /./).length, 0);
  await close();
});

test("a download signed out asks to sign in first; dismissing the dialog stops it", async () => {
  for (const signInResult of [false, true]) {
    resetService();
    const { page, close } = await openStore(suite, { service, signInResult });
    await showTab(page, "orb");
    await press(page, "vellomar.orb.mist");
    const notice = await dialog(page);
    assert.deepEqual([notice.title, notice.body], ["Sign in required", "Sign in to Vellomar before downloading themes or plugins."]);
    if (!signInResult) {
      await page.waitForFunction(() => window.__storeFakes.calls.some((c) => c[0] === "signIn"));
      await settle(page);
      assert.equal(service.of("POST", /download-token$/).length, 0, "dismissed: no link request");
      assert.equal((await cards(page)).find((c) => c.id === "vellomar.orb.mist").label, "Download");
    } else {
      await waitLabel(page, "vellomar.orb.mist", "Active");
      assert.deepEqual(await fakeCalls(page, "install"),
        [["install", "vellomar.orb.mist", "orb", `${service.url}/assets/vellomar.orb.mist.zip`]]);
      assert.equal(await page.evaluate(() => window.__vellomarPage.uiContext.activeOrbStyle()), "vellomar.orb.mist");
    }
    await close();
  }
});

test("hostile catalogue texts and failure messages render as text", async () => {
  resetService();
  const hostile = '<img src=x onerror="window.__pwned=1">';
  service.items = [{ id: "evil.theme", type: "gallery.theme", title: hostile, author: "<b>bold</b>", tags: ["<i>t</i>"] },
    { id: "evil.orb", type: "orb.style", title: "<script>window.__pwned=2</script>", summary: hostile,
      latest: { assetUrl: "https://cdn.example/e.zip" } }];
  const { page, errors, close } = await openStore(suite, { service, signedIn: true, installError: `broken ${hostile}` });
  await showTab(page, "gallery");
  const [card] = await cards(page);
  assert.deepEqual([card.title, card.meta], [hostile, "<b>bold</b>"]);
  await showTab(page, "orb");
  assert.equal((await cards(page))[0].title, "<script>window.__pwned=2</script>");
  const markup = ".store-card__body img, .store-card__body script, .store-card__body b, .store-card__body i";
  assert.equal(await page.$$eval(markup, (n) => n.length), 0);
  await press(page, "evil.orb");
  const failed = await dialog(page);
  assert.deepEqual([failed.title, failed.body], ["<script>window.__pwned=2</script>", `broken ${hostile}`]);
  assert.equal(failed.html.includes("<img"), false, "the message is text");
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.waitForFunction(() => !document.querySelector('.store-card[data-store-item-id="evil.orb"] .store-card__progress:not([aria-hidden])'));
  assert.deepEqual(errors, []);
  await close();
});

test("the grid shows three, two or one card per row by the overlay's width", async () => {
  resetService();
  for (const [width, columns, navRow] of [[1318, 3, false], [760, 2, false], [470, 1, true]]) {
    const { page, close } = await openStore(suite, { service, viewport: { width, height: 700 } });
    await showTab(page, "orb");
    const shape = await page.evaluate(() => ({
      columns: getComputedStyle(document.getElementById("storeGrid")).gridTemplateColumns.split(" ").length,
      navRow: getComputedStyle(document.querySelector(".store-nav")).flexDirection === "row",
      preview: document.querySelector(".store-card__preview").getBoundingClientRect().height,
    }));
    assert.deepEqual(shape, { columns, navRow, preview: 132 }, `${width} px`);
    await close();
  }
});
