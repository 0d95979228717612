// What a store card says: whether its item is active, in the library and
// ready, its main button and whether it offers a delete.
import { DEFAULT_THEME_ID, DEFAULT_PANEL_ID } from "./catalogue.js";

const KINDS = Object.freeze({ orb: "orb", panel: "panel" });

/**
 * The item's state. `ctx`: `library` (ids), `currentThemeId` (the state's
 * gallery theme, else the default), `currentThemeInstalled` (false when the
 * state says its files are gone), `galleryInstalls` ([{ themeId, ready }]),
 * `activeOrbStyle`, `activePanelTint`, `isPackageReady(kind, id)` and
 * `officialPluginIds` (the page's own plugins, which are no downloads).
 */
export function cardState(card, ctx = {}) {
  const library = new Set(ctx.library ?? []);
  const isReady = (kind) => Boolean(ctx.isPackageReady?.(kind, card.id));
  if (card.tab === "gallery") {
    const current = ctx.currentThemeId || DEFAULT_THEME_ID;
    const isDefault = card.id === DEFAULT_THEME_ID;
    let ready = isDefault;
    if (!ready && card.id === current) ready = ctx.currentThemeInstalled !== false;
    if (!ready) ready = Boolean((ctx.galleryInstalls ?? []).find((i) => i?.themeId === card.id)?.ready);
    return { active: card.id === current, inLibrary: isDefault || library.has(card.id), ready };
  }
  if (card.tab === "orb" || card.tab === "panel") {
    const active = card.tab === "orb" ? ctx.activeOrbStyle : ctx.activePanelTint;
    const included = card.includedByDefault === true;
    return { active: card.id === active, inLibrary: included || library.has(card.id), ready: included || isReady(KINDS[card.tab]) };
  }
  const inLibrary = library.has(card.id);
  let ready;
  if (card.includedByDefault) ready = true;
  else if ((ctx.officialPluginIds ?? []).includes(card.id)) ready = inLibrary;
  else ready = isReady("plugin");
  return { active: false, inLibrary, ready };
}

/**
 * The main button: { label, disabled, active } from the state and the
 * item's download display ({ itemId, percent, label } or null). `t` looks
 * up catalogue texts.
 */
export function mainButton(card, state, download, t) {
  const activeReady = state.active && state.ready;
  if (download && download.itemId === card.id) {
    return { label: `${download.label || t("store.downloading")} ${download.percent}%`, disabled: true, active: activeReady };
  }
  const button = (key, disabled = false) => ({ label: t(key), disabled, active: activeReady });
  if (card.tab === "gallery") {
    if (activeReady) return button("store.active", true);
    if (card.id === DEFAULT_THEME_ID) return button("store.switch");
    if (state.inLibrary) return button(state.ready ? "store.switch" : "store.redownload");
    return button("store.install");
  }
  if (card.tab === "orb" || card.tab === "panel") {
    if (activeReady) return button("store.active", true);
    if (state.inLibrary) return button(state.ready ? "store.apply" : "store.redownload");
    return button("store.install");
  }
  if (state.inLibrary) return state.ready ? button("store.installed", true) : button("store.redownload");
  return button("store.install");
}

/** On the Downloaded tab: themes but the default, and packages neither included nor the default tint. */
export function offersDelete(card, tab) {
  if (tab !== "downloaded") return false;
  if (card.tab === "gallery") return card.id !== DEFAULT_THEME_ID;
  return !card.includedByDefault && card.id !== DEFAULT_PANEL_ID;
}

/** A progress percent rounded and clamped to 0..100. */
export function clampPercent(percent) {
  const n = Math.round(Number(percent));
  return Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : 0;
}
