// The store's library list in browser storage: the ids the user downloaded
// or enabled, and the default-included plugins the user took off the
// sidebar. Every read and save merges the two with the defaults.
import { STORAGE_KEYS } from "../shared/themed-select.js";

// The plugins that come with the program.
export const DEFAULT_PLUGIN_IDS = Object.freeze(["vellomar.plugin.notes", "vellomar.plugin.weather"]);

function readIds(storage, key, failure, logger) {
  try {
    const text = storage?.getItem(key);
    if (text == null) return [];
    const value = JSON.parse(text);
    if (!Array.isArray(value)) return [];
    return value.filter((id) => typeof id === "string" && id !== "");
  } catch (error) {
    logger.warn?.(failure, error);
    return [];
  }
}

function writeIds(storage, key, ids, failure, logger) {
  try {
    storage?.setItem(key, JSON.stringify(ids));
  } catch (error) {
    logger.warn?.(failure, error);
  }
}

const unique = (ids) => [...new Set(ids)];

/** The stored ids (unique, in order) without the removed ones, then the defaults neither stored nor removed. */
export function mergeLibrary(stored, removed, defaults = DEFAULT_PLUGIN_IDS) {
  const gone = new Set(removed);
  const kept = unique(stored).filter((id) => !gone.has(id));
  const present = new Set(kept);
  return [...kept, ...defaults.filter((id) => !present.has(id) && !gone.has(id))];
}

export function readRemovedPlugins(storage, logger = console) {
  const ids = readIds(storage, STORAGE_KEYS.storeRemovedPlugins, "failed to load removed plugins", logger);
  return unique(ids.filter((id) => DEFAULT_PLUGIN_IDS.includes(id)));
}

export function readStoreInstalls(storage, logger = console) {
  const stored = readIds(storage, STORAGE_KEYS.storeInstalls, "failed to load store installs", logger);
  return mergeLibrary(stored, readRemovedPlugins(storage, logger));
}

/**
 * Stores the library: `installPluginId` leaves the removed list, a default
 * `removePluginId` joins it; returns the merged library as stored.
 */
export function saveStoreInstalls(storage, list, { installPluginId = "", removePluginId = "" } = {}, logger = console) {
  let removed = readRemovedPlugins(storage, logger).filter((id) => id !== installPluginId);
  if (DEFAULT_PLUGIN_IDS.includes(removePluginId) && !removed.includes(removePluginId)) removed.push(removePluginId);
  writeIds(storage, STORAGE_KEYS.storeRemovedPlugins, removed, "failed to save removed plugins", logger);
  const merged = mergeLibrary(list.filter((id) => typeof id === "string" && id !== ""), removed);
  writeIds(storage, STORAGE_KEYS.storeInstalls, merged, "failed to save store installs", logger);
  return merged;
}
