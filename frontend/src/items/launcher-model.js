// The launcher's data without a document: entry keys, the per-layout lists
// in browser storage, the entry lists in launcher order, the dock's fit
// arithmetic, the pinning rule and the drop zones of its cards.
import { normalizeQuery } from "./item-index.js";

export const DOCK_MAX_ENTRIES = 24;
export const DOCK = Object.freeze({
  allAppsSlot: 80, padding: 32, cardSlot: 50, gap: 4, keepFree: 140, minLimit: 112, unknownLimit: 652,
});
const CARD_STEP = DOCK.cardSlot + DOCK.gap;

export const LAUNCHER_PATH_TYPE = "application/x-vellomar-launcher-path";
export const LAUNCHER_FOLDER_TYPE = "application/x-vellomar-launcher-folder";

export const LAUNCHER_STORAGE_KEYS = Object.freeze({
  classic: { hidden: "vellomar.hiddenApps.v1", order: "vellomar.launcherOrder.v1", dock: "vellomar.dockPinned.v1" },
  workspace: {
    hidden: "vellomar.hiddenApps.workspace.v1", order: "vellomar.launcherOrder.workspace.v1",
    dock: "vellomar.dockPinned.workspace.v1",
  },
});

export const appEntryKey = (path) => `app:${path}`;
export const folderEntryKey = (id) => `folder:${id}`;

/** The key of a launcher entry: "folder:" and the id, or "app:" and the path. */
export function launcherEntryKey(entry) {
  if (entry?.type === "folder") return folderEntryKey(entry.folder?.id ?? "");
  return appEntryKey(entry?.item?.path ?? "");
}

/** Splits a key into {type, value}; anything else is {type: ""}. */
export function parseEntryKey(key) {
  const text = String(key ?? "");
  if (text.startsWith("folder:")) return { type: "folder", value: text.slice(7) };
  if (text.startsWith("app:")) return { type: "app", value: text.slice(4) };
  return { type: "", value: "" };
}

// --- storage -----------------------------------------------------------------

const onlyTexts = (list) => list.filter((v) => typeof v === "string" && v !== "");

/** A stored list of non-empty texts; absent, unreadable or not a list gives `missing`. */
export function readKeyList(storage, key, { missing = [], logger = console } = {}) {
  let raw = null;
  try {
    raw = storage?.getItem(key) ?? null;
  } catch (error) {
    logger.warn(`failed to read ${key}`, error);
    return missing;
  }
  if (raw == null) return missing;
  let value;
  try {
    value = JSON.parse(raw);
  } catch (error) {
    logger.warn(`failed to parse ${key}`, error);
    return missing;
  }
  return Array.isArray(value) ? onlyTexts(value) : missing;
}

/** Stores the list (a non-list as an empty list); a failed write is logged. */
export function writeKeyList(storage, key, list, logger = console) {
  try {
    storage?.setItem(key, JSON.stringify(Array.isArray(list) ? list : []));
  } catch (error) {
    logger.warn(`failed to store ${key}`, error);
  }
}

/** The three lists of a layout; the dock stays null while it was never edited. */
export function readLayoutLists(storage, layout, logger = console) {
  const keys = LAUNCHER_STORAGE_KEYS[layout === "workspace" ? "workspace" : "classic"];
  return {
    hidden: readKeyList(storage, keys.hidden, { logger }),
    order: readKeyList(storage, keys.order, { logger }),
    dock: readKeyList(storage, keys.dock, { missing: null, logger }),
  };
}

// --- entry lists ---------------------------------------------------------------

/** The zh-CN comparison at base sensitivity that orders applications and folders by name. */
export const nameCollator = new Intl.Collator("zh-CN", { sensitivity: "base" });
const byName = (a, b) => nameCollator.compare(String(a ?? ""), String(b ?? ""));

export function sortApplications(apps) {
  return [...apps].sort((a, b) => byName(a?.name, b?.name));
}

function folderEntries(folders, apps) {
  const byPath = new Map(apps.map((app) => [app.path, app]));
  return [...folders].sort((a, b) => byName(a.name, b.name)).map((folder) => ({
    type: "folder", folder,
    items: (folder.itemPaths ?? []).map((path) => byPath.get(path)).filter(Boolean),
  }));
}

/** Entries in launcher order: the ordered keys first (each once), then the rest as they came. */
export function inLauncherOrder(entries, order) {
  const byKey = new Map(entries.map((e) => [launcherEntryKey(e), e]));
  const out = [];
  const taken = new Set();
  for (const key of order ?? []) {
    if (taken.has(key) || !byKey.has(key)) continue;
    taken.add(key);
    out.push(byKey.get(key));
  }
  for (const entry of entries) if (!taken.has(launcherEntryKey(entry))) out.push(entry);
  return out;
}

/** The entries that match the query (all of them for an empty one). */
export function filterEntries(entries, rawQuery, matches) {
  const q = normalizeQuery(rawQuery);
  if (q === "") return entries;
  return entries.filter((entry) => entry.type === "folder"
    ? String(entry.folder.name ?? "").toLowerCase().includes(q) || entry.items.some((app) => matches(app, q))
    : matches(entry.item, q));
}

/**
 * The launcher entries (the folders, then the applications in no folder) or,
 * with `withFolderApps`, the dock candidates (the folders, then every
 * application), in launcher order and filtered by the query.
 */
export function buildEntries({ apps, folders, order, query = "", matches = () => true, withFolderApps = false }) {
  const inFolder = new Set(folders.flatMap((f) => f.itemPaths ?? []));
  const shownApps = withFolderApps ? apps : apps.filter((app) => !inFolder.has(app.path));
  const base = [...folderEntries(folders, apps), ...shownApps.map((item) => ({ type: "app", item }))];
  return filterEntries(inLauncherOrder(base, order), query, matches);
}

// --- the dock ------------------------------------------------------------------

/** The dock's keys: the stored ones that name candidates (each once), else the first candidates; at most 24. */
export function pinnedDockKeys(dock, candidateKeys) {
  if (!Array.isArray(dock)) return candidateKeys.slice(0, DOCK_MAX_ENTRIES);
  const known = new Set(candidateKeys);
  return [...new Set(dock.filter((key) => known.has(key)))].slice(0, DOCK_MAX_ENTRIES);
}

/** The bar's width limit for a panel width; 652 when the width is not known. */
export function dockWidthLimit(panelWidth) {
  const width = Number(panelWidth);
  if (!(width > 0)) return DOCK.unknownLimit;
  return Math.max(DOCK.minLimit, width - DOCK.keepFree);
}

/** How many cards fit within the limit. */
export function dockCapacity(limit) {
  return Math.max(0, Math.floor((limit - DOCK.allAppsSlot - DOCK.padding) / CARD_STEP));
}

/** The bar's width for n shown cards, at most the limit. */
export function dockBarWidth(count, limit) {
  return Math.min(limit, DOCK.allAppsSlot + count * CARD_STEP + DOCK.padding);
}

/**
 * Whether a key may be dropped on the dock: it is pinned, or fewer than 24
 * are; never an application inside a pinned folder, unless it is the one
 * being dragged out of that folder's dialog.
 */
export function canPin(key, { pinned, folders = [], folderDragSourceId = "", folderDragSourcePath = "" }) {
  if (!key) return false;
  if (pinned.includes(key)) return true;
  if (pinned.length >= DOCK_MAX_ENTRIES) return false;
  const { type, value: path } = parseEntryKey(key);
  if (type !== "app") return type === "folder";
  return !folders.some((folder) => pinned.includes(folderEntryKey(folder.id)) &&
    (folder.itemPaths ?? []).includes(path) &&
    !(folderDragSourceId === folder.id && folderDragSourcePath === path));
}

/** The list with `dragged` moved before or after `target` (appended when the target is absent). */
export function movedKey(list, dragged, target, mode) {
  const rest = list.filter((key) => key !== dragged);
  const at = rest.indexOf(target);
  if (at < 0) rest.push(dragged);
  else rest.splice(mode === "after" ? at + 1 : at, 0, dragged);
  return rest;
}

/** The dock order shown while a key is dragged over a card; null when the key may not join. */
export function dockPreviewOrder(current, dragged, target, mode, { mayAdd }) {
  if (!current.includes(dragged) && !mayAdd) return null;
  return movedKey(current, dragged, target, mode).slice(0, DOCK_MAX_ENTRIES);
}

/** The dock keys after two applications became a folder: the folder takes the target's place. */
export function dockKeysAfterMerge(keys, draggedKey, targetKey, mergedKey) {
  const out = [];
  for (const key of keys) {
    if (key === targetKey) out.push(mergedKey);
    else if (key !== draggedKey && key !== mergedKey) out.push(key);
  }
  if (!out.includes(mergedKey)) out.push(mergedKey);
  return out.slice(0, DOCK_MAX_ENTRIES);
}

export const sameList = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

// --- drop zones ------------------------------------------------------------------

const halves = (x, width) => (x < width / 2 ? "before" : "after");

function edges(x, width, edge) {
  if (x < edge) return "before";
  if (x > width - edge) return "after";
  return "merge";
}

/**
 * The zone of a launcher drop target under the pointer (x from the card's
 * left edge): a folder dragged uses halves; an application uses edges of
 * min(28 %, 36 px) and merges in the middle.
 */
export function launcherDropZone(x, width, { draggingFolder }) {
  if (draggingFolder) return halves(x, width);
  return edges(x, width, Math.min(width * 0.28, 36));
}

/** The zone of a dock card: edges of min(28 %, 18 px) around a merge middle. */
export function dockDropZone(x, width) {
  return edges(x, width, Math.min(width * 0.28, 18));
}
