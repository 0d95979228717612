// The settings window's theme layers, applied to its own document with the
// panel page's rules and token table: the gallery colours, the theme mode
// or the gallery's surface, the panel tint, the panel opacity and the
// desktop panel's idle opacity.
import { normalizeThemeMode, normalizePanelOpacityMode, normalizeIdleOpacity } from "../shared/themed-select.js";
import {
  MAPPED_PROPERTIES, writePanelOpacity, tokenWrites, isThemedGallery, hasCompleteTokens,
  isGalleryDrivenTheme, isTimeGalleryTheme, gallerySurface, surfaceThemeOf,
} from "../theme/tokens.js";
import { lockThemeControl, unlockThemeControl } from "../theme/theme-control.js";

export const DEFAULT_PANEL_TINT_ID = "vellomar.panel.default";
const DARK_QUERY = "(prefers-color-scheme: dark)";
const trimmed = (value) => (typeof value === "string" ? value.trim() : "");

/** The installed tint for an id (install id or manifest id), or null. */
export function findPanelTint(installs, id) {
  if (!Array.isArray(installs)) return null;
  return installs.find((entry) => trimmed(entry?.id) === id || trimmed(entry?.manifest?.id) === id) ?? null;
}

function hasTokens(tokens) {
  return !!tokens && typeof tokens === "object" && Object.values(tokens).some((v) => v !== "" && v != null);
}

export function createPageTheme({ win = globalThis, doc = globalThis.document, t }) {
  const root = doc.documentElement;
  const supports = (property, value) => win.CSS?.supports?.(property, value) === true;
  let mode = "system";
  let media = null;
  try {
    media = win.matchMedia?.(DARK_QUERY) ?? null;
  } catch {
    media = null;
  }

  function setData(name, value) {
    if (value == null) delete root.dataset[name];
    else root.dataset[name] = String(value);
  }

  function writeTokens(tokens) {
    for (const [property, value] of tokenWrites(tokens, supports)) {
      if (value == null) root.style.removeProperty(property);
      else root.style.setProperty(property, value);
    }
  }

  function applyTheme(next) {
    mode = normalizeThemeMode(next);
    const dark = mode === "dark" || (mode === "system" && media?.matches === true);
    setData("themeMode", mode);
    setData("theme", dark ? "dark" : "light");
  }

  function applyGallery(gallery) {
    if (isThemedGallery(gallery) && hasCompleteTokens(gallery.panel)) {
      writeTokens(gallery.panel);
      setData("galleryTheme", trimmed(gallery.themeId));
      setData("gallerySlot", trimmed(gallery.slot));
    } else {
      for (const property of MAPPED_PROPERTIES) root.style.removeProperty(property);
      setData("galleryTheme", null);
      setData("gallerySlot", null);
    }
  }

  function applyThemeFromState(state) {
    const gallery = state?.gallery;
    if (isGalleryDrivenTheme(gallery)) {
      setData("theme", gallerySurface(gallery));
      setData("themeMode", "gallery");
      setData("galleryDrivenTheme", "true");
      lockThemeControl(doc, t);
      return;
    }
    setData("galleryDrivenTheme", null);
    applyTheme(state?.themeMode);
    unlockThemeControl(doc, mode);
  }

  function applyTint(state) {
    const id = trimmed(state?.panelTintId) || DEFAULT_PANEL_TINT_ID;
    const install = id === DEFAULT_PANEL_TINT_ID ? null : findPanelTint(state?.panelTintInstalls, id);
    const tokens = install?.manifest?.tokens;
    if (!hasTokens(tokens)) {
      setData("panelTint", null);
      setData("panelTintDrivenTheme", null);
      return;
    }
    writeTokens(tokens);
    setData("panelTint", id);
    if (!root.dataset.galleryTheme) setData("galleryTheme", id);
    const surface = surfaceThemeOf(install.manifest.surfaceTheme);
    if (surface) {
      setData("theme", surface);
      setData("themeMode", "panel");
      setData("panelTintDrivenTheme", "true");
    } else {
      setData("panelTintDrivenTheme", null);
    }
  }

  function applyPanelOpacity(value) {
    const m = normalizePanelOpacityMode(value);
    setData("panelOpacity", m);
    writePanelOpacity(root, m);
  }

  function applyIdleOpacity(value) {
    const v = normalizeIdleOpacity(value);
    root.style.setProperty("--desktop-panel-idle-opacity", (v / 100).toFixed(2));
    setData("desktopPanelIdleOpacity", String(v));
  }

  media?.addEventListener?.("change", () => {
    if (root.dataset.galleryDrivenTheme === "true" || root.dataset.panelTintDrivenTheme === "true") return;
    applyTheme(mode);
  });

  return {
    applyTheme, applyGallery, applyThemeFromState, applyTint, applyPanelOpacity, applyIdleOpacity,
    isTimeGallery: (state) => isTimeGalleryTheme(state?.gallery),
    mode: () => mode,
  };
}
