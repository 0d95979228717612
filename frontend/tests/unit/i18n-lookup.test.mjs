// Lookup, parameters and locale names, without a document.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createI18n, normalizeLocale, parseAttrPairs } from "../../src/i18n/i18n.js";

function translator(extra = {}) {
  const catalogs = {
    "zh-CN": { "only.zh": "仅中文", "both.key": "中文", "empty.en": "中文", "null.en": "中文", ...extra.zh },
    "en-US": { "both.key": "English", "empty.en": "", "null.en": null, ...extra.en },
  };
  return createI18n({ catalogs, doc: null });
}

test("lookup falls back to zh-CN, then to the key; an empty text is a text", () => {
  const i18n = translator();
  i18n.setLocale("en-US");
  const cases = [
    ["both.key", "English"],
    ["only.zh", "仅中文"],
    ["null.en", "中文"],
    ["empty.en", ""],
    ["missing.key", "missing.key"],
    // Names of the object prototype are no texts.
    ["constructor", "constructor"],
    ["toString", "toString"],
    ["__proto__", "__proto__"],
  ];
  for (const [key, want] of cases) assert.equal(i18n.t(key), want, key);
});

test("parameters fill their placeholders as plain text", () => {
  const i18n = createI18n({ doc: null });
  i18n.setLocale("en-US");
  const cases = [
    ["sort.group.count", { count: 3 }, "3 items"],
    ["sort.group.count", undefined, "{count} items"],
    ["sort.group.count", {}, "{count} items"],
    ["sort.group.count", { count: 0 }, "0 items"],
    ["sort.group.count", { count: 1, other: "x" }, "1 items"],
    ["sidebar.appAndFolderCount", { apps: 4 }, "4 apps · {folders} folders"],
    // Replacement patterns of String.prototype.replace stay literal.
    ["dialog.deleteItem.body", { label: "Price $&.txt" },
      "Delete \"Price $&.txt\"?\nIt moves to the Trash, where you can restore it if needed."],
    ["dialog.deleteItem.body", { label: "$$ $` $'" },
      "Delete \"$$ $` $'\"?\nIt moves to the Trash, where you can restore it if needed."],
    // A value is never substituted again.
    ["dialog.organize.skippedSuffix", { count: "{count}" }, ", leaving {count} unrecognized apps independent"],
    ["sidebar.appAndFolderCount", { apps: "{folders}", folders: 2 }, "{folders} apps · 2 folders"],
  ];
  for (const [key, params, want] of cases) assert.equal(i18n.t(key, params), want, `${key} ${JSON.stringify(params)}`);
});

test("a repeated placeholder is filled everywhere", () => {
  const i18n = translator({ zh: { "rep.key": "{name} / {name}" } });
  assert.equal(i18n.t("rep.key", { name: "a" }), "a / a");
});

test("locale names normalise to zh-CN or en-US", () => {
  const cases = [
    ["zh_cn", "zh-CN"], ["ZH-TW", "zh-CN"], ["zh", "zh-CN"], [" zh-Hans ", "zh-CN"], ["zh-CN", "zh-CN"],
    ["", "en-US"], ["en-GB", "en-US"], ["fr", "en-US"], [undefined, "en-US"], [null, "en-US"], ["  ", "en-US"],
  ];
  for (const [input, want] of cases) assert.equal(normalizeLocale(input), want, JSON.stringify(input));
});

test("listeners run in order on a real change, never for the same locale or reapply false", () => {
  const i18n = createI18n({ doc: null });
  const calls = [];
  i18n.onLocaleChange((l) => calls.push(["a", l]));
  const removeB = i18n.onLocaleChange((l) => calls.push(["b", l]));
  assert.equal(i18n.getActiveLocale(), "zh-CN");

  i18n.setLocale("zh_CN");
  assert.deepEqual(calls, []);
  i18n.setLocale("en-GB");
  assert.deepEqual(calls, [["a", "en-US"], ["b", "en-US"]]);
  assert.equal(i18n.getActiveLocale(), "en-US");
  i18n.setLocale("zh", { reapply: false });
  assert.equal(i18n.getActiveLocale(), "zh-CN");
  assert.equal(calls.length, 2);
  removeB();
  i18n.setLocale("en-US");
  assert.deepEqual(calls.slice(2), [["a", "en-US"]]);
});

test("a failing listener does not stop the others", () => {
  const logged = [];
  const i18n = createI18n({ doc: null, logger: { error: (...a) => logged.push(a) } });
  const seen = [];
  i18n.onLocaleChange(() => { throw new Error("boom"); });
  i18n.onLocaleChange((l) => seen.push(l));
  i18n.setLocale("en-US");
  assert.deepEqual(seen, ["en-US"]);
  assert.equal(logged.length, 1);
});

test("onLocaleChange ignores a non-function and returns a no-op", () => {
  const i18n = createI18n({ doc: null });
  for (const value of [null, undefined, "x", 3, {}]) {
    const remove = i18n.onLocaleChange(value);
    assert.equal(typeof remove, "function");
    assert.doesNotThrow(remove);
  }
  assert.doesNotThrow(() => i18n.setLocale("en-US"));
});

test("data-i18n-attr pairs", () => {
  const cases = [
    ["aria-label:modal.close;title:modal.close", [["aria-label", "modal.close"], ["title", "modal.close"]]],
    ["aria-label:modal.close; ;title;:x", [["aria-label", "modal.close"]]],
    [" title : a:b ", [["title", "a:b"]]],
    ["title:  ;  :key;", []],
    ["", []],
    [undefined, []],
  ];
  for (const [value, want] of cases) assert.deepEqual(parseAttrPairs(value), want, JSON.stringify(value));
});
