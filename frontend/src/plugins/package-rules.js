// The rules that turn an installed store package's manifest into what the
// page registers: widget definitions (from the sandbox's descriptor), orb
// style entries and panel tint entries; the version order of widgets; and
// the checks on package style sheets. No document needed.

const DEFAULT_WIDGET_SIZES = Object.freeze(["2x2", "2x4"]);
const ORB_PREFIX = "vellomar.orb.";

const COLOUR_KEYS = Object.freeze([
  "accent", "accentStrong", "text", "muted", "border", "borderStrong", "shadow", "bgStrong", "bgSoft", "bgSofter",
]);
const ALPHA_KEYS = Object.freeze([
  "panelBgAccentAlpha", "panelBgTintAlpha", "panelBgStartAlpha", "panelBgEndAlpha", "panelBgLightTintAlpha",
  "panelOverlayBgAccentAlpha", "panelOverlayBgTintAlpha", "panelOverlayBgStartAlpha", "panelOverlayBgEndAlpha",
]);
const REQUIRED_TINT_KEYS = Object.freeze(["accent", "text", "bgStrong"]);

export const TINT_TOKENS_MISSING = "Panel tint package must include manifest tokens.";

function text(value) {
  return typeof value === "string" ? value.trim() : "";
}

function firstText(...values) {
  for (const value of values) {
    const v = text(value);
    if (v) return v;
  }
  return "";
}

/** Trimmed, non-empty, first occurrence kept. */
export function uniqueTexts(list) {
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const item of list) {
    const v = text(item);
    if (v && !out.includes(v)) out.push(v);
  }
  return out;
}

function versionParts(version) {
  const head = String(version ?? "").split(/[-+]/, 1)[0];
  const parts = head.split(".").filter((p) => /^\d+$/.test(p)).map(Number);
  return parts.length ? parts : [0];
}

// A pre-release names a "-" before any build metadata ("+...").
function isPreRelease(version) {
  return String(version ?? "").split("+", 1)[0].includes("-");
}

/** Negative when a is older than b, positive when newer, 0 when equal. */
export function compareVersions(a, b) {
  const left = versionParts(a);
  const right = versionParts(b);
  for (let i = 0; i < Math.max(left.length, right.length); i += 1) {
    const diff = (left[i] ?? 0) - (right[i] ?? 0);
    if (diff !== 0) return diff < 0 ? -1 : 1;
  }
  const preA = isPreRelease(a);
  const preB = isPreRelease(b);
  if (preA === preB) return 0;
  return preA ? -1 : 1;
}

function manifestTitle(manifest, fallback) {
  return firstText(manifest?.title, manifest?.titleZh, manifest?.titleEn) || fallback;
}

/**
 * The widget definition of a plugin package: the sandbox's descriptor of
 * the module (its non-function members, and which functions it has) with
 * the manifest's fields. render and update are attached by the caller.
 */
export function widgetDefinitionFields(install, descriptor = {}) {
  const manifest = install?.manifest ?? {};
  const packageId = text(install?.id);
  const id = firstText(manifest.id, packageId, descriptor.id);
  const title = manifestTitle(manifest, id);
  const sizes = uniqueTexts(manifest.supportedSizes);
  const supportedSizes = sizes.length ? sizes : [...DEFAULT_WIDGET_SIZES];
  const wanted = text(manifest.defaultSize);
  return {
    id,
    widgetType: firstText(manifest.widgetType, descriptor.widgetType, manifest.id, packageId),
    titleKey: firstText(descriptor.titleKey) || title,
    eyebrowKey: firstText(descriptor.eyebrowKey, manifest.eyebrow) || title,
    includedByDefault: false,
    supportedSizes,
    defaultSize: supportedSizes.includes(wanted) ? wanted : supportedSizes[0],
    className: firstText(manifest.className, descriptor.className),
    source: "downloaded",
  };
}

/** The attribute value of an orb style: the manifest's, else derived from the id. */
export function orbAttrValue(manifest, packageId) {
  const given = text(manifest?.attrValue);
  if (given) return given;
  let id = firstText(manifest?.id, packageId);
  if (id.startsWith(ORB_PREFIX)) id = id.slice(ORB_PREFIX.length);
  return id.replace(/[^A-Za-z0-9_-]+/g, "-").replace(/^-+|-+$/g, "").toLowerCase();
}

function titles(manifest, id) {
  const title = text(manifest?.title);
  return {
    titleZh: firstText(manifest?.titleZh, title) || id,
    titleEn: firstText(manifest?.titleEn, title) || id,
    description: text(manifest?.description),
  };
}

export function orbStyleEntry(install) {
  const manifest = install?.manifest ?? {};
  const id = firstText(manifest.id, install?.id);
  return {
    id, attrValue: orbAttrValue(manifest, install?.id), ...titles(manifest, id),
    includedByDefault: false, source: "downloaded",
  };
}

/** Colour keys as trimmed texts, alpha keys as numbers above 0; throws without the required colours. */
export function panelTintTokens(raw) {
  const tokens = {};
  const source = raw && typeof raw === "object" && !Array.isArray(raw) ? raw : {};
  for (const key of COLOUR_KEYS) {
    const v = text(source[key]);
    if (v) tokens[key] = v;
  }
  for (const key of ALPHA_KEYS) {
    const v = source[key];
    if (typeof v === "number" && Number.isFinite(v) && v > 0) tokens[key] = v;
  }
  if (REQUIRED_TINT_KEYS.some((key) => !tokens[key])) throw new Error(TINT_TOKENS_MISSING);
  return tokens;
}

export function panelTintEntry(install) {
  const manifest = install?.manifest ?? {};
  const id = firstText(manifest.id, install?.id);
  const surface = text(manifest.surfaceTheme).toLowerCase();
  return {
    id, tokens: panelTintTokens(manifest.tokens),
    surfaceTheme: surface === "light" || surface === "dark" ? surface : "",
    ...titles(manifest, id), includedByDefault: false, source: "downloaded",
  };
}

/** The style sheet paths of a package (orb styles default to "styles.css"). */
export function styleSheetPaths(kind, manifest) {
  const listed = uniqueTexts(manifest?.styles);
  if (listed.length || kind !== "orb") return listed;
  return ["styles.css"];
}

// ---- package style sheets ------------------------------------------------
// A sheet may not pull anything from outside its package. The checks read
// the browser's parsed rules (package-sheets.js); these are the parts that
// need no document.

/** The text with its CSS escapes resolved ("u\72l" reads "url"). */
export function decodeCssEscapes(text) {
  return String(text ?? "").replace(/\\(?:([0-9a-fA-F]{1,6})[ \t\n\r\f]?|([\s\S]))/g, (_, hex, ch) => {
    if (ch !== undefined) return ch === "\n" ? "" : ch;
    const code = parseInt(hex, 16);
    return code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ? "\uFFFD" : String.fromCodePoint(code);
  });
}

const URL_FUNCTION = /(?<![\w-])(?:url|src)\(\s*(?:"([^"]*)"|'([^']*)'|([^)\s]*))/gi;
const STRING = /"([^"]*)"|'([^']*)'/g;
const IMAGE_SET = /image-set\(/i;

/**
 * The addresses a declaration's value may load: every url() and src()
 * argument, and the strings of an image-set(); in a custom property (whose
 * value a var() may put into an image-set later) every string.
 */
export function styleReferences(value, { custom = false } = {}) {
  const text = decodeCssEscapes(value);
  const refs = [];
  for (const m of text.matchAll(URL_FUNCTION)) refs.push(m[1] ?? m[2] ?? m[3] ?? "");
  if (custom || IMAGE_SET.test(text)) for (const m of text.matchAll(STRING)) refs.push(m[1] ?? m[2]);
  return [...new Set(refs)];
}

/** True for an address that leaves the page's own origin (data: and fragments stay inside). */
export function isOutsideReference(ref, pageAddress) {
  const wanted = String(ref ?? "").trim();
  if (wanted === "" || wanted.startsWith("#")) return false;
  let url;
  let page;
  try {
    page = new URL(pageAddress);
    url = new URL(wanted, page);
  } catch {
    return true;
  }
  if (url.protocol === "data:") return false;
  return url.protocol !== page.protocol || url.host !== page.host;
}

/** The error of a sheet that reaches outside its package. */
export function outsideReferenceError(path, ref) {
  return new Error(`store package style sheet ${path} may not use @import or an outside address (${ref})`);
}

/** Throws for a sheet text with an @import (also written with escapes): the page never loads one. */
export function checkNoImport(path, sheet) {
  if (/@import\b/i.test(decodeCssEscapes(sheet))) throw outsideReferenceError(path, "@import");
}

/** The selector that scopes a widget's sheet to its cards. */
export function widgetScopeSelector(id) {
  return `[data-plugin-id="${cssEscape(id)}"]`;
}

// CSS.escape where the page has it; the same rules otherwise (tests).
function cssEscape(value) {
  if (globalThis.CSS?.escape) return globalThis.CSS.escape(value);
  return String(value).replace(/[^A-Za-z0-9_\u00A0-\uFFFF-]/g, (c) => `\\${c}`);
}
