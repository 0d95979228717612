// The theme's pure rules: the token map of panel colour sets, the opacity
// table, which gallery snapshot is themed or drives the surface, and the
// check every token value from outside (gallery manifests, panel tints)
// passes before it reaches the style.

export const DEFAULT_GALLERY_THEME_ID = "vellomar.theme.default";

/** Record key of a colour set → custom property, and the value kind it must parse as. */
export const TOKEN_MAP = Object.freeze([
  ["accent", "--accent", "color"],
  ["accentStrong", "--accent-strong", "color"],
  ["text", "--text", "color"],
  ["muted", "--muted", "color"],
  ["border", "--border", "color"],
  ["borderStrong", "--border-strong", "color"],
  ["shadow", "--shadow", "shadow"],
  ["bgStrong", "--bg-strong", "color"],
  ["bgSoft", "--bg-soft", "color"],
  ["bgSofter", "--bg-softer", "color"],
  ["panelBgAccentAlpha", "--panel-bg-accent-alpha", "alpha"],
  ["panelBgTintAlpha", "--panel-bg-tint-alpha", "alpha"],
  ["panelBgStartAlpha", "--panel-bg-start-alpha", "alpha"],
  ["panelBgEndAlpha", "--panel-bg-end-alpha", "alpha"],
  ["panelBgLightTintAlpha", "--panel-bg-light-tint-alpha", "alpha"],
  ["panelOverlayBgAccentAlpha", "--panel-overlay-bg-accent-alpha", "overlay"],
  ["panelOverlayBgTintAlpha", "--panel-overlay-bg-tint-alpha", "overlay"],
  ["panelOverlayBgStartAlpha", "--panel-overlay-bg-start-alpha", "overlay"],
  ["panelOverlayBgEndAlpha", "--panel-overlay-bg-end-alpha", "overlay"],
]);

export const MAPPED_PROPERTIES = Object.freeze(TOKEN_MAP.map(([, property]) => property));

/** The five panel background alphas per opacity mode. */
export const PANEL_OPACITY = Object.freeze({
  low: { accent: 0.14, tint: 0.1, start: 0.98, end: 0.96, lightTint: 0.82 },
  standard: { accent: 0.18, tint: 0.14, start: 0.96, end: 0.94, lightTint: 0.74 },
  high: { accent: 0.2, tint: 0.15, start: 0.92, end: 0.88, lightTint: 0.62 },
});

export const OPACITY_PROPERTIES = Object.freeze({
  accent: "--panel-bg-accent-alpha",
  tint: "--panel-bg-tint-alpha",
  start: "--panel-bg-start-alpha",
  end: "--panel-bg-end-alpha",
  lightTint: "--panel-bg-light-tint-alpha",
});

/** Writes the panel opacity mode's properties on the root element. */
export function writePanelOpacity(root, mode) {
  for (const [name, property] of Object.entries(OPACITY_PROPERTIES)) {
    root.style.setProperty(property, String(PANEL_OPACITY[mode][name]));
  }
}

export const MAX_TOKEN_LENGTH = 256;
const INDIRECTION = /\b(?:var|env|attr)\s*\(/i;
const NUMBER_TEXT = /^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?\s*$/i;

const text = (value) => (typeof value === "string" ? value.trim() : "");

/** A numeric token: a JSON number, or a text that is exactly one; NaN otherwise. */
function numberOf(value) {
  if (typeof value === "number") return value;
  if (typeof value === "string" && NUMBER_TEXT.test(value)) return Number(value);
  return Number.NaN;
}

/**
 * The text to write for a token, or null to remove the property. A value is
 * written only when it parses as its kind (supports(property, value) is
 * CSS.supports), refers to nothing else (no var(), env(), attr()) and is at
 * most 256 characters; absent and empty values, and overlay alphas not above
 * 0, remove the property.
 */
export function tokenValue(kind, value, supports) {
  if (value == null) return null;
  if (kind === "alpha" || kind === "overlay") {
    const n = numberOf(value);
    if (!Number.isFinite(n)) return null;
    if (kind === "overlay" && !(n > 0)) return null;
    return String(n);
  }
  if (typeof value !== "string") return null;
  const v = value.trim();
  if (v === "" || v.length > MAX_TOKEN_LENGTH || INDIRECTION.test(v)) return null;
  const property = kind === "shadow" ? "box-shadow" : "color";
  try {
    return supports(property, v) ? v : null;
  } catch {
    return null;
  }
}

/** Each mapped property with the text to write, or null to remove it. */
export function tokenWrites(tokens, supports) {
  const source = tokens && typeof tokens === "object" ? tokens : {};
  return TOKEN_MAP.map(([key, property, kind]) => [property, tokenValue(kind, source[key], supports)]);
}

export function isThemedGallery(gallery) {
  const id = text(gallery?.themeId);
  return id !== "" && id !== DEFAULT_GALLERY_THEME_ID;
}

/** A colour set is complete when it names accent, text and bgStrong. */
export function hasCompleteTokens(tokens) {
  return !!tokens && typeof tokens === "object" &&
    ["accent", "text", "bgStrong"].every((key) => text(tokens[key]) !== "");
}

const galleryMode = (gallery) => text(gallery?.mode).toLowerCase();

export function isTimeGalleryTheme(gallery) {
  return isThemedGallery(gallery) && galleryMode(gallery) === "time";
}

export function isSingleGalleryTheme(gallery) {
  return isThemedGallery(gallery) && galleryMode(gallery) === "single";
}

/** The gallery decides the surface: themed, and a time theme or complete tokens. */
export function isGalleryDrivenTheme(gallery) {
  return isThemedGallery(gallery) && (galleryMode(gallery) === "time" || hasCompleteTokens(gallery?.panel));
}

/** "light" or "dark" when the text names one (trimmed, any case), else "". */
export function surfaceThemeOf(value) {
  const v = text(value).toLowerCase();
  return v === "light" || v === "dark" ? v : "";
}

/** The surface a gallery gives: its surfaceTheme, else light at morning and noon, dark at any other slot. */
export function gallerySurface(gallery) {
  const own = surfaceThemeOf(gallery?.surfaceTheme);
  if (own) return own;
  const slot = text(gallery?.slot).toLowerCase();
  return slot === "morning" || slot === "noon" ? "light" : "dark";
}
