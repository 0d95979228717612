// The settings window's catalogue against the panel page's.
import { test } from "node:test";
import assert from "node:assert/strict";
import { SETTINGS_CATALOGS, SETTINGS_PAGE_KEYS, OWN_TEXT_KEYS } from "../../src/settings/catalog.js";
import { paramNames } from "../../src/i18n/i18n.js";
import zhPanel from "../../src/i18n/catalog-zh-CN.js";
import enPanel from "../../src/i18n/catalog-en-US.js";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../src/settings");

test("both languages hold the same keys with the same parameters, all known to the panel catalogue", () => {
  const zh = SETTINGS_CATALOGS["zh-CN"];
  const en = SETTINGS_CATALOGS["en-US"];
  assert.equal(new Set(SETTINGS_PAGE_KEYS).size, SETTINGS_PAGE_KEYS.length);
  assert.deepEqual(Object.keys(zh).sort(), [...SETTINGS_PAGE_KEYS].sort());
  assert.deepEqual(Object.keys(en).sort(), [...SETTINGS_PAGE_KEYS].sort());
  for (const key of SETTINGS_PAGE_KEYS) {
    assert.ok(Object.hasOwn(zhPanel, key) && Object.hasOwn(enPanel, key), `${key} is not in the panel catalogue`);
    assert.ok(typeof zh[key] === "string" && zh[key] !== "" && typeof en[key] === "string" && en[key] !== "", key);
    assert.deepEqual(paramNames(zh[key]).sort(), paramNames(en[key]).sort(), key);
    assert.deepEqual(paramNames(en[key]).sort(), paramNames(enPanel[key]).sort(), key);
  }
  assert.equal(SETTINGS_PAGE_KEYS.length, 138);
  assert.equal(zh["settings.sidebarEyebrow"], "VELLOMAR SETTINGS");
  assert.equal(en["settings.sidebarEyebrow"], "VELLOMAR SETTINGS");
});

test("the page's own texts differ from the panel page's, and no text speaks of Windows", () => {
  assert.equal(OWN_TEXT_KEYS.length, 28);
  for (const key of OWN_TEXT_KEYS) assert.notEqual(SETTINGS_CATALOGS["en-US"][key], enPanel[key], key);
  assert.equal(SETTINGS_CATALOGS["en-US"]["settings.hotkeyRecording"], "Recording...");
  assert.equal(SETTINGS_CATALOGS["zh-CN"]["settings.hotkeyRecording"], "正在录制...");
  for (const locale of ["en-US", "zh-CN"]) {
    for (const [key, value] of Object.entries(SETTINGS_CATALOGS[locale])) assert.doesNotMatch(value, /Windows/, key);
  }
});

test("every key the settings sources name is in the page's catalogue", () => {
  const named = new Set();
  for (const file of readdirSync(sourceDir).filter((f) => f.endsWith(".js") && f !== "catalog.js")) {
    const source = readFileSync(path.join(sourceDir, file), "utf8");
    for (const m of source.matchAll(/"((?:settings|common|dialog)\.[A-Za-z.]+)"/g)) named.add(m[1]);
  }
  const missing = [...named].filter((key) => !SETTINGS_PAGE_KEYS.includes(key));
  assert.deepEqual(missing, []);
});
