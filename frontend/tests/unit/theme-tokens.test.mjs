// The theme's pure rules: normalisers, the surface rule and the check of
// token values from outside before they reach the style.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import {
  tokenValue, tokenWrites, gallerySurface, isGalleryDrivenTheme, isThemedGallery, hasCompleteTokens, MAX_TOKEN_LENGTH,
} from "../../src/theme/tokens.js";
import {
  normalizeThemeMode, normalizePanelOpacityMode, normalizeLayoutMode, normalizeUISize, normalizeIdleOpacity,
} from "../../src/shared/themed-select.js";

const table = JSON.parse(readFileSync(new URL("../fixtures/theme/token-values.json", import.meta.url), "utf8"));

test("normalisers of the shared module", () => {
  const rows = [
    [normalizeThemeMode, ["light", "dark", "system", "Light", "", undefined, "gallery"], ["light", "dark", "system", "system", "system", "system", "system"]],
    [normalizePanelOpacityMode, ["low", "standard", "high", "medium", null], ["low", "standard", "high", "standard", "standard"]],
    [normalizeLayoutMode, [" Workspace ", "workspace", "classic", "", 3], ["workspace", "workspace", "classic", "classic", "classic"]],
    [normalizeUISize, [49, 301, 99.5, Number.NaN, "120"], [50, 300, 100, 180, 180]],
    [normalizeIdleOpacity, [-3, 100.4, 55.5, "x"], [0, 100, 56, 14]],
  ];
  for (const [fn, inputs, expected] of rows) assert.deepEqual(inputs.map((v) => fn(v)), expected, fn.name);
});

test("the surface over mode, surfaceTheme and slot; themed and driven galleries", () => {
  const rows = [
    [{ surfaceTheme: "light", slot: "night" }, "light"],
    [{ surfaceTheme: " DARK ", slot: "noon" }, "dark"],
    [{ surfaceTheme: "sepia", slot: "morning" }, "light"],
    [{ slot: "noon" }, "light"],
    [{ slot: "evening" }, "dark"],
    [{ slot: "night" }, "dark"],
    [{ slot: "default" }, "dark"],
    [{ slot: "default", surfaceTheme: "light" }, "light"],
    [{}, "dark"],
  ];
  for (const [gallery, surface] of rows) assert.equal(gallerySurface(gallery), surface, JSON.stringify(gallery));

  const tokens = { accent: "#fff", text: "#000", bgStrong: "#111" };
  assert.equal(hasCompleteTokens({ accent: "#fff", text: " ", bgStrong: "#111" }), false);
  const driven = [
    [{ themeId: "vellomar.theme.default", mode: "time", panel: tokens }, false, false],
    [{ themeId: "  ", mode: "time" }, false, false],
    [{ themeId: "vellomar.theme.sky", mode: " Time " }, true, true],
    [{ themeId: "vellomar.theme.sky", mode: "single", panel: {} }, true, false],
    [{ themeId: "vellomar.theme.sky", mode: "single", panel: tokens }, true, true],
  ];
  for (const [gallery, themed, isDriven] of driven) {
    assert.equal(isThemedGallery(gallery), themed, JSON.stringify(gallery));
    assert.equal(isGalleryDrivenTheme(gallery), isDriven, JSON.stringify(gallery));
  }
});

test("token values: good ones are written, hostile ones remove the property even where the parser says yes", () => {
  const yes = () => true;
  for (const [kind, value] of table.good) {
    assert.equal(tokenValue(kind, value, yes), typeof value === "number" ? String(value) : value.trim(), `${kind} ${value}`);
  }
  // Only the parser can refuse these three: an address, an image and a second declaration.
  const parserOnly = new Set(["a remote address", "an image", "a second declaration"]);
  for (const [kind, value, why] of table.hostile) {
    if (parserOnly.has(why)) continue;
    assert.equal(tokenValue(kind, value, yes), null, why);
  }
  assert.equal(tokenValue("color", `#${"f".repeat(MAX_TOKEN_LENGTH)}`, yes), null);
  // The parser's answer decides the rest; a throwing parser refuses.
  assert.equal(tokenValue("color", "url(x)", () => false), null);
  assert.equal(tokenValue("color", "#fff", () => { throw new Error("no"); }), null);
});

test("tokenWrites covers every mapped property; absent values and overlay zeros remove", () => {
  const writes = Object.fromEntries(tokenWrites({ accent: "#2778d8", panelOverlayBgStartAlpha: 0, panelOverlayBgEndAlpha: 0.98,
    panelBgStartAlpha: 0.9 }, () => true));
  assert.equal(Object.keys(writes).length, 19);
  assert.equal(writes["--accent"], "#2778d8");
  assert.equal(writes["--text"], null);
  assert.equal(writes["--panel-overlay-bg-start-alpha"], null);
  assert.equal(writes["--panel-overlay-bg-end-alpha"], "0.98");
  assert.equal(writes["--panel-bg-start-alpha"], "0.9");
});
