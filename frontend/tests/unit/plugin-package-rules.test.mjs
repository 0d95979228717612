import { test } from "node:test";
import assert from "node:assert/strict";
import {
  compareVersions, widgetDefinitionFields, orbAttrValue, orbStyleEntry, panelTintTokens, panelTintEntry,
  packageStyleText, styleSheetPaths, TINT_TOKENS_MISSING,
} from "../../src/plugins/package-rules.js";

test("compareVersions orders numeric parts, pre-releases and build metadata", () => {
  const rows = [
    ["1.10.0", "1.9.9", 1],
    ["1.9.9", "1.10.0", -1],
    ["1.2.0-beta", "1.2.0", -1],
    ["1.2.0", "1.2.0-beta", 1],
    ["1.2", "1.2.0", 0],
    ["1.2.0+build-5", "1.2.0", 0],
    ["1.2.0-rc.1+build-5", "1.2.0", -1],
    ["1.2.0+build-5", "1.2.0-beta", 1],
    ["", "0", 0],
    ["garbage", "0.0.1", -1],
    ["2.x.1", "2.1", 0],
    ["1.2.0-alpha", "1.2.0-beta", 0],
  ];
  for (const [a, b, want] of rows) assert.equal(compareVersions(a, b), want, `${a} vs ${b}`);
});

test("widget definitions take the manifest first and fall back in order", () => {
  const rows = [
    {
      name: "no sizes offers 2x2 and 2x4, starting at 2x2",
      install: { id: "pkg.news", manifest: { id: "vellomar.plugin.news", title: "News" } },
      descriptor: {},
      want: {
        id: "vellomar.plugin.news", widgetType: "vellomar.plugin.news", titleKey: "News", eyebrowKey: "News",
        supportedSizes: ["2x2", "2x4"], defaultSize: "2x2", className: "",
      },
    },
    {
      name: "a default size outside the list gives the first size",
      install: { id: "a", manifest: { supportedSizes: [" 2x2", "2x4", "2x2", ""], defaultSize: "4x4" } },
      descriptor: { widgetType: "agenda", className: "agenda-plugin", titleKey: "sidebar.agenda" },
      want: {
        id: "a", widgetType: "agenda", titleKey: "sidebar.agenda", eyebrowKey: "a",
        supportedSizes: ["2x2", "2x4"], defaultSize: "2x2", className: "agenda-plugin",
      },
    },
    {
      name: "manifest wins over the module; eyebrow from the manifest",
      install: {
        id: "b",
        manifest: { id: "b", widgetType: "clock", titleEn: "Clock", eyebrow: "Time", className: "m",
          supportedSizes: ["1x1", "2x1"], defaultSize: "2x1" },
      },
      descriptor: { widgetType: "other", className: "d", eyebrowKey: "" },
      want: {
        id: "b", widgetType: "clock", titleKey: "Clock", eyebrowKey: "Time", supportedSizes: ["1x1", "2x1"],
        defaultSize: "2x1", className: "m",
      },
    },
  ];
  for (const row of rows) {
    const got = widgetDefinitionFields(row.install, row.descriptor);
    assert.deepEqual(got, { ...row.want, includedByDefault: false, source: "downloaded" }, row.name);
  }
});

test("orb attribute values come from the manifest or the id", () => {
  const rows = [
    [{ id: "vellomar.orb.Neon Glow" }, "", "neon-glow"],
    [{}, "vellomar.orb.--Ice__Blue!!", "ice__blue"],
    [{ attrValue: " Custom " }, "vellomar.orb.x", "Custom"],
    [{ id: "plain  id.v2" }, "", "plain-id-v2"],
  ];
  for (const [manifest, id, want] of rows) assert.equal(orbAttrValue(manifest, id), want, JSON.stringify(manifest));
  assert.deepEqual(orbStyleEntry({ id: "vellomar.orb.Neon Glow", manifest: { titleEn: "Neon", title: "N" } }), {
    id: "vellomar.orb.Neon Glow", attrValue: "neon-glow", titleZh: "N", titleEn: "Neon", description: "",
    includedByDefault: false, source: "downloaded",
  });
});

test("panel tint tokens keep trimmed colours and alphas above 0, and need the three colours", () => {
  const tokens = panelTintTokens({
    accent: " #123456 ", text: "#fff", bgStrong: "#000", muted: "   ", shadow: 5,
    panelBgStartAlpha: 0, panelBgEndAlpha: 0.4, panelBgTintAlpha: "0.3", panelOverlayBgEndAlpha: -1, unknown: "x",
  });
  assert.deepEqual(tokens, { accent: "#123456", text: "#fff", bgStrong: "#000", panelBgEndAlpha: 0.4 });
  for (const missing of ["accent", "text", "bgStrong"]) {
    const raw = { accent: "#1", text: "#2", bgStrong: "#3", [missing]: " " };
    assert.throws(() => panelTintTokens(raw), { message: TINT_TOKENS_MISSING }, missing);
  }
  assert.throws(() => panelTintTokens(null), { message: TINT_TOKENS_MISSING });
  const entry = panelTintEntry({ id: "t", manifest: { tokens: raw3(), surfaceTheme: "DARK", description: " d " } });
  assert.equal(entry.surfaceTheme, "dark");
  assert.equal(entry.description, "d");
  assert.equal(panelTintEntry({ id: "t", manifest: { tokens: raw3(), surfaceTheme: "dim" } }).surfaceTheme, "");
});

function raw3() {
  return { accent: "#1", text: "#2", bgStrong: "#3" };
}

test("package style sheets: outside references refused, widget sheets scoped to their cards", () => {
  const refused = [
    "@import 'x.css';",
    "a { background: url(https://evil.example/x.png) }",
    "a { background: url( '//evil.example/x.png') }",
    "a { background: URL(\"http://x\") }",
  ];
  for (const css of refused) assert.throws(() => packageStyleText("orb", "o", "styles.css", css), /@import/, css);
  const local = "a { background: url(img/x.png) } b { background: url(data:image/png;base64,AA) }";
  assert.equal(packageStyleText("orb", "o", "styles.css", local), local);
  assert.equal(packageStyleText("plugin", 'we"ird', "w.css", ".x{}"), '@scope ([data-plugin-id="we\\"ird"]) {\n.x{}\n}');
  assert.deepEqual(styleSheetPaths("orb", {}), ["styles.css"]);
  assert.deepEqual(styleSheetPaths("plugin", {}), []);
  assert.deepEqual(styleSheetPaths("plugin", { styles: ["a.css", " a.css", "b.css"] }), ["a.css", "b.css"]);
});
