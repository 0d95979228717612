// Guarded browser-storage access for the widget data: a failure only warns
// and the caller falls back to its default.

/** The page's local storage, or null when it cannot be reached. */
export function pageStorage(win = globalThis) {
  try {
    return win?.localStorage ?? null;
  } catch {
    return null;
  }
}

/** Parsed JSON of key; fallback when absent; warns with warning and gives fallback on failure. */
export function readStoredJSON(storage, key, { logger = console, warning, fallback = null } = {}) {
  try {
    const raw = storage?.getItem(key);
    if (raw == null) return fallback;
    return JSON.parse(raw);
  } catch (error) {
    logger.warn(warning, error);
    return fallback;
  }
}

/** Writes value as JSON; false (after the warning) when storage refused. */
export function writeStoredJSON(storage, key, value, { logger = console, warning } = {}) {
  return writeStoredText(storage, key, JSON.stringify(value), { logger, warning });
}

/** Writes plain text; an empty or missing text removes the key. */
export function writeStoredText(storage, key, text, { logger = console, warning } = {}) {
  try {
    if (!storage) throw new Error("browser storage is not available");
    if (text == null || text === "") storage.removeItem(key);
    else storage.setItem(key, text);
    return true;
  } catch (error) {
    logger.warn(warning, error);
    return false;
  }
}

/** Plain text of key, "" when absent or unreadable. */
export function readStoredText(storage, key, { logger = console, warning } = {}) {
  try {
    return storage?.getItem(key) ?? "";
  } catch (error) {
    logger.warn(warning, error);
    return "";
  }
}
