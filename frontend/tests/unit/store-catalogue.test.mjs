// The store's catalogue without a document: mapping, filter, built-ins, search.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  mapStoreItem, catalogueForTab, formatPackageSize, resolvePreviewUrl, matchesSearch, builtInItems,
} from "../../src/store/catalogue.js";

const base = "https://api.example.test";
const official = { "vellomar.plugin.weather": { title: "Weather (translated)", includedByDefault: true } };

test("mapping web-service items", () => {
  const rows = [
    [{ id: "t1", type: "gallery.theme", title: " 沙丘 ", description: '{"titleEn":"Dunes"}', summary: "s", author: "Ann" },
      "en-US", { tab: "gallery", kind: "Gallery theme", title: "Dunes", titleZh: "沙丘", titleEn: "Dunes", description: "", meta: "Ann" }],
    [{ id: "t2", type: "odd", description: '{"titleZh":"夜","titleEn":"Night"}' },
      "zh-CN", { tab: "gallery", title: "夜", titleZh: "夜", titleEn: "Night" }],
    [{ id: "p1", type: "plugin", title: "Clock", summary: "A clock", description: "long", latest: { sizeBytes: 1572864 } },
      "en-US", { tab: "plugins", kind: "Plugin", title: "Clock", titleEn: "Clock", description: "A clock", meta: "Vellomar · 1.5 MB" }],
    [{ id: "o1", type: "orb.style", description: "only this", latest: { sizeBytes: 300 } },
      "zh-CN", { tab: "orb", kind: "Orb style", title: "o1", description: "only this", meta: "Vellomar · 1 KB" }],
    [{ id: "vellomar.plugin.weather", type: "plugin", title: "天气" },
      "zh-CN", { title: "Weather (translated)", includedByDefault: true }],
    [{ id: "x", type: "panel.tint", description: "[1,2]", downloadCount: 12.9, tags: [" warm ", "", 3] },
      "zh-CN", { tab: "panel", description: "[1,2]", downloadCount: 12, tags: ["warm"] }],
  ];
  for (const [item, locale, want] of rows) {
    const card = mapStoreItem(item, { locale, baseUrl: base, officialPlugins: official });
    for (const [key, value] of Object.entries(want)) assert.deepEqual(card[key], value, `${item.id}.${key}`);
    assert.equal(card.backend, item);
    assert.equal(card.action, "install");
  }
  assert.equal(mapStoreItem({ id: "  ", title: "no id" }), null);
  assert.equal(mapStoreItem({ id: "n", downloadCount: -1 }).downloadCount, undefined);
  assert.equal(mapStoreItem({ id: "n", downloadCount: "7" }).downloadCount, undefined);
});

test("package sizes and preview addresses", () => {
  assert.equal(formatPackageSize(1048576), "1.0 MB");
  assert.equal(formatPackageSize(1048575), "1024 KB");
  assert.equal(formatPackageSize(300), "1 KB");
  assert.equal(formatPackageSize(0), "0 KB");
  const rows = [
    ["https://cdn.example.test/a.png", "https://cdn.example.test/a.png"],
    ["HTTP://cdn.example.test/b.png", "http://cdn.example.test/b.png"],
    ["/media/c.png", `${base}/media/c.png`],
    ["media/d.png", `${base}/media/d.png`],
    ["javascript:alert(1)", `${base}/javascript:alert(1)`],
    ["", ""],
  ];
  for (const [given, want] of rows) assert.equal(resolvePreviewUrl(given, `${base}/`), want, given);
  assert.equal(resolvePreviewUrl("data:image/png;base64,AAAA", "not a base"), "");
  const card = mapStoreItem({ id: "i", iconUrl: "/i.png" }, { baseUrl: base });
  assert.equal(card.previewUrl, `${base}/i.png`);
});

test("the catalogue filter and the built-ins of each tab", () => {
  const items = [
    { id: "p-no-asset", type: "plugin", title: "Hidden" },
    { id: "p-asset", type: "plugin", title: "Shown", latest: { assetUrl: "https://cdn.example.test/p.zip" } },
    { id: "p-included", type: "plugin", title: "Included", includedByDefault: true },
    { id: "vellomar.plugin.weather", type: "plugin", title: "Weather" },
  ];
  const ids = (cards) => cards.map((c) => c.id);
  assert.deepEqual(ids(catalogueForTab(items, "plugins", { officialPlugins: official })),
    ["p-asset", "p-included", "vellomar.plugin.weather", "vellomar.plugin.notes"]);
  // Offline: only the built-ins.
  assert.deepEqual(ids(catalogueForTab([], "gallery")), ["vellomar.theme.default"]);
  assert.deepEqual(ids(catalogueForTab(undefined, "plugins")), ["vellomar.plugin.notes", "vellomar.plugin.weather"]);
  assert.deepEqual(ids(catalogueForTab([], "downloaded")), ids(builtInItems()));
  const [theme] = catalogueForTab([], "gallery", { locale: "en-US" });
  assert.equal(theme.title, "Vellomar Default");
  assert.equal(theme.previewUrl, "assets/vellomar-app-icon.png");
});

test("the default theme and tint keep their own values", () => {
  const items = [
    { id: "vellomar.theme.default", type: "plugin", title: "", description: "words", author: "内置" },
    { id: "vellomar.panel.default", type: "gallery.theme", title: "Own", author: "Someone", previewUrl: "/p.png" },
  ];
  const theme = catalogueForTab(items, "gallery", { locale: "zh-CN", baseUrl: base }).find((c) => c.id === "vellomar.theme.default");
  assert.deepEqual([theme.tab, theme.kind, theme.title, theme.description, theme.meta, theme.previewUrl],
    ["gallery", "Gallery theme", "Vellomar 默认", "", "Vellomar", "assets/vellomar-app-icon.png"]);
  const tint = catalogueForTab(items, "panel", { locale: "en-US", baseUrl: base }).find((c) => c.id === "vellomar.panel.default");
  assert.deepEqual([tint.tab, tint.kind, tint.title, tint.meta, tint.previewUrl, tint.includedByDefault],
    ["panel", "Panel tint", "Own", "Vellomar", `${base}/p.png`, true]);
});

test("the built-in items describe themselves in the page's language", () => {
  const CJK = /[\u3000-\u9fff]/;
  for (const locale of ["zh-CN", "en-US"]) {
    const described = catalogueForTab([], "downloaded", { locale }).filter((c) => c.id !== "vellomar.theme.default");
    assert.equal(described.length, 4);
    for (const card of described) {
      assert.notEqual(card.description, "", `${locale} ${card.id}`);
      assert.equal(CJK.test(card.description), locale === "zh-CN", `${locale} ${card.id}: ${card.description}`);
    }
  }
  const [orb] = catalogueForTab([], "orb", { locale: "en-US" });
  assert.equal(orb.description, "Vellomar default orb style.");
  // A description the service gives for the default tint is its own, in every language.
  const tint = catalogueForTab([{ id: "vellomar.panel.default", type: "panel.tint", summary: "Service words", includedByDefault: true }], "panel",
    { locale: "en-US" })[0];
  assert.equal(tint.description, "Service words");
});

test("search over titles, kinds, description and tags", () => {
  const card = { title: "Dunes", titleZh: "沙丘", titleEn: "Dunes", kind: "Gallery theme", description: "Warm sand", tags: ["Time"] };
  for (const q of ["", " dun ", "沙", "GALLERY", "画廊", "sand", "time"]) assert.ok(matchesSearch(card, q, "画廊主题"), q);
  assert.ok(!matchesSearch(card, "plugin", "画廊主题"));
});
