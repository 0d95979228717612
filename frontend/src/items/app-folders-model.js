// App folders without a document: normalisation of the list, the name keys,
// the reconcile with the current applications and the organise classifier
// with its keyword table.
import { displayName, cutCodePoints } from "./model.js";

export const FOLDER_NAME_MAX = 24;
export const UNTITLED_FOLDER_NAME = "未命名应用文件夹";

const text = (value) => (typeof value === "string" ? value.trim() : "");

/** Trimmed and cut to 24 code points (a pair of surrogates stays whole). */
export function cutFolderName(name) {
  return cutCodePoints(text(name), FOLDER_NAME_MAX);
}

/** The stored form of a name: cut, and the fixed untitled name when nothing is left. */
export function normalizeFolderName(name) {
  return cutFolderName(name) || UNTITLED_FOLDER_NAME;
}

/** Folder names compare trimmed and lower-cased ("Work" and " work " clash). */
export function folderNameKey(name) {
  return text(name).toLowerCase();
}

/** "app-folder-", the time in ms (decimal), "-", six random base-36 characters. */
export function newAppFolderId(now = Date.now(), random = Math.random) {
  let tail = "";
  for (let i = 0; i < 6; i += 1) tail += Math.floor(random() * 36).toString(36);
  return `app-folder-${now}-${tail}`;
}

function entryOf(raw) {
  if (typeof raw === "string") return { path: raw.trim(), name: "", iconDataURI: "" };
  if (!raw || typeof raw !== "object") return null;
  return {
    path: text(raw.path) || text(raw.itemPath),
    name: text(raw.name),
    iconDataURI: typeof raw.iconDataURI === "string" ? raw.iconDataURI : "",
  };
}

/** One folder: entries from items then itemPaths, blank and repeated paths dropped (the first kept). */
export function normalizeAppFolder(folder) {
  const seen = new Set();
  const items = [];
  const sources = [folder?.items, folder?.itemPaths].filter(Array.isArray);
  for (const raw of sources.flat()) {
    const entry = entryOf(raw);
    if (!entry || entry.path === "" || seen.has(entry.path)) continue;
    seen.add(entry.path);
    items.push(entry);
  }
  return {
    id: String(folder?.id ?? ""),
    name: normalizeFolderName(folder?.name),
    items,
    itemPaths: items.map((e) => e.path),
  };
}

export function normalizeAppFolders(list) {
  return (Array.isArray(list) ? list : []).filter((f) => f && typeof f === "object").map(normalizeAppFolder);
}

/** The folders read from a file with the page's own over them by id, the page's new ones after them. */
export function mergeFolderLists(stored, own) {
  const ownById = new Map(own.map((f) => [f.id, f]));
  const storedIds = new Set(stored.map((f) => f.id));
  return normalizeAppFolders([...stored.map((f) => ownById.get(f.id) ?? f), ...own.filter((f) => !storedIds.has(f.id))]);
}

/** The plain record a save sends. */
export function folderRecords(folders) {
  return normalizeAppFolders(folders).map((f) => ({
    id: f.id, name: f.name,
    items: f.items.map((e) => ({ path: e.path, name: e.name, iconDataURI: e.iconDataURI })),
    itemPaths: [...f.itemPaths],
  }));
}

/** An application's name key: display name (else path), lower-cased, last extension off, blanks collapsed. */
export function applicationNameKey(name) {
  let key = text(name).toLowerCase();
  const dot = key.lastIndexOf(".");
  if (dot > 0) key = key.slice(0, dot);
  return key.replace(/\s+/g, " ").trim();
}

/** The name without its last extension (the folder names of a launcher drop). */
export function withoutExtension(name) {
  const n = text(name);
  const dot = n.lastIndexOf(".");
  return dot > 0 ? n.slice(0, dot) : n;
}

const appKey = (app) => applicationNameKey(displayName(app) || app?.path);

/**
 * Reconciles the folders with the current applications. Unknown entries
 * stay while the snapshot is not ready; once it is, they re-attach by a
 * unique name key or leave, and an application kept earlier leaves later
 * places. Returns { folders, changed }.
 */
export function reconcileAppFolders(folders, applications, ready) {
  const byPath = new Map();
  const byKey = new Map();
  for (const app of applications) {
    const path = text(app?.path);
    if (!path) continue;
    byPath.set(path, app);
    const key = appKey(app);
    if (!byKey.has(key)) byKey.set(key, []);
    byKey.get(key).push(app);
  }
  const kept = new Set();
  let changed = false;
  const next = folders.map((folder) => {
    const items = [];
    for (const entry of folder.items) {
      let app = byPath.get(entry.path);
      if (!app && ready) {
        const namesakes = byKey.get(applicationNameKey(entry.name || entry.path)) ?? [];
        if (namesakes.length === 1) app = namesakes[0];
      }
      if (!app) {
        if (ready) changed = true;
        else items.push(entry);
        continue;
      }
      const path = text(app.path);
      if (ready && kept.has(path)) {
        changed = true;
        continue;
      }
      kept.add(path);
      const matched = {
        path, name: displayName(app) || entry.name,
        iconDataURI: typeof app.iconDataURI === "string" && app.iconDataURI !== "" ? app.iconDataURI : entry.iconDataURI,
      };
      if (matched.path !== entry.path || matched.name !== entry.name || matched.iconDataURI !== entry.iconDataURI) changed = true;
      items.push(matched);
    }
    return { ...folder, items, itemPaths: items.map((e) => e.path) };
  });
  return { folders: next, changed };
}

// --- organise ----------------------------------------------------------------

/** Category rows in table order: catalogue key and lower-case keywords. */
export const ORGANIZE_RULES = Object.freeze([
  { key: "category.browser", keywords: ["chrome", "edge", "firefox", "opera", "brave", "safari", "arc browser", "浏览器", "夸克浏览", "搜狗浏览", "360浏览", "qq浏览"] },
  { key: "category.aiTools", keywords: ["chatgpt", "claude", "cursor", "gemini", "copilot", "cherry studio", "豆包", "kimi", "通义", "文心一言", "doubao", "openai", "notebooklm", "trae", "qoder", "qoderwork", "opencode", "windsurf", "codeium"] },
  { key: "category.cloudStorage", keywords: ["onedrive", "dropbox", "google drive", "icloud", "夸克网盘", "百度网盘", "阿里云盘", "城通", "坚果云", "腾讯微云"] },
  { key: "category.communication", keywords: ["wechat", "telegram", "discord", "slack", "whatsapp", "skype", "微信", "腾讯qq", "qq", "钉钉", "dingtalk", "飞书", "lark"] },
  { key: "category.office", keywords: ["word", "excel", "powerpoint", "outlook", "office", "wps", "onenote", "notion", "obsidian", "evernote", "zoom", "腾讯文档", "腾讯会议", "石墨", "语雀", "印象笔记"] },
  { key: "category.developer", keywords: ["visual studio", "vscode", "idea", "pycharm", "webstorm", "goland", "rider", "clion", "rustrover", "github desktop", "sourcetree", "fork", "iterm", "docker", "postman", "navicat", "datagrip", "mongodb compass", "finalshell", "xshell", "xftp", "putty", "tabby", "android studio", "anaconda", "miniconda", "conda", "jupyter", "python", "idle", "git bash", "git cmd", "git gui", "node.js", "nodejs", "npm", "pnpm", "yarn", "inno setup", "wsl", "vmware", "virtualbox", "codespaces", "配置工具", "devtoys"] },
  { key: "category.designCreate", keywords: ["photoshop", "illustrator", "premiere", "figma", "sketch", "lightroom", "after effects", "adobe xd", "indesign", "blender", "autocad", "autodesk", "capcut", "剪映", "davinci", "audition", "animate"] },
  { key: "category.media", keywords: ["vlc", "potplayer", "mpv", "iina", "youtube", "netflix", "哔哩哔哩", "bilibili", "腾讯视频", "爱奇艺", "优酷", "抖音", "tiktok", "douyin", "快手", "windows media player"] },
  { key: "category.music", keywords: ["spotify", "apple music", "kugou", "网易云音乐", "cloudmusic", "qq音乐", "酷狗", "酷我", "汽水音乐"] },
  { key: "category.games", keywords: ["steam", "epic games", "origin", "battle.net", "ubisoft", "gog", "minecraft", "wegame", "英雄联盟"] },
  { key: "category.systemTools", keywords: ["administrative tools", "this pc", "此电脑", "system tools", "computer management", "component services", "event viewer", "resource monitor", "performance monitor", "registry editor", "system configuration", "on-screen keyboard", "disk cleanup", "hyper-v manager", "windows app cert kit", "regedit", "taskmgr", "task manager", "services.msc", "compmgmt", "devmgmt", "diskmgmt", "cleanmgr", "msconfig", "perfmon", "resmon", "eventvwr", "wf.msc", "gpedit", "secpol", "lusrmgr", "optionalfeatures", "appwiz.cpl", "sysdm.cpl", "timedate.cpl", "desk.cpl", "inetcpl.cpl", "windows defender", "windows security", "securityhealth", "firewall", "snippingtool", "osk", "magnify", "narrator", "mstsc", "remote desktop", "explorer.exe", "file explorer", "taskschd", "task scheduler", "msinfo32", "system information", "charmap", "character map", "dfrgui", "defrag", "recoverydrive", "quick assist", "quickassist", "mdsched", "memory diagnostic", "psr", "steps recorder", "powertoys", "power toys", "process explorer", "autoruns", "sysinternals", "graphics software", "command prompt", "cmd.exe", "wt.exe", "windows terminal", "powershell ise", "powershell", "pwsh", "\\windows\\system32\\", "\\windows\\syswow64\\", "immersivecontrolpanel", "control panel", "控制面板", "任务管理器", "注册表", "计算机管理", "设备管理器", "磁盘管理", "磁盘清理", "服务", "事件查看器", "命令提示符", "远程桌面", "资源监视器", "系统配置", "组件服务", "本地安全策略", "文件资源管理器", "任务计划程序", "系统信息", "字符映射表", "碎片整理", "内存诊断", "快速助手", "步骤记录器", "截图工具", "windows 工具", "安全中心", "防火墙", "系统工具", "windows 终端", "终端", "powershell 7", "windows powershell", "powertoys"] },
  { key: "category.utility", keywords: ["7-zip", "winrar", "bandizip", "snipaste", "pixpin", "everything", "utools", "rime", "translate", "thunder", "迅雷", "clash", "flclash", "partition master", "driver & support assistant", "phone link", "互联", "vellomar", "截图", "翻译", "回收站", "recycle"] },
]);

// Freedesktop main and additional categories of an application entry, in
// the order they are tried (the specific audio ones before AudioVideo).
const DESKTOP_CATEGORY_ROWS = Object.freeze([
  [["webbrowser"], "category.browser"],
  [["instantmessaging", "chat"], "category.communication"],
  [["development"], "category.developer"],
  [["office"], "category.office"],
  [["game"], "category.games"],
  [["audio", "music"], "category.music"],
  [["audiovideo", "video"], "category.media"],
  [["system", "settings"], "category.systemTools"],
  [["utility"], "category.utility"],
]);

/** The Categories= list of an entry's classifier text, lower-cased. */
export function desktopCategories(classifierText) {
  const match = /(?:^|\s)categories\s*[=:]\s*(\S+)/i.exec(String(classifierText ?? ""));
  if (!match) return [];
  return match[1].split(";").map((c) => c.trim().toLowerCase()).filter(Boolean);
}

/** The classifier text: classifier text, name and path, joined with blanks, lower-cased. */
export function classifierTextOf(app) {
  return [app?.classifierText, displayName(app), app?.path].filter((v) => typeof v === "string" && v !== "")
    .join(" ").toLowerCase();
}

/** The catalogue key of an application's category, or "" when nothing matches. */
export function classifyApplication(app) {
  const categories = desktopCategories(app?.classifierText);
  for (const [names, key] of DESKTOP_CATEGORY_ROWS) if (names.some((n) => categories.includes(n))) return key;
  const haystack = classifierTextOf(app);
  for (const rule of ORGANIZE_RULES) if (rule.keywords.some((k) => haystack.includes(k))) return rule.key;
  return "";
}

/** The organise summary: "name（n）" joined with "、" in zh-CN, else "name (n)" joined with ", ". */
export function organizeSummary(groups, locale) {
  if (locale === "zh-CN") return groups.map((g) => `${g.name}（${g.apps.length}）`).join("、");
  return groups.map((g) => `${g.name} (${g.apps.length})`).join(", ");
}
