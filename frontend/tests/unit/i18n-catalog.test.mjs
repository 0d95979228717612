// The two catalogues hold the same keys with the same parameters.
import { test } from "node:test";
import assert from "node:assert/strict";
import zhCN from "../../src/i18n/catalog-zh-CN.js";
import enUS from "../../src/i18n/catalog-en-US.js";
import { paramNames } from "../../src/i18n/i18n.js";

const FAMILY_SIZES = {
  common: 9, orb: 4, notification: 3, sidebar: 46, launcher: 2, dock: 5, account: 57, api: 1,
  store: 46, plugins: 24, agenda: 55, weather: 29, panel: 4, create: 12, dialog: 46, tab: 7,
  source: 5, place: 5, search: 6, files: 2, sort: 31, fileGroup: 9, collection: 26, modal: 1, folder: 7,
  category: 12, settings: 197, status: 9,
};
const KNOWN_PARAMS = new Set(("count name version time email title percent folders apps seconds status week " +
  "exts max label detail summary skipped moved groups created width height value total received latest " +
  "current size date message path").split(" "));

test("both locales hold the same 660 keys in 28 families", () => {
  assert.deepEqual(Object.keys(enUS).sort(), Object.keys(zhCN).sort());
  assert.equal(Object.keys(zhCN).length, 660);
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

// The texts the page's specification quotes for their keys (key, zh-CN,
// en-US; null where only the other language is quoted), so later work does
// not drift from them. Where the quoted text names another desktop's
// facility, the row holds the Linux desktop's word instead (PLATFORM_WORDS).
const QUOTED = [
  ["api.error.httpStatus", "请求失败（{status}），请稍后重试。", "Request failed ({status}). Please try again."],
  ["category.aiTools", "AI 工具", "AI Tools"],
  ["category.browser", "浏览器", "Browsers"],
  ["category.cloudStorage", "网盘", "Cloud Storage"],
  ["category.communication", "通讯社交", "Chat & Social"],
  ["category.designCreate", "设计创作", "Design & Create"],
  ["category.developer", "开发工具", "Developer"],
  ["category.games", "游戏", "Games"],
  ["category.media", "媒体视频", "Video"],
  ["category.music", "音乐", "Music"],
  ["category.office", "办公", "Office"],
  ["category.systemTools", "系统工具", "System"],
  ["category.utility", "工具", "Utilities"],
  ["collection.confirmCreate", null, "Create"],
  ["collection.create", null, "New group"],
  ["collection.editExtBody", null, "Enter extensions to auto-collect (space separated); leave empty to disable"],
  ["common.cancel", "取消", "Cancel"],
  ["common.close", "关闭", "Close"],
  ["common.confirm", "确定", "OK"],
  ["common.delete", "删除", "Delete"],
  ["common.ok", "知道了", "Got it"],
  ["common.rename", "重命名", "Rename"],
  ["common.revealInExplorer", "在文件管理器中显示", "Show in File Manager"],
  ["common.runAsAdministrator", "以 root 身份运行", "Run as Root"],
  ["common.save", "保存", "Save"],
  ["create.document", "新建文档", "New document"],
  ["create.folder", "新建文件夹", "New folder"],
  ["dialog.createDesktopFailed.title", "新建失败", "Create failed"],
  ["dialog.createFolder.body", "为新文件夹起一个名字。", "Give the new folder a name."],
  ["dialog.createFolder.defaultName", "我的应用", "My apps"],
  ["dialog.createFolder.placeholder", "文件夹名称", "Folder name"],
  ["dialog.createFolder.title", "新建应用文件夹", "New app folder"],
  ["dialog.createItem.body", "为新创建的文件或文件夹输入名称。", "Enter a name for the new file or folder."],
  ["dialog.createItem.title", "命名文件", "Name file"],
  ["dialog.deleteFailed.title", "删除失败", "Delete failed"],
  ["dialog.deleteItem.confirm", "移到回收站", "Move to Trash"],
  ["dialog.deleteItem.title", "删除项目", "Delete item"],
  ["dialog.dissolveFolder.confirm", "解散文件夹", "Dissolve folder"],
  ["dialog.dissolveFolder.title", "解散应用文件夹", "Dissolve app folder"],
  ["dialog.duplicateName.body", "已经有同名应用文件夹了，换一个名字试试。", "An app folder with that name already exists. Try a different name."],
  ["dialog.duplicateName.title", "名称已存在", "Name already in use"],
  ["dialog.organize.confirmAction", "开始整理", "Start sorting"],
  ["dialog.organize.doneBody", "已整理 {moved} 个应用到 {groups} 个分类文件夹（新建 {created} 个）{skipped}。", "Moved {moved} apps into {groups} category folders (created {created}){skipped}."],
  ["dialog.organize.doneTitle", "整理完成", "Sorting complete"],
  ["dialog.organize.empty", "暂无可整理的应用。", "No apps available to organize."],
  ["dialog.organize.failed", "整理失败", "Sorting failed"],
  ["dialog.organize.noNewDetailAllInFolder", null, "All apps are already inside folders."],
  ["dialog.organize.noNewDetailUnmatched", null, "{count} unsorted apps did not match any built-in category rules."],
  ["dialog.organize.skippedSuffix", "，{count} 个未识别应用保持独立", ", leaving {count} unrecognized apps independent"],
  ["dialog.organize.title", "一键整理", "Auto-sort"],
  ["dialog.removeCustomPath.title", "移除路径", "Remove path"],
  ["dialog.renameFailed.title", "重命名失败", "Rename failed"],
  ["dialog.renameItem.body", "输入新的文件名称。", "Enter a new name for the file."],
  ["dialog.renameItem.placeholder", "文件名称", "File name"],
  ["dialog.renameItem.title", "重命名", "Rename"],
  ["dock.dragAppsHere", "把应用拖到这里", "Drag apps here"],
  ["dock.eyebrow", "启动器", "Launcher"],
  ["dock.label", "常用栏", "Dock"],
  ["fileGroup.collapseAll", null, "Collapse all"],
  ["fileGroup.create", null, "New group"],
  ["fileGroup.defaultName", "新分组", "New group"],
  ["fileGroup.dropHint", "拖动图标到这里加入分组", "Drag icons here to add them to this group"],
  ["fileGroup.expandAll", null, "Expand all"],
  ["folder.empty", "这个应用文件夹还是空的，把左侧的应用图标拖进来即可加入。", "This app folder is empty. Drag an app icon from the left side here to add it."],
  ["modal.close", "关闭", "Close"],
  ["orb.aria", "悬停展开，拖动移动", "Hover to expand, drag to move"],
  ["orb.loadingHint", "面板准备中", "Panel preparing"],
  ["orb.loadingSlowHint", "仍在启动", "Still starting"],
  ["panel.pin", "常驻面板", "Pin panel"],
  ["panel.pinDisabledDesktop", "桌面常驻模式下不可使用", "Disabled in desktop resident mode"],
  ["panel.unpin", "取消常驻", "Unpin panel"],
  ["plugins.installSuccessTitle", "插件已启用", "Plugin enabled"],
  ["search.empty", "未找到匹配的项目", "No matching items"],
  ["search.hint", "按 <kbd>Esc</kbd> 关闭", "Press <kbd>Esc</kbd> to close"],
  ["settings.noCustomPaths", "尚未添加自定义路径", "No custom paths added"],
  ["settings.removeCustomPath", null, "-"],
  ["sidebar.appAndFolderCount", "{apps} 个应用 · {folders} 个文件夹", "{apps} apps · {folders} folders"],
  ["sidebar.matchedEntries", "{count} 个匹配入口", "{count} matching entries"],
  ["sidebar.title", "应用程序", "Applications"],
  ["sort.group.count", "{count} 项", "{count} items"],
  ["sort.group.today", "今天", "Today"],
  ["sort.group.unknownTime", "未知时间", "Unknown time"],
  ["sort.group.yesterday", "昨天", "Yesterday"],
  ["sort.rule.name.asc", null, "Name, A to Z"],
  ["sort.rule.name.desc", null, "Name, Z to A"],
  ["sort.rule.time.asc", null, "Modified time, oldest first"],
  ["sort.rule.time.desc", null, "Modified time, newest first"],
  ["sort.rule.type", null, "By file type"],
  ["source.customPath", null, "Custom path"],
  ["source.publicDesktop", null, "Public desktop"],
  ["source.startMenu", "固定到应用菜单", "Pinned to app menu"],
  ["source.taskbar", "固定到程序坞", "Pinned to dock"],
  ["source.userDesktop", null, "Personal desktop"],
  ["store.active", "使用中", "Active"],
  ["store.apply", "应用", "Apply"],
  ["store.deleteThemeTitle", "删除主题", "Delete theme"],
  ["store.downloadInstalling", "正在安装", "Installing"],
  ["store.downloadPreparing", "准备下载", "Preparing"],
  ["store.downloaded", null, "Downloaded"],
  ["store.downloadedEmpty", null, "Nothing downloaded yet. Browse Gallery or Plugins to get started."],
  ["store.downloadedTitle", null, "Downloaded items"],
  ["store.eyebrow", null, "VELLOMAR STORE"],
  ["store.gallery", null, "Gallery"],
  ["store.galleryTitle", null, "Gallery themes"],
  ["store.included", "内置", "Included"],
  ["store.install", "下载", "Download"],
  ["store.installed", "已安装", "Installed"],
  ["store.loginRequiredBody", null, "Sign in to Vellomar before downloading themes or plugins."],
  ["store.loginRequiredTitle", null, "Sign in required"],
  ["store.newsRequiresWorkspaceTitle", "请切换到工作台布局", "Switch to Workspace layout"],
  ["store.orb", null, "Orb"],
  ["store.orbTitle", null, "Orb styles"],
  ["store.panel", null, "Panel"],
  ["store.panelTitle", null, "Panel tints"],
  ["store.plugins", null, "Plugins"],
  ["store.pluginsTitle", null, "Official plugins"],
  ["store.redownload", "重新下载", "Redownload"],
  ["store.switch", "切换", "Switch"],
  ["store.title", "商店", "Store"],
  ["store.unavailable", "商店暂时不可用，正在显示本地示例。", "Store is temporarily unavailable. Showing local samples."],
  ["tab.application", "应用程序", "Apps"],
  ["tab.archive", "压缩包", "Archives"],
  ["tab.collection", "自定义", "Custom"],
  ["tab.document", "文本/Office", "Documents"],
  ["tab.folder", "文件夹", "Folders"],
  ["tab.image", "图片", "Images"],
  ["tab.other", "其他", "Other"],
];
const PLATFORM_WORDS = ["common.revealInExplorer", "common.runAsAdministrator", "source.taskbar", "source.startMenu",
  "dialog.deleteItem.confirm"];

test("fixed texts read as they were written, in both locales", () => {
  const keys = QUOTED.map(([key]) => key);
  assert.equal(new Set(keys).size, keys.length, "each key once");
  for (const [key, zh, en] of QUOTED) {
    assert.ok(key in zhCN, `${key} is a catalogue key`);
    if (zh !== null) assert.equal(zhCN[key], zh, `zh-CN ${key}`);
    if (en !== null) assert.equal(enUS[key], en, `en-US ${key}`);
  }
});

test("no text names another desktop's facilities", () => {
  const foreign = /Windows|File Explorer|Recycle Bin|[Aa]dministrator|[Tt]askbar|Start menu|Pinned to Start|资源管理器|管理员|任务栏|开始菜单/;
  for (const [locale, catalog] of [["zh-CN", zhCN], ["en-US", enUS]]) {
    for (const [key, text] of Object.entries(catalog)) assert.doesNotMatch(text, foreign, `${locale} ${key}`);
  }
  for (const key of PLATFORM_WORDS) assert.ok(keys(QUOTED).includes(key), key);
});

function keys(rows) {
  return rows.map(([key]) => key);
}

test("the update notification's title takes no parameters", () => {
  // The card translates titleKey without parameters.
  assert.deepEqual(paramNames(zhCN["notification.updateFound"]), []);
});
