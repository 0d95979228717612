// Store card labels over fixture states.
import { test } from "node:test";
import assert from "node:assert/strict";
import { cardState, mainButton, offersDelete, clampPercent } from "../../src/store/card-state.js";
import en from "../../src/i18n/catalog-en-US.js";

const t = (key) => en[key] ?? key;
const ready = new Set(["plugin:p-ready", "orb:o-ready"]);
const ctx = {
  library: ["vellomar.theme.dunes", "vellomar.theme.gone", "o-ready", "o-broken", "p-ready", "p-broken", "vellomar.plugin.news"],
  currentThemeId: "vellomar.theme.dunes",
  galleryInstalls: [{ themeId: "vellomar.theme.dunes", ready: true }, { themeId: "vellomar.theme.gone", ready: false },
    { themeId: "vellomar.theme.other", ready: true }],
  activeOrbStyle: "o-ready",
  activePanelTint: "vellomar.panel.default",
  isPackageReady: (kind, id) => ready.has(`${kind}:${id}`),
  officialPluginIds: ["vellomar.plugin.news"],
};

test("card labels over fixture states", () => {
  const rows = [
    [{ id: "vellomar.theme.dunes", tab: "gallery" }, ctx, "Active", true],
    [{ id: "vellomar.theme.default", tab: "gallery" }, ctx, "Switch", false],
    [{ id: "vellomar.theme.default", tab: "gallery" }, { ...ctx, currentThemeId: "" }, "Active", true],
    [{ id: "vellomar.theme.gone", tab: "gallery" }, ctx, "Redownload", false],
    [{ id: "vellomar.theme.other", tab: "gallery" }, { ...ctx, library: [...ctx.library, "vellomar.theme.other"] }, "Switch", false],
    [{ id: "vellomar.theme.new", tab: "gallery" }, ctx, "Download", false],
    [{ id: "vellomar.theme.dunes", tab: "gallery" }, { ...ctx, currentThemeInstalled: false, galleryInstalls: [] }, "Redownload", false],
    [{ id: "o-ready", tab: "orb" }, ctx, "Active", true],
    [{ id: "o-broken", tab: "orb" }, ctx, "Redownload", false],
    [{ id: "o-ready", tab: "orb" }, { ...ctx, activeOrbStyle: "" }, "Apply", false],
    [{ id: "vellomar.panel.default", tab: "panel", includedByDefault: true }, ctx, "Active", true],
    [{ id: "t-new", tab: "panel" }, ctx, "Download", false],
    [{ id: "p-ready", tab: "plugins" }, ctx, "Installed", true],
    [{ id: "p-broken", tab: "plugins" }, ctx, "Redownload", false],
    [{ id: "vellomar.plugin.weather", tab: "plugins", includedByDefault: true }, { ...ctx, library: [] }, "Download", false],
    [{ id: "vellomar.plugin.weather", tab: "plugins", includedByDefault: true }, { ...ctx, library: ["vellomar.plugin.weather"] }, "Installed", true],
    [{ id: "vellomar.plugin.news", tab: "plugins" }, ctx, "Installed", true],
  ];
  for (const [card, c, label, disabled] of rows) {
    const got = mainButton(card, cardState(card, c), null, t);
    assert.deepEqual([got.label, got.disabled], [label, disabled], `${card.tab} ${card.id}`);
  }
});

test("a download display replaces the label and disables the button", () => {
  const card = { id: "o-new", tab: "orb" };
  const state = cardState(card, ctx);
  assert.deepEqual(mainButton(card, state, { itemId: "o-new", percent: 42, label: "" }, t),
    { label: `${en["store.downloading"]} 42%`, disabled: true, active: false });
  assert.equal(mainButton(card, state, { itemId: "other", percent: 42, label: "x" }, t).label, "Download");
  assert.deepEqual([-5, 0, 49.6, 100, 250, "x"].map(clampPercent), [0, 0, 50, 100, 100, 0]);
});

test("which cards offer a delete", () => {
  const rows = [
    [{ id: "vellomar.theme.default", tab: "gallery" }, false],
    [{ id: "vellomar.theme.dunes", tab: "gallery" }, true],
    [{ id: "vellomar.plugin.notes", tab: "plugins", includedByDefault: true }, false],
    [{ id: "vellomar.panel.default", tab: "panel" }, false],
    [{ id: "o-ready", tab: "orb" }, true],
  ];
  for (const [card, want] of rows) {
    assert.equal(offersDelete(card, "downloaded"), want, card.id);
    assert.equal(offersDelete(card, card.tab), false, card.id);
  }
});
