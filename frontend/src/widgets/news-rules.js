// The news widget's data rules: categories, source, the selection shown and
// the active category. Pure functions; the controller is news-data.js.

export const NEWS_CATEGORIES = Object.freeze([
  { key: "top", labelKey: "sidebar.newsCategoryTop" },
  { key: "world", labelKey: "sidebar.newsCategoryWorld" },
  { key: "business", labelKey: "sidebar.newsCategoryBusiness" },
  { key: "technology", labelKey: "sidebar.newsCategoryTechnology" },
  { key: "ai", labelKey: "sidebar.newsCategoryAI" },
  { key: "startups", labelKey: "sidebar.newsCategoryStartups" },
]);
export const NEWS_SOURCES = Object.freeze([
  { key: "china", labelKey: "sidebar.newsSourceChina" },
  { key: "bbc", labelKey: "sidebar.newsSourceBBC" },
]);
export const DEFAULT_NEWS_CATEGORIES = Object.freeze(["top", "technology"]);

const KNOWN = new Set(NEWS_CATEGORIES.map((c) => c.key));

export function isNewsCategory(key) {
  return KNOWN.has(String(key ?? "").trim().toLowerCase());
}

/** Known keys (trimmed, lower-cased), first occurrence each, in the given order; may be empty. */
export function filterNewsCategories(keys) {
  const out = [];
  for (const raw of Array.isArray(keys) ? keys : []) {
    const key = typeof raw === "string" ? raw.trim().toLowerCase() : "";
    if (KNOWN.has(key) && !out.includes(key)) out.push(key);
  }
  return out;
}

/** As filterNewsCategories, with the default selection in place of an empty result. */
export function normalizeNewsCategories(keys) {
  const out = filterNewsCategories(keys);
  return out.length > 0 ? out : [...DEFAULT_NEWS_CATEGORIES];
}

/** "china" or "bbc"; anything else by the locale: Chinese gives "china". */
export function normalizeNewsSource(key, locale = "en-US") {
  const value = String(key ?? "").trim().toLowerCase();
  if (value === "china" || value === "bbc") return value;
  return /^zh\b/i.test(String(locale ?? "")) ? "china" : "bbc";
}

export function sameList(a, b) {
  return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((v, i) => v === b[i]);
}

function categoryMap(snapshot) {
  const map = snapshot?.categories;
  return map && typeof map === "object" && !Array.isArray(map) ? map : {};
}

function storiesOf(snapshot, key) {
  const list = categoryMap(snapshot)[key];
  return Array.isArray(list) ? list : [];
}

/** A news snapshot worth showing: ready, dated, or holding stories. */
export function isUsableNewsSnapshot(snapshot) {
  if (!snapshot || typeof snapshot !== "object") return false;
  if (snapshot.ready === true || Number(snapshot.updatedUnix) > 0) return true;
  return Object.keys(categoryMap(snapshot)).some((key) => storiesOf(snapshot, key).length > 0);
}

/**
 * The selection to show from the state's categories and the remembered
 * selection. A just-saved longer selection survives a state that predates
 * it (the state still at the default) while the snapshot does not
 * contradict it. Returns { selection, remembered }.
 */
export function resolveNewsSelection(stateCategories, remembered, snapshot) {
  const fromState = normalizeNewsCategories(stateCategories);
  const kept = filterNewsCategories(remembered);
  const keys = Object.keys(categoryMap(snapshot));
  const snapshotAgrees = keys.length === 0 || kept.every((key) => keys.includes(key));
  if (kept.length > fromState.length && sameList(fromState, DEFAULT_NEWS_CATEGORIES) && snapshotAgrees) {
    return { selection: kept, remembered: kept };
  }
  return { selection: fromState, remembered: fromState };
}

/** The active category among the selected ones, preferring the stored one. */
export function resolveActiveNewsCategory(selected, snapshot, stored) {
  const withStories = selected.filter((key) => storiesOf(snapshot, key).length > 0);
  if (stored && selected.includes(stored)) return stored;
  return withStories[0] ?? selected[0] ?? "top";
}
