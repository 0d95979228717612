import { test } from "node:test";
import assert from "node:assert/strict";
import {
  compareVersions, widgetDefinitionFields, orbAttrValue, orbStyleEntry, panelTintTokens, panelTintEntry,
  styleSheetPaths, TINT_TOKENS_MISSING, decodeCssEscapes, styleReferences, isOutsideReference, checkNoImport,
  widgetScopeSelector,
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

test("package style sheets: escapes read as the browser reads them, every loadable address found", () => {
  assert.equal(decodeCssEscapes("u\\72l(x) \\75 \\72 l \\@import \\0 \\110000"), "url(x) url @import \uFFFD\uFFFD");
  const PAGE = "vellomar://app/index.html";
  const rows = [
    // value, custom property, the addresses found, of which outside
    ['url("https://evil.example/x.png")', false, ["https://evil.example/x.png"], 1],
    ["u\\72l(http://evil.example/x)", true, ["http://evil.example/x"], 1],
    ["URL( '//evil.example/x' )", false, ["//evil.example/x"], 1],
    ['image-set("http://e.example/a.png" 1x, url("b.png") 2x)', false, ["b.png", "http://e.example/a.png"], 1],
    ['-webkit-image-set("\\68ttp://e.example/a.png" 1x)', false, ["http://e.example/a.png"], 1],
    ['src("https://e.example/f.woff")', false, ["https://e.example/f.woff"], 1],
    ['"https://e.example/later-in-an-image-set"', true, ["https://e.example/later-in-an-image-set"], 1],
    ['"a plain label"', false, [], 0],
    ['url("img/x.png") url(data:image/png;base64,AA) url(#glow)', false, ["img/x.png", "data:image/png;base64,AA", "#glow"], 0],
    ['url("vellomar://other/x")', false, ["vellomar://other/x"], 1],
    ['url("blob:vellomar://app/0b6c")', false, ["blob:vellomar://app/0b6c"], 1],
    ["linear-gradient(red, blue)", false, [], 0],
  ];
  for (const [value, custom, found, outside] of rows) {
    const refs = styleReferences(value, { custom });
    assert.deepEqual([...refs].sort(), [...found].sort(), value);
    assert.equal(refs.filter((ref) => isOutsideReference(ref, PAGE)).length, outside, value);
  }
  for (const css of ["@import 'x.css';", "@\\69mport url(a.css);", "a{} @IMPORT url(b.css);"]) {
    assert.throws(() => checkNoImport("styles.css", css), /may not use @import/, css);
  }
  checkNoImport("styles.css", ".important { color: red }");
  assert.equal(widgetScopeSelector('we"ird'), '[data-plugin-id="we\\"ird"]');
  assert.deepEqual(styleSheetPaths("orb", {}), ["styles.css"]);
  assert.deepEqual(styleSheetPaths("plugin", {}), []);
  assert.deepEqual(styleSheetPaths("plugin", { styles: ["a.css", " a.css", "b.css"] }), ["a.css", "b.css"]);
});
