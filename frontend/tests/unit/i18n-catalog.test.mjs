// The two catalogues hold the same keys with the same parameters.
import { test } from "node:test";
import assert from "node:assert/strict";
import zhCN from "../../src/i18n/catalog-zh-CN.js";
import enUS from "../../src/i18n/catalog-en-US.js";
import { paramNames } from "../../src/i18n/i18n.js";

const FAMILY_SIZES = {
  common: 9, orb: 4, notification: 3, sidebar: 46, launcher: 2, dock: 5, account: 57, api: 1,
  store: 46, plugins: 22, agenda: 55, weather: 29, panel: 4, create: 12, dialog: 44, tab: 7,
  source: 5, search: 6, files: 2, sort: 31, fileGroup: 9, collection: 26, modal: 1, folder: 7,
  category: 12, settings: 194, status: 9,
};
const KNOWN_PARAMS = new Set(("count name version time email title percent folders apps seconds status week " +
  "exts max label detail summary skipped moved groups created width height value total received latest " +
  "current size date message path").split(" "));

test("both locales hold the same 648 keys in 27 families", () => {
  assert.deepEqual(Object.keys(enUS).sort(), Object.keys(zhCN).sort());
  assert.equal(Object.keys(zhCN).length, 648);
  const sizes = {};
  for (const key of Object.keys(zhCN)) {
    assert.match(key, /^[a-z][a-zA-Z0-9]*(\.[a-z][a-zA-Z0-9]*)+$/, `key grammar: ${key}`);
    const family = key.split(".")[0];
    sizes[family] = (sizes[family] ?? 0) + 1;
  }
  assert.deepEqual(sizes, FAMILY_SIZES);
});

test("every key has the same known parameters in both locales", () => {
  for (const key of Object.keys(zhCN)) {
    const zh = paramNames(zhCN[key]).sort();
    const en = paramNames(enUS[key]).sort();
    assert.deepEqual(en, zh, `parameters of ${key}`);
    for (const name of zh) assert.ok(KNOWN_PARAMS.has(name), `unknown parameter {${name}} in ${key}`);
  }
});

test("texts are non-empty strings and only search.hint carries markup", () => {
  for (const [locale, catalog] of [["zh-CN", zhCN], ["en-US", enUS]]) {
    for (const [key, text] of Object.entries(catalog)) {
      assert.equal(typeof text, "string", `${locale} ${key}`);
      assert.notEqual(text.trim(), "", `${locale} ${key} is blank`);
      assert.equal(/<\/?[a-z]/i.test(text), key === "search.hint", `${locale} ${key} markup`);
    }
  }
});

// The texts fixed for their keys (key, zh-CN, en-US): later work must not
// drift from them.
const QUOTED = [
  ["common.confirm", "确定", "OK"],
  ["common.cancel", "取消", "Cancel"],
  ["common.ok", "知道了", "Got it"],
  ["common.delete", "删除", "Delete"],
  ["common.rename", "重命名", "Rename"],
  ["common.revealInExplorer", "在资源管理器中打开", "Reveal in File Explorer"],
  ["common.runAsAdministrator", "以管理员身份运行", "Run as administrator"],
  ["common.save", "保存", "Save"],
  ["common.close", "关闭", "Close"],
  ["sidebar.appAndFolderCount", "{apps} 个应用 · {folders} 个文件夹", "{apps} apps · {folders} folders"],
  ["api.error.httpStatus", "请求失败（{status}），请稍后重试。", "Request failed ({status}). Please try again."],
  ["dialog.organize.doneBody", "已整理 {moved} 个应用到 {groups} 个分类文件夹（新建 {created} 个）{skipped}。",
    "Moved {moved} apps into {groups} category folders (created {created}){skipped}."],
  ["search.hint", "按 <kbd>Esc</kbd> 关闭", "Press <kbd>Esc</kbd> to close"],
  ["orb.aria", "悬停展开，拖动移动", "Hover to expand, drag to move"],
  ["orb.loadingHint", "面板准备中", "Panel preparing"],
  ["orb.loadingSlowHint", "仍在启动", "Still starting"],
  ["sort.group.count", "{count} 项", "{count} items"],
  ["modal.close", "关闭", "Close"],
];

test("fixed texts read as they were written, in both locales", () => {
  const keys = QUOTED.map(([key]) => key);
  assert.equal(new Set(keys).size, keys.length, "each key once");
  for (const [key, zh, en] of QUOTED) {
    assert.ok(key in zhCN, `${key} is a catalogue key`);
    assert.equal(zhCN[key], zh, `zh-CN ${key}`);
    assert.equal(enUS[key], en, `en-US ${key}`);
  }
});

test("the update notification's title takes no parameters", () => {
  // The card translates titleKey without parameters.
  assert.deepEqual(paramNames(zhCN["notification.updateFound"]), []);
});
