// The theme layers in Chromium: the attributes and inline properties over
// theme mode, gallery snapshot, tint and colour scheme; orb style and tint
// between two pages; one package reload for a missing tint; the layout; the
// token check against the real parser; screenshots.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { pageSuite, hook, settle, calls, uiState, frontendDir, screenshotDir } from "./support/harness.mjs";
import { openItems, panelWithItems, BASE } from "./support/items.mjs";
import { installFakeBridge } from "./support/fake-bridge.js";

let suite;
before(async () => { suite = await pageSuite(); });
after(() => suite.close());

const tokenTable = JSON.parse(readFileSync(path.join(frontendDir, "tests/fixtures/theme/token-values.json"), "utf8"));
const EVENING = {
  accent: "#ef8d5b", accentStrong: "#dd6b3e", text: "#fff5ed", muted: "#ddc2b4", border: "rgba(255, 221, 197, 0.16)",
  borderStrong: "rgba(239, 141, 91, 0.42)", shadow: "0 30px 72px rgba(37, 20, 20, 0.40)", bgStrong: "rgba(43, 29, 31, 0.82)",
  bgSoft: "rgba(255, 226, 204, 0.07)", bgSofter: "rgba(255, 226, 204, 0.04)", panelBgAccentAlpha: 0.2, panelBgTintAlpha: 0.14,
  panelBgStartAlpha: 0.88, panelBgEndAlpha: 0.81, panelBgLightTintAlpha: 0.52, panelOverlayBgAccentAlpha: 0.16,
  panelOverlayBgTintAlpha: 0.12, panelOverlayBgStartAlpha: 1, panelOverlayBgEndAlpha: 0.98,
};
const MORNING = { ...EVENING, accent: "#e89b6d", text: "#2a211d", bgStrong: "rgba(255, 252, 247, 0.91)", muted: "#7f685f",
  bgSoft: "rgba(129, 78, 45, 0.06)", border: "rgba(94, 61, 45, 0.15)" };
const timeGallery = (slot, panel) => ({ themeId: "vellomar.theme.dusk", title: "dusk", mode: "time", slot, installed: true, panel });
const TINT = {
  id: "vellomar.panel.rose", titleZh: "玫瑰", titleEn: "Rose",
  tokens: { accent: "#d0487a", text: "#2b1020", bgStrong: "rgba(255, 240, 246, 0.93)", muted: "#7a5566", bgSoft: "rgba(120, 30, 60, 0.06)" },
};

const attrs = (page) => page.evaluate(() => {
  const d = document.documentElement.dataset;
  const names = ["theme", "themeMode", "galleryTheme", "gallerySlot", "galleryDrivenTheme", "panelTint", "panelTintDrivenTheme", "panelOpacity"];
  return Object.fromEntries(names.map((n) => [n, d[n] ?? null]));
});
const inline = (page, names) => page.evaluate((list) =>
  Object.fromEntries(list.map((n) => [n, document.documentElement.style.getPropertyValue(n) || null])), names);

async function openThemed(options = {}) {
  return suite.open({ viewport: { width: 1400, height: 820 }, ...options, results: { ...BASE, ...(options.results ?? {}) } });
}

test("attributes and inline properties over theme mode, gallery, tint and colour scheme", async () => {
  const full = { ...EVENING };
  const rows = [
    { why: "dark mode, no gallery", mode: "dark", scheme: "light",
      want: { theme: "dark", themeMode: "dark", galleryTheme: null, panelOpacity: "standard" }, props: { "--accent": null } },
    { why: "system follows a light scheme", mode: "system", scheme: "light", want: { theme: "light", themeMode: "system" } },
    { why: "system follows a dark scheme", mode: "system", scheme: "dark", want: { theme: "dark", themeMode: "system" } },
    { why: "the default theme id with full tokens sets nothing", mode: "light", scheme: "dark",
      gallery: { themeId: "vellomar.theme.default", mode: "time", slot: "noon", panel: full },
      want: { theme: "light", themeMode: "light", galleryTheme: null, gallerySlot: null, galleryDrivenTheme: null },
      props: { "--accent": null, "--bg-strong": null } },
    { why: "a time theme at evening is dark whatever the mode", mode: "light", scheme: "light", gallery: timeGallery("evening", full),
      want: { theme: "dark", themeMode: "gallery", galleryTheme: "vellomar.theme.dusk", gallerySlot: "evening", galleryDrivenTheme: "true" },
      props: { "--accent": "#ef8d5b", "--panel-overlay-bg-start-alpha": "1" } },
    { why: "a single theme's default slot is dark without surfaceTheme", mode: "light", scheme: "light",
      gallery: { themeId: "vellomar.theme.one", mode: "single", slot: "default", panel: full },
      want: { theme: "dark", themeMode: "gallery", galleryTheme: "vellomar.theme.one", gallerySlot: "default" } },
    { why: "an overlay alpha of 0 removes its property; opacity medium reads standard", mode: "dark", scheme: "dark", opacity: "medium",
      gallery: timeGallery("morning", { ...MORNING, panelOverlayBgStartAlpha: 0 }),
      want: { theme: "light", themeMode: "gallery", panelOpacity: "standard" },
      props: { "--panel-overlay-bg-start-alpha": null, "--panel-bg-start-alpha": "0.96" } },
    { why: "a hostile token is not written", mode: "dark", scheme: "dark",
      gallery: timeGallery("night", { ...EVENING, bgStrong: "url(https://example.invalid/x.png)", shadow: "0 0 1px var(--x)" }),
      want: { galleryTheme: "vellomar.theme.dusk" }, props: { "--bg-strong": null, "--shadow": null, "--accent": "#ef8d5b" } },
    { why: "a tint without surfaceTheme over the light mode keeps light and names the gallery layer", mode: "light", scheme: "dark",
      tint: TINT.id, want: { theme: "light", themeMode: "light", galleryTheme: TINT.id, panelTint: TINT.id, panelTintDrivenTheme: null },
      props: { "--accent": "#d0487a" } },
    { why: "a tint with surfaceTheme decides the surface over a gallery", mode: "light", scheme: "light", gallery: timeGallery("noon", MORNING),
      tint: "vellomar.panel.ink", want: { theme: "dark", themeMode: "panel", galleryTheme: "vellomar.theme.dusk", panelTint: "vellomar.panel.ink", panelTintDrivenTheme: "true" } },
  ];
  const { page, errors } = await openThemed();
  await settle(page);
  await page.evaluate((tints) => window.__vellomarPage.theme().registerPanelTints(tints),
    [TINT, { id: "vellomar.panel.ink", tokens: { accent: "#89a", text: "#eef", bgStrong: "rgba(10, 12, 20, 0.9)" }, surfaceTheme: "dark" }]);
  for (const row of rows) {
    await page.emulateMedia({ colorScheme: row.scheme });
    await hook(page, "VellomarApplyState", uiState("panel", {
      transitionID: undefined, themeMode: row.mode, panelOpacityMode: row.opacity ?? "standard",
      gallery: row.gallery ?? { installed: false, panel: {} }, panelTintId: row.tint ?? "vellomar.panel.default",
    }));
    await settle(page);
    const got = await attrs(page);
    for (const [k, v] of Object.entries(row.want)) assert.equal(got[k], v, `${row.why}: ${k}`);
    const props = await inline(page, Object.keys(row.props ?? {}));
    assert.deepEqual(props, row.props ?? {}, row.why);
  }
  assert.deepEqual(errors, []);
});

test("system mode follows a change of the colour scheme unless the gallery drives the surface", async () => {
  const { page } = await openThemed();
  await page.emulateMedia({ colorScheme: "dark" });
  await hook(page, "VellomarApplyState", uiState("panel", { transitionID: undefined, themeMode: "system" }));
  assert.equal((await attrs(page)).theme, "dark");
  await page.emulateMedia({ colorScheme: "light" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
  await hook(page, "VellomarApplyState", uiState("panel", { transitionID: undefined, themeMode: "system", gallery: timeGallery("night", EVENING) }));
  await page.emulateMedia({ colorScheme: "dark" });
  await page.emulateMedia({ colorScheme: "light" });
  await settle(page);
  assert.equal((await attrs(page)).theme, "dark", "the gallery keeps its night surface");
});

test("the settings view's theme control locks while the gallery drives the surface", async () => {
  const { page } = await openThemed();
  await page.evaluate(() => {
    // The settings view brings its own control; a stand-in view gets this one.
    if (document.getElementById("themeSetting")) return;
    document.getElementById("settingsView").insertAdjacentHTML("beforeend", `
      <div id="themeSetting"><div id="themeModeControl">
        <button data-theme-option="system"></button><button data-theme-option="light"></button><button data-theme-option="dark"></button>
      </div><p id="themeGalleryHint" hidden></p></div>`);
  });
  const control = () => page.evaluate(() => ({
    locked: document.getElementById("themeSetting").classList.contains("theme-setting--gallery-driven"),
    controlHidden: document.getElementById("themeModeControl").hidden,
    hint: document.getElementById("themeGalleryHint").hidden ? null : document.getElementById("themeGalleryHint").textContent,
    buttons: [...document.querySelectorAll("[data-theme-option]")].map((b) =>
      `${b.dataset.themeOption}:${b.disabled ? "off" : "on"}:${b.getAttribute("aria-pressed")}:${b.classList.contains("segmented-control__button--active")}`),
  }));
  await hook(page, "VellomarApplyState", uiState("panel", { transitionID: undefined, locale: "en-US", themeMode: "dark", gallery: timeGallery("noon", MORNING) }));
  assert.deepEqual(await control(), {
    locked: true, controlHidden: true,
    hint: "Time themes automatically adjust panel brightness across morning, noon, evening, and night.",
    buttons: ["system:off:false:false", "light:off:false:false", "dark:off:false:false"],
  });
  await hook(page, "VellomarApplyState", uiState("panel", { transitionID: undefined, themeMode: "light" }));
  assert.deepEqual(await control(), {
    locked: false, controlHidden: false, hint: null,
    buttons: ["system:on:false:false", "light:on:true:true", "dark:on:false:false"],
  });
});

test("token values through a gallery state against the real parser", async () => {
  const { page } = await openThemed();
  {
    for (const [kind, value, why] of tokenTable.hostile) {
      if (kind !== "color") continue;
      await hook(page, "VellomarApplyState", uiState("panel", {
        transitionID: undefined, gallery: timeGallery("night", { ...EVENING, border: value }),
      }));
      assert.equal((await inline(page, ["--border"]))["--border"], null, why);
    }
    for (const [kind, value] of tokenTable.good) {
      if (kind !== "color") continue;
      await hook(page, "VellomarApplyState", uiState("panel", {
        transitionID: undefined, gallery: timeGallery("night", { ...EVENING, border: value }),
      }));
      assert.equal((await inline(page, ["--border"]))["--border"], value.trim(), value);
    }
    const shadows = [...tokenTable.good, ...tokenTable.hostile].filter(([k]) => k === "shadow");
    for (const [, value, why] of shadows) {
      await hook(page, "VellomarApplyState", uiState("panel", {
        transitionID: undefined, gallery: timeGallery("night", { ...EVENING, shadow: value }),
      }));
      assert.equal((await inline(page, ["--shadow"]))["--shadow"], why ? null : value, why ?? value);
    }
  }
});

test("an orb style chosen in one page marks the other, which neither stores nor saves it; also by storage event alone", async () => {
  for (const channelClosed of [false, true]) {
    const { page: shell, context, close } = await suite.open({ locale: "en-US", results: { ...BASE, SetOrbStyle: { value: null } } });
    const other = await context.newPage();
    await other.addInitScript(installFakeBridge, { results: { ...BASE, SetOrbStyle: { value: null } } });
    if (channelClosed) await other.addInitScript(() => { window.BroadcastChannel = undefined; });
    const url = shell.url();
    await other.goto(url);
    await other.waitForFunction(() => !!window.__vellomarPage);
    const style = { id: "vellomar.orb.aurora", attrValue: "aurora" };
    for (const p of [shell, other]) await p.evaluate((s) => window.__vellomarPage.theme().registerOrbStyles([s]), style);
    await other.evaluate(() => {
      window.__writes = [];
      const original = Storage.prototype.setItem;
      Storage.prototype.setItem = function (k, v) {
        window.__writes.push(k);
        return original.call(this, k, v);
      };
    });
    await shell.evaluate(() => window.__vellomarPage.uiContext.applyOrbStyle("vellomar.orb.aurora"));
    await other.waitForFunction(() => document.getElementById("orbButton").dataset.orbStyle === "aurora", null, { timeout: 10_000 });
    assert.equal(await other.$eval("#panel", (p) => p.dataset.orbStyle), "aurora");
    assert.deepEqual(await other.evaluate(() => window.__writes), [], `no echo (channel closed: ${channelClosed})`);
    assert.equal((await calls(other, "SetOrbStyle")).length, 0);
    assert.equal((await calls(shell, "SetOrbStyle")).length, 1);
    assert.equal(await shell.evaluate(() => localStorage.getItem("vellomar.orbStyle.v1")), "vellomar.orb.aurora");
    await close();
  }
});

test("switching tints moves the gallery attribute with them; the default tint takes it away", async () => {
  const { page } = await openThemed({ results: { ...BASE, SetPanelTint: { value: null } } });
  await hook(page, "VellomarApplyState", uiState("panel", { transitionID: undefined, themeMode: "light" }));
  await page.evaluate((tint) => window.__vellomarPage.theme().registerPanelTints([tint, { ...tint, id: "vellomar.panel.sea" }]), TINT);
  const seen = [];
  for (const id of [TINT.id, "vellomar.panel.sea", "vellomar.panel.default"]) {
    await page.evaluate((t) => window.__vellomarPage.uiContext.applyPanelTint(t), id);
    seen.push(await attrs(page).then((a) => [a.panelTint, a.galleryTheme, a.theme]));
  }
  assert.deepEqual(seen, [[TINT.id, TINT.id, "light"], ["vellomar.panel.sea", "vellomar.panel.sea", "light"], [null, null, "light"]]);
  assert.equal(await page.evaluate(() => localStorage.getItem("vellomar.panelTint.v1")), "vellomar.panel.default");
  assert.deepEqual((await calls(page, "SetPanelTint")).map((c) => c.args[0]), [TINT.id, "vellomar.panel.sea", "vellomar.panel.default"]);
});

test("two states naming one missing tint cause one package reload; the tint applies after it", async () => {
  const { page } = await openThemed();
  await settle(page);
  await page.evaluate((tint) => {
    window.__reloads = 0;
    let release;
    window.__releaseReload = () => release();
    window.__vellomarPage.modules().storePackageLoader.refreshInstalledStorePackages = () => {
      window.__reloads += 1;
      return new Promise((resolve) => { release = () => { window.__vellomarPage.theme().registerPanelTints([tint]); resolve(); }; });
    };
  }, TINT);
  const state = uiState("panel", { transitionID: undefined, themeMode: "dark", panelTintId: TINT.id });
  await hook(page, "VellomarApplyState", state);
  await hook(page, "VellomarApplyState", { ...state, orbLeft: 3 });
  await settle(page);
  assert.equal(await page.evaluate(() => window.__reloads), 1);
  assert.equal((await attrs(page)).panelTint, null, "not applied before the reload");
  await page.evaluate(() => window.__releaseReload());
  await page.waitForFunction((id) => document.documentElement.dataset.panelTint === id, TINT.id);
  assert.equal((await inline(page, ["--accent"]))["--accent"], "#d0487a");
  assert.equal(await page.evaluate(() => window.__reloads), 1);
});

test("a layout change writes data-layout-mode on four elements and reloads the layout storage once", async () => {
  const { page } = await openItems(suite, { results: { LoadAppFolders: { value: [] }, LoadWorkspaceAppFolders: { value: [] } } });
  await page.evaluate(() => {
    window.__layoutReloads = 0;
    const items = window.__vellomarItems.items;
    const original = items.reloadLayoutStorageForMode;
    items.reloadLayoutStorageForMode = (...a) => { window.__layoutReloads += 1; return original(...a); };
  });
  const state = panelWithItems(undefined, { layoutMode: "Workspace" });
  await hook(page, "VellomarApplyState", state);
  await hook(page, "VellomarApplyState", { ...state, orbLeft: 2 });
  await settle(page);
  const modes = await page.evaluate(() => [document.documentElement, ...["panel", "panelView", "settingsView"].map((id) => document.getElementById(id))]
    .map((n) => n.dataset.layoutMode));
  assert.deepEqual(modes, ["workspace", "workspace", "workspace", "workspace"]);
  assert.equal(await page.evaluate(() => window.__layoutReloads), 1);
  await page.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.name === "LoadWorkspaceAppFolders"));
});

test("the panel's text backdrop is solid on every surface: nothing behind shows through under the text", async () => {
  const surfaces = [
    ["dark", { themeMode: "dark" }],
    ["light", { themeMode: "light" }],
    ["evening", { themeMode: "light", gallery: timeGallery("evening", EVENING) }],
    ["morning", { themeMode: "dark", gallery: timeGallery("morning", MORNING) }],
  ];
  const { page, close } = await openItems(suite);
  for (const [name, overrides] of surfaces) {
    await hook(page, "VellomarApplyState", panelWithItems(undefined, overrides));
    await settle(page);
    const colour = await page.evaluate(() => {
      const probe = document.createElement("div");
      probe.style.backgroundColor = "var(--panel-text-backdrop)";
      document.body.append(probe);
      const value = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return value;
    });
    const alpha = /\/\s*([\d.]+)\s*\)$/.exec(colour)?.[1] ?? /^rgba\([^,]+,[^,]+,[^,]+,\s*([\d.]+)\)$/.exec(colour)?.[1] ?? "1";
    assert.equal(Number(alpha), 1, `${name}: ${colour}`);
  }
  await close();
});

test("screenshots: dark base, light layer, a time theme at evening and morning, a tint over light", async () => {
  mkdirSync(screenshotDir, { recursive: true });
  const shots = [
    ["dark", { themeMode: "dark" }],
    ["light", { themeMode: "light" }],
    ["evening", { themeMode: "light", gallery: timeGallery("evening", EVENING) }],
    ["morning", { themeMode: "dark", gallery: timeGallery("morning", MORNING) }],
    ["tint-light", { themeMode: "light", panelTintId: TINT.id }],
  ];
  const { page } = await openItems(suite);
  await page.evaluate((tint) => window.__vellomarPage.theme().registerPanelTints([tint]), TINT);
  const textColour = {};
  for (const [name, overrides] of shots) {
    await hook(page, "VellomarApplyState", panelWithItems(undefined, overrides));
    await settle(page);
    const file = path.join(screenshotDir, `pages-theme-${name}.png`);
    await page.screenshot({ path: file });
    textColour[name] = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--text").trim());
  }
  assert.deepEqual(textColour, { dark: "#f4f8ff", light: "#102033", evening: "#fff5ed", morning: "#2a211d", "tint-light": "#2b1020" });
});
