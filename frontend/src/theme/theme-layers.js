// The theme layers of the panel page: the theme mode, the gallery theme's
// tokens and surface, the panel opacity, the panel tint and orb style with
// their registries, storage and synchronisation between open pages, and the
// layout. Everything it writes goes on the root element as data attributes
// and custom properties; the style sheets select their layers from those.
import {
  STORAGE_KEYS, CHANNELS, normalizeThemeMode, normalizePanelOpacityMode, normalizeLayoutMode,
} from "../shared/themed-select.js";
import {
  MAPPED_PROPERTIES, writePanelOpacity, tokenWrites, isThemedGallery, hasCompleteTokens,
  isGalleryDrivenTheme, isTimeGalleryTheme, isSingleGalleryTheme, gallerySurface, surfaceThemeOf,
} from "./tokens.js";
import { lockThemeControl, unlockThemeControl } from "./theme-control.js";

export const DEFAULT_ORB_STYLE_ID = "vellomar.orb.default";
export const DEFAULT_PANEL_TINT_ID = "vellomar.panel.default";
export const COLOR_SCHEME_QUERY = "(prefers-color-scheme: light)";
const ORB_MESSAGE = "vellomar:orb-style";
const TINT_MESSAGE = "vellomar:panel-tint";

const BUILT_IN_ORB_STYLE = Object.freeze({
  id: DEFAULT_ORB_STYLE_ID, attrValue: "", titleZh: "Vellomar Default", titleEn: "Vellomar Default",
  description: "Vellomar default orb style.", includedByDefault: true,
});
const BUILT_IN_PANEL_TINT = Object.freeze({
  id: DEFAULT_PANEL_TINT_ID, titleZh: "跟随主题", titleEn: "Follow theme", includedByDefault: true, tokens: null,
  surfaceTheme: "",
});

const trimmed = (value) => (typeof value === "string" ? value.trim() : "");

/** Puts each valid entry in place of the one with its id, else appends it. */
function registerInto(registry, entries, valid) {
  let count = 0;
  for (const entry of Array.isArray(entries) ? entries : []) {
    const record = valid(entry);
    if (!record) continue;
    const at = registry.findIndex((e) => e.id === record.id);
    if (at >= 0) registry[at] = record;
    else registry.push(record);
    count += 1;
  }
  return count;
}

function orbStyleRecord(entry) {
  const id = trimmed(entry?.id);
  const attrValue = trimmed(entry?.attrValue);
  if (!id || !attrValue) return null;
  return {
    id, attrValue, titleZh: String(entry.titleZh ?? ""), titleEn: String(entry.titleEn ?? ""),
    description: String(entry.description ?? ""), includedByDefault: entry.includedByDefault === true,
  };
}

function panelTintRecord(entry) {
  const id = trimmed(entry?.id);
  const tokens = entry?.tokens;
  if (!id || !tokens || typeof tokens !== "object" || Array.isArray(tokens)) return null;
  return {
    id, titleZh: String(entry.titleZh ?? ""), titleEn: String(entry.titleEn ?? ""),
    includedByDefault: entry.includedByDefault === true, tokens: { ...tokens },
    surfaceTheme: surfaceThemeOf(entry.surfaceTheme),
  };
}

/**
 * Options: win, doc, els (root, panel, orbButton, panelView, settingsView),
 * bridge, logger, t, getLatestState, applyState (applies a returned
 * UIState), reloadPackages (the plugin host's package reload), and the
 * page's hooks renderStore, reloadLayoutStorage, syncLayoutControl.
 */
export function createThemeLayers({
  win = globalThis, doc = globalThis.document, els = {}, bridge, logger = console, t = (k) => k,
  getLatestState = () => null, applyState = () => {}, reloadPackages = () => Promise.resolve(),
  renderStore = () => {}, reloadLayoutStorage = () => {}, syncLayoutControl = () => {},
}) {
  const root = els.root ?? doc.documentElement;
  const supports = (property, value) => win.CSS?.supports?.(property, value) === true;
  const storage = (() => {
    try {
      return win.localStorage ?? null;
    } catch {
      return null;
    }
  })();
  const orbStyleRegistry = [{ ...BUILT_IN_ORB_STYLE }];
  const panelTintRegistry = [{ ...BUILT_IN_PANEL_TINT }];
  const pendingReload = { orbStyle: null, panelTint: null };
  const channels = { orbStyle: null, panelTint: null };
  const schemeListeners = new Set();
  let modeInUse = "system";
  let layoutInUse = "classic";
  let colorScheme = null;

  function setData(name, value) {
    if (value == null) delete root.dataset[name];
    else root.dataset[name] = String(value);
  }

  function readStored(key, warning) {
    try {
      return trimmed(storage?.getItem(key) ?? "");
    } catch (error) {
      logger.warn(warning, error);
      return "";
    }
  }

  let activeOrb = readStored(STORAGE_KEYS.orbStyle, "failed to load orb style") || DEFAULT_ORB_STYLE_ID;
  let activeTint = readStored(STORAGE_KEYS.panelTint, "failed to load panel tint") || DEFAULT_PANEL_TINT_ID;

  // --- theme mode, opacity, tokens -----------------------------------------

  function prefersLight() {
    try {
      return win.matchMedia?.(COLOR_SCHEME_QUERY)?.matches === true;
    } catch {
      return false;
    }
  }

  function resolvedTheme(mode) {
    const m = normalizeThemeMode(mode);
    if (m === "light" || m === "dark") return m;
    return prefersLight() ? "light" : "dark";
  }

  function applyTheme(mode) {
    modeInUse = normalizeThemeMode(mode);
    setData("themeMode", modeInUse);
    setData("theme", resolvedTheme(modeInUse));
  }

  function applyPanelOpacity(mode) {
    const m = normalizePanelOpacityMode(mode);
    setData("panelOpacity", m);
    writePanelOpacity(root, m);
  }

  function writeTokens(tokens) {
    for (const [property, value] of tokenWrites(tokens, supports)) {
      if (value == null) root.style.removeProperty(property);
      else root.style.setProperty(property, value);
    }
  }

  function removeMappedProperties() {
    for (const property of MAPPED_PROPERTIES) root.style.removeProperty(property);
  }

  function applyGalleryDrivenSurfaceTheme(gallery) {
    if (!isGalleryDrivenTheme(gallery)) {
      setData("galleryDrivenTheme", null);
      return false;
    }
    setData("theme", gallerySurface(gallery));
    setData("themeMode", "gallery");
    setData("galleryDrivenTheme", "true");
    return true;
  }

  function applyGalleryPanelTokens(gallery) {
    if (isThemedGallery(gallery) && hasCompleteTokens(gallery.panel)) {
      writeTokens(gallery.panel);
      setData("galleryTheme", gallery.themeId.trim());
      setData("gallerySlot", trimmed(gallery.slot));
      applyGalleryDrivenSurfaceTheme(gallery);
      return;
    }
    removeMappedProperties();
    for (const name of ["galleryTheme", "gallerySlot", "galleryDrivenTheme"]) setData(name, null);
  }

  // --- the settings view's theme control, when it is there -----------------

  function syncThemeControlLocked() {
    lockThemeControl(doc, t);
  }

  function syncThemeControlUnlocked(mode) {
    unlockThemeControl(doc, mode);
  }

  function syncThemeControl(mode, gallery) {
    if (isGalleryDrivenTheme(gallery)) {
      applyGalleryDrivenSurfaceTheme(gallery);
      syncThemeControlLocked();
    } else {
      applyTheme(mode);
      syncThemeControlUnlocked(mode);
    }
  }

  // --- package reloads, shared per kind ------------------------------------

  function reloadOnce(kind) {
    pendingReload[kind] ??= Promise.resolve()
      .then(() => reloadPackages(kind))
      .finally(() => {
        pendingReload[kind] = null;
      });
    return pendingReload[kind];
  }

  async function reloadLogged(kind, warning) {
    try {
      await reloadOnce(kind);
    } catch (error) {
      logger.warn(warning, error);
    }
  }

  function safeRenderStore() {
    try {
      renderStore();
    } catch (error) {
      logger.error("store render failed:", error);
    }
  }

  /** The shared steps of making an orb style or a panel tint the active one. */
  function persistChoice(kind, id, { persist, native, broadcast }, texts) {
    if (persist) {
      try {
        storage?.setItem(kind.storageKey, id);
      } catch (error) {
        logger.warn(texts.save, error);
      }
    }
    let saved = Promise.resolve();
    if (native && bridge?.has?.(kind.setter)) {
      saved = bridge.call(kind.setter, id).then((state) => {
        if (state && typeof state === "object") applyState(state);
      }).catch((error) => logger.warn(texts.nativeSave, error));
    }
    kind.show();
    if (broadcast) {
      try {
        channels[kind.name]?.postMessage({ type: kind.message, [kind.field]: id });
      } catch (error) {
        logger.warn(texts.broadcast, error);
      }
    }
    return saved;
  }

  /**
   * Making an id active (with the flags persist, native, broadcast), the
   * user's choice (all three) and the sync from another page or a state
   * (none, after one package reload when the id is not registered yet).
   */
  function choiceFlow(kind, texts, { normalize, missing, set }) {
    const make = (id, flags) => {
      const active = normalize(id);
      set(active);
      return persistChoice(kind, active, flags, texts);
    };
    return {
      apply: (id) => make(id, { persist: true, native: true, broadcast: true }),
      async sync(id) {
        if (missing(normalize(id))) await reloadLogged(kind.name, texts.reload);
        make(id, {});
      },
    };
  }

  // --- orb style -------------------------------------------------------------

  const orbEntry = (id) => orbStyleRegistry.find((e) => e.id === id);
  const normalizeOrbId = (id) => trimmed(id) || DEFAULT_ORB_STYLE_ID;
  const isOrbStyleMissing = (id) => id !== DEFAULT_ORB_STYLE_ID && !orbEntry(id)?.attrValue;

  function setOrbStyleAttribute() {
    const value = orbEntry(activeOrb)?.attrValue ?? "";
    for (const node of [els.panel, els.orbButton]) {
      if (!node) continue;
      if (value) node.setAttribute("data-orb-style", value);
      else node.removeAttribute("data-orb-style");
    }
  }

  const ORB = {
    name: "orbStyle", storageKey: STORAGE_KEYS.orbStyle, setter: "SetOrbStyle", message: ORB_MESSAGE, field: "styleId",
    show: () => {
      setOrbStyleAttribute();
      safeRenderStore();
    },
  };
  const orbChoice = choiceFlow(ORB, {
    save: "failed to save orb style", nativeSave: "failed to save orb style setting", broadcast: "failed to broadcast orb style",
    reload: "reload orb style package failed",
  }, { normalize: normalizeOrbId, missing: isOrbStyleMissing, set: (id) => { activeOrb = id; } });
  const applyOrbStyle = orbChoice.apply;
  const syncOrbStyle = orbChoice.sync;

  function applyOrbStyleFromState(state) {
    const id = trimmed(state?.orbStyleId);
    if (id) {
      if (id === activeOrb && !isOrbStyleMissing(id)) setOrbStyleAttribute();
      else syncOrbStyle(id).catch((error) => logger.warn("failed to sync orb style from state", error));
      return;
    }
    if (isOrbStyleMissing(activeOrb)) {
      syncOrbStyle(activeOrb).catch((error) => logger.warn("failed to refresh active orb style package", error));
    }
  }

  // --- panel tint ------------------------------------------------------------

  const tintEntry = (id) => panelTintRegistry.find((e) => e.id === id);
  const normalizeTintId = (id) => trimmed(id) || DEFAULT_PANEL_TINT_ID;
  const isPanelTintMissing = (id) => id !== DEFAULT_PANEL_TINT_ID && !tintEntry(id)?.tokens;

  function applyActivePanelTint({ renderStore: render = true } = {}) {
    const entry = tintEntry(activeTint);
    const state = getLatestState();
    const previousTint = root.dataset.panelTint;
    // A gallery attribute that an earlier tint set goes with that tint.
    if (previousTint && root.dataset.galleryTheme === previousTint) setData("galleryTheme", null);
    let applied = false;
    if (activeTint === DEFAULT_PANEL_TINT_ID || !entry?.tokens) {
      setData("panelTint", null);
      setData("panelTintDrivenTheme", null);
      if (state) {
        applyGalleryPanelTokens(state.gallery);
        syncThemeControl(state.themeMode, state.gallery);
        applyPanelOpacity(state.panelOpacityMode || "standard");
      } else {
        removeMappedProperties();
        applyTheme(modeInUse);
        applyPanelOpacity("standard");
      }
    } else {
      writeTokens(entry.tokens);
      setData("panelTint", entry.id);
      if (!root.dataset.galleryTheme) setData("galleryTheme", entry.id);
      const surface = surfaceThemeOf(entry.surfaceTheme);
      if (surface) {
        setData("theme", surface);
        setData("themeMode", "panel");
        setData("panelTintDrivenTheme", "true");
      } else {
        setData("panelTintDrivenTheme", null);
        if (state) syncThemeControl(state.themeMode, state.gallery);
      }
      applied = true;
    }
    if (render) safeRenderStore();
    return applied;
  }

  const TINT = {
    name: "panelTint", storageKey: STORAGE_KEYS.panelTint, setter: "SetPanelTint", message: TINT_MESSAGE, field: "tintId",
    show: () => applyActivePanelTint(),
  };
  const tintChoice = choiceFlow(TINT, {
    save: "failed to save panel tint", nativeSave: "failed to save panel tint setting",
    broadcast: "failed to broadcast panel tint", reload: "reload panel tint package failed",
  }, { normalize: normalizeTintId, missing: isPanelTintMissing, set: (id) => { activeTint = id; } });
  const applyPanelTint = tintChoice.apply;
  const syncPanelTint = tintChoice.sync;

  function applyPanelTintFromState(state) {
    const id = trimmed(state?.panelTintId);
    if (id) {
      activeTint = id;
      if (!isPanelTintMissing(id)) applyActivePanelTint();
      else syncPanelTint(id).catch((error) => logger.warn("failed to sync panel tint from state", error));
      return;
    }
    if (isPanelTintMissing(activeTint)) {
      syncPanelTint(activeTint).catch((error) => logger.warn("failed to refresh active panel tint package", error));
    } else {
      applyActivePanelTint();
    }
  }

  // --- layout ----------------------------------------------------------------

  function applyPageLayoutMode(state) {
    const layout = normalizeLayoutMode(state?.layoutMode);
    const changed = layout !== layoutInUse;
    layoutInUse = layout;
    for (const node of [root, els.panel, els.panelView, els.settingsView]) {
      if (node) node.dataset.layoutMode = layout;
    }
    try {
      syncLayoutControl(layout, layout);
    } catch (error) {
      logger.error("layout control failed:", error);
    }
    if (changed) {
      Promise.resolve()
        .then(() => reloadLayoutStorage(layout))
        .catch((error) => logger.error("reload layout storage failed:", error));
    }
    return changed;
  }

  // --- state, boot, other pages ----------------------------------------------

  /** The looks of a state: gallery tokens, theme control, panel opacity. */
  function applyStateLook(state) {
    applyGalleryPanelTokens(state?.gallery);
    syncThemeControl(state?.themeMode, state?.gallery);
    applyPanelOpacity(state?.panelOpacityMode || "standard");
  }

  /** The choices of a state: orb style, then panel tint (which wins over the gallery). */
  function applyStateChoices(state) {
    applyOrbStyleFromState(state);
    applyPanelTintFromState(state);
  }

  function openChannel(kind, warning, onMessage) {
    try {
      const Channel = win.BroadcastChannel;
      if (typeof Channel !== "function") throw new Error("BroadcastChannel is not available");
      const channel = new Channel(CHANNELS[kind]);
      channel.onmessage = (event) => onMessage(event?.data);
      channels[kind] = channel;
    } catch (error) {
      channels[kind] = null;
      logger.warn(warning, error);
    }
  }

  function onColorSchemeChange() {
    if (root.dataset.galleryDrivenTheme === "true" || root.dataset.panelTintDrivenTheme === "true") return;
    applyTheme(modeInUse);
    for (const listener of schemeListeners) {
      try {
        listener(prefersLight());
      } catch (error) {
        logger.error("colour scheme listener failed:", error);
      }
    }
  }

  /** Channels, storage events and the colour-scheme listener; the orb attribute and the stored tint. */
  function start() {
    openChannel("orbStyle", "failed to bind orb style sync channel", (data) => {
      if (data?.type !== ORB_MESSAGE) return;
      syncOrbStyle(data.styleId).catch((error) => logger.warn("failed to sync orb style message", error));
    });
    openChannel("panelTint", "failed to bind panel tint sync channel", (data) => {
      if (data?.type !== TINT_MESSAGE) return;
      syncPanelTint(data.tintId).catch((error) => logger.warn("failed to sync panel tint message", error));
    });
    win.addEventListener?.("storage", (event) => {
      if (event.key === STORAGE_KEYS.orbStyle) {
        syncOrbStyle(event.newValue ?? "").catch((error) => logger.warn("failed to sync orb style storage event", error));
      } else if (event.key === STORAGE_KEYS.panelTint) {
        syncPanelTint(event.newValue ?? "").catch((error) => logger.warn("failed to sync panel tint storage event", error));
      }
    });
    try {
      colorScheme = win.matchMedia?.(COLOR_SCHEME_QUERY) ?? null;
      colorScheme?.addEventListener?.("change", onColorSchemeChange);
    } catch (error) {
      logger.warn("failed to watch the colour scheme", error);
    }
    setOrbStyleAttribute();
    applyActivePanelTint({ renderStore: false });
  }

  /** The data attributes of the root element, for the page trace. */
  function snapshotAttributes() {
    const d = root.dataset;
    return {
      theme: d.theme ?? "", themeMode: d.themeMode ?? "", galleryTheme: d.galleryTheme ?? "",
      gallerySlot: d.gallerySlot ?? "", panelTint: d.panelTint ?? "", panelOpacity: d.panelOpacity ?? "",
      layoutMode: d.layoutMode ?? "",
    };
  }

  return {
    applyTheme, resolvedTheme, applyPanelOpacity, applyGalleryPanelTokens, applyGalleryDrivenSurfaceTheme,
    isGalleryDrivenTheme, isTimeGalleryTheme, isSingleGalleryTheme,
    syncThemeControl, syncThemeControlLocked, syncThemeControlUnlocked,
    applyOrbStyle, applyPanelTint, syncOrbStyle, syncPanelTint, applyActivePanelTint, setOrbStyleAttribute,
    activeOrbStyle: () => activeOrb, activePanelTint: () => activeTint,
    registerOrbStyles: (entries) => registerInto(orbStyleRegistry, entries, orbStyleRecord),
    registerPanelTints: (entries) => registerInto(panelTintRegistry, entries, panelTintRecord),
    orbStyleRegistry: () => orbStyleRegistry.map((e) => ({ ...e })),
    panelTintRegistry: () => panelTintRegistry.map((e) => ({ ...e })),
    applyPageLayoutMode, effectiveLayoutMode: () => layoutInUse,
    applyStateLook, applyStateChoices, start, snapshotAttributes,
    /** The settings view listens here instead of binding its own media listener. */
    onColorSchemeChange: (listener) => {
      schemeListeners.add(listener);
      return () => schemeListeners.delete(listener);
    },
    modeInUse: () => modeInUse,
  };
}
