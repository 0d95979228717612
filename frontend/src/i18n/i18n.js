// Translation: lookup with fall-backs, parameters, the active locale with its
// listeners, and the translation of the markup's data-i18n attributes.
import zhCN from "./catalog-zh-CN.js";
import enUS from "./catalog-en-US.js";

export const DEFAULT_CATALOGS = Object.freeze({ "zh-CN": zhCN, "en-US": enUS });
const BASE_LOCALE = "zh-CN";

/** "zh-CN" for anything that begins with "zh" (after trim, lower case, "_" to "-"), else "en-US". */
export function normalizeLocale(value) {
  const text = String(value ?? "").trim().toLowerCase().replaceAll("_", "-");
  return text.startsWith("zh") ? "zh-CN" : "en-US";
}

function textOf(catalog, key) {
  if (!catalog || !Object.hasOwn(catalog, key)) return undefined;
  const text = catalog[key];
  return text === null ? undefined : text;
}

/**
 * Replaces each {name} that has a parameter by the value as text. One pass
 * over the text, so a value that itself contains "{other}" or "$&" is
 * inserted as it is and never substituted again.
 */
export function fillParams(text, params) {
  if (params === null || typeof params !== "object") return text;
  return String(text).replace(/\{(\w+)\}/g, (whole, name) =>
    Object.hasOwn(params, name) ? String(params[name]) : whole);
}

/** The parameter names of a text, each once, in order of appearance. */
export function paramNames(text) {
  return [...new Set([...String(text).matchAll(/\{(\w+)\}/g)].map((m) => m[1]))];
}

/**
 * Builds the translator of one document. Options: catalogs (locale ->
 * map), doc (the document to translate; may be absent), logger.
 */
export function createI18n({ catalogs = DEFAULT_CATALOGS, doc = globalThis.document, logger = console } = {}) {
  let activeLocale = BASE_LOCALE;
  let activeCatalog = catalogs[BASE_LOCALE];
  const listeners = new Set();

  function t(key, params) {
    let text = textOf(activeCatalog, key);
    if (text === undefined) text = textOf(catalogs[BASE_LOCALE], key);
    if (text === undefined) text = String(key);
    return params === undefined ? text : fillParams(text, params);
  }

  /** Whether the active or the base catalogue has a text for the key. */
  function has(key) {
    return textOf(activeCatalog, key) !== undefined || textOf(catalogs[BASE_LOCALE], key) !== undefined;
  }

  function getActiveLocale() {
    return activeLocale;
  }

  function applyTranslations(root = doc) {
    if (!root || typeof root.querySelectorAll !== "function") return;
    for (const el of root.querySelectorAll("[data-i18n]")) el.textContent = t(el.dataset.i18n);
    for (const el of root.querySelectorAll("[data-i18n-html]")) el.innerHTML = t(el.dataset.i18nHtml);
    for (const el of root.querySelectorAll("[data-i18n-placeholder]")) {
      el.setAttribute("placeholder", t(el.dataset.i18nPlaceholder));
    }
    for (const el of root.querySelectorAll("[data-i18n-attr]")) {
      for (const [name, key] of parseAttrPairs(el.dataset.i18nAttr)) el.setAttribute(name, t(key));
    }
    for (const el of root.querySelectorAll("[data-i18n-default]")) el.textContent = t(el.dataset.i18nDefault);
  }

  function setLocale(locale, options = {}) {
    const next = normalizeLocale(locale);
    const catalog = catalogs[next] ?? catalogs["en-US"];
    const unchanged = next === activeLocale && activeCatalog === catalogs[next];
    activeLocale = next;
    activeCatalog = catalog;
    if (doc?.documentElement) doc.documentElement.lang = next;
    applyTranslations();
    if (unchanged || options?.reapply === false) return;
    for (const listener of [...listeners]) {
      try {
        listener(next);
      } catch (error) {
        logger.error("locale listener failed:", error);
      }
    }
  }

  function onLocaleChange(listener) {
    if (typeof listener !== "function") return () => {};
    listeners.add(listener);
    return () => listeners.delete(listener);
  }

  return { t, has, getActiveLocale, normalizeLocale, setLocale, onLocaleChange, applyTranslations };
}

/**
 * Parses "attr:key;attr:key": parts are trimmed, empty parts and parts whose
 * ":" is missing or first are skipped, a part splits at its first ":", and a
 * pair counts when both sides are non-empty after trimming.
 */
export function parseAttrPairs(value) {
  const pairs = [];
  for (const raw of String(value ?? "").split(";")) {
    const part = raw.trim();
    const colon = part.indexOf(":");
    if (part === "" || colon <= 0) continue;
    const name = part.slice(0, colon).trim();
    const key = part.slice(colon + 1).trim();
    if (name !== "" && key !== "") pairs.push([name, key]);
  }
  return pairs;
}
