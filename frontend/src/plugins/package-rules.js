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

// A sheet may not pull anything from outside its package.
const OUTSIDE_REFERENCE = /@import|url\(\s*['"]?\s*(https?:|\/\/)/i;

/** The sheet as it goes into the page; throws for one that reaches outside. */
export function packageStyleText(kind, id, path, sheet) {
  const css = String(sheet ?? "");
  if (OUTSIDE_REFERENCE.test(css)) {
    throw new Error(`store package style sheet ${path} may not use @import or an outside url()`);
  }
  if (kind !== "plugin") return css;
  return `@scope ([data-plugin-id="${cssEscape(id)}"]) {\n${css}\n}`;
}

// CSS.escape where the page has it; the same rules otherwise (tests).
function cssEscape(value) {
  if (globalThis.CSS?.escape) return globalThis.CSS.escape(value);
  return String(value).replace(/[^A-Za-z0-9_\u00A0-\uFFFF-]/g, (c) => `\\${c}`);
}
