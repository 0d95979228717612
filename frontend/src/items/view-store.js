// The view preferences of the items area in browser storage: sort states per
// tab, custom groups per tab, collapse marks. Read once, written whole.
import { TABS, normalizeSortState } from "./model.js";

export const STORAGE_KEYS = Object.freeze({
  sortByTab: "vellomar.fileSortByTab.v1",
  legacySort: "vellomar.fileSort.v1",
  customGroups: "vellomar.fileCustomGroups.v1",
  collapse: "vellomar.fileGroupCollapse.v1",
  collections: "vellomar.fileCollections.v1",
});

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

/** The parsed JSON of a key, or undefined when missing, unreadable or not JSON. */
export function readJSON(storage, key, logger = console) {
  try {
    const text = storage?.getItem(key);
    if (text == null) return undefined;
    return JSON.parse(text);
  } catch (error) {
    logger.warn?.(`failed to read ${key}:`, error);
    return undefined;
  }
}

export function writeJSON(storage, key, value, logger = console) {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch (error) {
    logger.warn?.(`failed to write ${key}:`, error);
  }
}

/** The stored sort states: the per-tab object, else one built from the older key. */
export function readSortStates(storage, logger) {
  const byTab = readJSON(storage, STORAGE_KEYS.sortByTab, logger);
  if (isObject(byTab)) return { ...byTab };
  const legacy = readJSON(storage, STORAGE_KEYS.legacySort, logger);
  return isObject(legacy) ? { __legacy: legacy } : {};
}

/** A tab's sort state: its own entry, else the __legacy entry, else the defaults. */
export function sortStateForTab(states, tab) {
  const own = states?.[tab];
  return normalizeSortState(isObject(own) ? own : states?.__legacy, tab);
}

function readGroup(value) {
  if (!isObject(value) || typeof value.id !== "string" || value.id === "") return null;
  const paths = Array.isArray(value.paths)
    ? value.paths.filter((p) => p != null && String(p) !== "").map(String)
    : [];
  return { id: value.id, name: String(value.name ?? ""), collapsed: value.collapsed === true, paths };
}

/** Custom groups per tab, read leniently. */
export function readCustomGroups(storage, logger) {
  const stored = readJSON(storage, STORAGE_KEYS.customGroups, logger);
  const result = {};
  if (!isObject(stored)) return result;
  for (const [tab, record] of Object.entries(stored)) {
    if (!TABS.includes(tab) || !isObject(record)) continue;
    const groups = Array.isArray(record.groups) ? record.groups.map(readGroup).filter(Boolean) : [];
    result[tab] = { groups, ungroupedCollapsed: record.ungroupedCollapsed === true };
  }
  return result;
}

/** Collapse marks: tab -> mode -> group key -> true. */
export function readCollapseMarks(storage, logger) {
  const stored = readJSON(storage, STORAGE_KEYS.collapse, logger);
  const result = {};
  if (!isObject(stored)) return result;
  for (const [tab, modes] of Object.entries(stored)) {
    if (!isObject(modes)) continue;
    for (const [mode, keys] of Object.entries(modes)) {
      if (!isObject(keys)) continue;
      for (const [key, mark] of Object.entries(keys)) {
        if (mark === true) ((result[tab] ??= {})[mode] ??= {})[key] = true;
      }
    }
  }
  return result;
}

/** Moves a path into a group of the tab (or out of all with groupId ""); true when it changed. */
export function movePathToGroup(record, path, groupId) {
  let changed = false;
  for (const group of record.groups) {
    const at = group.paths.indexOf(path);
    if (group.id === groupId) {
      if (at < 0) {
        group.paths.push(path);
        changed = true;
      }
    } else if (at >= 0) {
      group.paths.splice(at, 1);
      changed = true;
    }
  }
  return changed;
}
