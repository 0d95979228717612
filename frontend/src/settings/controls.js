// The controls of the settings views and their setters: sections, the
// state-driven labels and switches, the optimistic setters that return to
// the state's value when the call fails, custom paths and the display list.
// The page that hosts the view gives an adapter for what differs between
// the settings window and the panel page.
import {
  normalizeThemeMode, normalizePanelOpacityMode, normalizeLayoutMode, normalizeUISize, normalizeIdleOpacity,
} from "../shared/themed-select.js";
import { themedSelect } from "../shared/themed-select.js";

const UI_SIZE_DELAY_MS = 140;
const LANGUAGE_MODES = Object.freeze({
  "zh": "zh-CN", "zh-cn": "zh-CN", "zh-hans": "zh-CN", "zh-hans-cn": "zh-CN",
  "en": "en-US", "en-us": "en-US", "en-gb": "en-US",
});

/** "zh-CN", "en-US" or "system". */
export function normalizeLanguageMode(value) {
  const key = String(value ?? "").trim().toLowerCase().replaceAll("_", "-");
  return LANGUAGE_MODES[key] ?? "system";
}

/** A field read with a lower-case or a capitalised first letter. */
export function field(record, name) {
  if (!record || typeof record !== "object") return undefined;
  if (record[name] !== undefined) return record[name];
  return record[name.charAt(0).toUpperCase() + name.slice(1)];
}

/** The title and body that tell the user a preference was not saved, with the reason. */
export function saveFailedMessage(t, error) {
  const message = String(error?.message ?? error ?? "").trim() || t("settings.updateUnknownError");
  return { title: t("settings.saveFailedTitle"), body: t("settings.saveFailedBody", { message }) };
}

/** The label of a display: name or "Display N" or the default, primary, size, scale. */
export function displayLabel(display, t) {
  const parts = [];
  const name = String(field(display, "name") ?? "").trim();
  const index = Number(field(display, "index"));
  if (name) parts.push(name);
  else if (Number.isFinite(index) && index > 0) parts.push(`Display ${index}`);
  else parts.push(t("settings.desktopPanelMonitorDefault"));
  if (field(display, "primary") === true) parts.push(t("settings.desktopPanelMonitorPrimary"));
  const bounds = field(display, "bounds") ?? {};
  const width = Number(field(bounds, "right")) - Number(field(bounds, "left"));
  const height = Number(field(bounds, "bottom")) - Number(field(bounds, "top"));
  if (width > 0 && height > 0) parts.push(`${width}x${height}`);
  const scale = Number(field(display, "scale"));
  if (Number.isFinite(scale) && scale > 0) parts.push(`${Math.round(scale * 100)}%`);
  return parts.join(" · ");
}

/** The options of the display select and the value to select. */
export function displayOptions(state, t) {
  const list = Array.isArray(state?.desktopPanelMonitors) ? state.desktopPanelMonitors : [];
  if (list.length === 0) return { options: [{ value: "", label: t("settings.desktopPanelMonitorUnavailable") }], value: "", empty: true };
  const options = list.map((d) => ({ value: String(field(d, "id") ?? ""), label: displayLabel(d, t) }));
  const wanted = String(state?.desktopPanelMonitorId ?? "");
  return { options, value: options.some((o) => o.value === wanted) ? wanted : options[0].value, empty: false };
}

/**
 * Options: win, doc, root (holds the markup), t, i18n, logger, adapter:
 *   available(name) -> whether to call at all; call(name, ...args) -> Promise;
 *   applyState(state); latestState(); theme {applyTheme, applyPanelOpacity,
 *   applyIdleOpacity, isGalleryDriven(state)}; alertPlain(title, body);
 *   confirmRemove(path) -> Promise<bool>; pathFailed(error);
 *   saveFailed(error) (tells the user a preference was not saved);
 *   onLanguageSwitch(); openExternal(url); onSection(id) (optional: the
 *   section shown).
 */
export function createSettingsControls({ win = globalThis, doc = globalThis.document, root, t, i18n, logger = console, adapter }) {
  const $ = (id) => doc.getElementById(id);
  const all = (selector) => [...root.querySelectorAll(selector)];
  const local = { uiSizeTimer: null, ownSliderWrite: false, uiSizePending: false };

  // --- sections -----------------------------------------------------------

  function sectionIds() {
    return [...new Set(all(".settings-nav__item").map((item) => item.dataset.target).filter(Boolean))]
      .filter((id) => doc.getElementById(id));
  }

  function showSection(target, { jump = true } = {}) {
    const ids = sectionIds();
    if (ids.length === 0) return "";
    const chosen = ids.includes(target) ? target : ids[0];
    for (const item of all(".settings-nav__item")) {
      const on = item.dataset.target === chosen;
      item.classList.toggle("active", on);
      if (on) item.setAttribute("aria-current", "page");
      else item.removeAttribute("aria-current");
    }
    for (const id of ids) {
      const sectionEl = $(id);
      sectionEl.hidden = id !== chosen;
      sectionEl.setAttribute("aria-hidden", id !== chosen ? "true" : "false");
    }
    const scroll = $("settingsScroll");
    if (jump && scroll) scroll.scrollTop = 0;
    adapter.onSection?.(chosen);
    return chosen;
  }

  function bindSettingsNav() {
    const active = all(".settings-nav__item").find((item) => item.classList.contains("active"));
    showSection(active?.dataset.target, { jump: false });
    for (const item of all(".settings-nav__item")) {
      item.addEventListener("click", () => showSection(item.dataset.target));
    }
  }

  // --- state-driven displays ------------------------------------------------

  function setSwitch(el, on, onKey, offKey) {
    if (!el) return;
    el.classList.toggle("setting-switch--on", on);
    el.setAttribute("aria-checked", on ? "true" : "false");
    el.setAttribute("aria-label", t(on ? onKey : offKey));
  }

  function setCard(el, { on, locked = false, label, description }) {
    if (!el) return;
    el.classList.toggle("settings-action-card--on", on);
    el.classList.toggle("settings-action-card--off", !on);
    el.classList.toggle("settings-action-card--locked", locked);
    el.setAttribute("aria-pressed", on ? "true" : "false");
    el.setAttribute("aria-label", label);
    const descriptionEl = el.querySelector("[data-action-card-description]");
    if (descriptionEl) descriptionEl.textContent = description;
  }

  function setPath(el, path) {
    if (!el) return;
    const value = typeof path === "string" && path.trim() ? path : "";
    el.textContent = value || "--";
    el.title = value;
  }

  function renderCustomPaths(state) {
    const list = $("customPathsList");
    if (!list) return;
    const paths = Array.isArray(state?.desktop?.customPaths) ? state.desktop.customPaths.filter((p) => typeof p === "string" && p) : [];
    if (paths.length === 0) {
      const empty = doc.createElement("li");
      empty.className = "custom-paths__empty";
      empty.textContent = t("settings.noCustomPaths");
      list.replaceChildren(empty);
      return;
    }
    list.replaceChildren(...paths.map((path) => {
      const item = doc.createElement("li");
      item.className = "custom-paths__row";
      const label = doc.createElement("span");
      label.className = "custom-paths__path";
      label.textContent = path;
      label.title = path;
      const remove = doc.createElement("button");
      remove.type = "button";
      remove.className = "custom-paths__remove";
      remove.textContent = t("settings.removeCustomPath");
      remove.setAttribute("aria-label", `${t("settings.removeCustomPath")} ${path}`);
      remove.addEventListener("click", () => removeCustomPath(path));
      item.append(label, remove);
      return item;
    }));
  }

  function syncCards(state) {
    const iconsVisible = state?.desktopIconsHidden !== true;
    setCard($("toggleDesktopButton"), {
      on: iconsVisible,
      label: t(iconsVisible ? "settings.hideDesktopIcons" : "settings.showDesktopIcons"),
      description: t(iconsVisible ? "settings.desktopIconsCardVisibleDescription" : "settings.desktopIconsCardHiddenDescription"),
    });
    const panelOn = state?.desktopPanelEnabled === true;
    const orbVisible = state?.floatingOrbVisible !== false;
    const orb = $("floatingOrbButton");
    setCard(orb, {
      on: orbVisible && !panelOn, locked: panelOn,
      label: t(panelOn ? "settings.floatingOrbDisabledByDesktopPanel" : orbVisible ? "settings.hideFloatingOrb" : "settings.showFloatingOrb"),
      description: t(panelOn ? "settings.floatingOrbCardDesktopPanelDescription"
        : orbVisible ? "settings.floatingOrbCardVisibleDescription" : "settings.floatingOrbCardHiddenDescription"),
    });
    if (orb) orb.disabled = panelOn;
    const autoStart = state?.autoStartEnabled === true;
    setCard($("autoStartButton"), {
      on: autoStart,
      label: t(autoStart ? "settings.disableAutostart" : "settings.enableAutostart"),
      description: t(autoStart ? "settings.autostartCardOnDescription" : "settings.autostartCardOffDescription"),
    });
  }

  function syncDesktopPanelControl(state) {
    const on = state?.desktopPanelEnabled === true;
    setSwitch($("desktopPanelButton"), on, "settings.desktopPanelOn", "settings.desktopPanelOff");
    const { options, value, empty } = displayOptions(state, t);
    themedSelect($("desktopPanelMonitorSelect"), options, value, empty);
    syncIdleOpacity(state?.desktopPanelIdleOpacity);
  }

  function syncIdleOpacity(value) {
    const v = normalizeIdleOpacity(value);
    const input = $("desktopPanelOpacityInput");
    if (input) input.value = String(v);
    const label = $("desktopPanelOpacityValue");
    if (label) label.textContent = t("settings.desktopPanelOpacityValue", { value: v });
    adapter.theme.applyIdleOpacity(v);
  }

  function syncUISizeControl(value) {
    const v = normalizeUISize(value);
    const input = $("uiSizeInput");
    if (input && !local.ownSliderWrite) input.value = String(v);
    const label = $("uiSizeValue");
    if (label) label.textContent = `${v}%`;
  }

  function markSegmented(attr, value) {
    for (const button of all(`[data-${attr}]`)) {
      const on = button.dataset[camel(attr)] === value;
      button.classList.toggle("segmented-control__button--active", on);
      button.setAttribute("aria-pressed", on ? "true" : "false");
    }
  }

  function syncPanelOpacityControl(mode) {
    markSegmented("panel-opacity-option", normalizePanelOpacityMode(mode));
  }

  function syncLanguageControl(mode) {
    markSegmented("language-option", normalizeLanguageMode(mode));
  }

  function syncLayoutControl(layout) {
    const value = normalizeLayoutMode(layout);
    for (const button of all("[data-layout-option]")) {
      const on = normalizeLayoutMode(button.dataset.layoutOption) === value;
      button.classList.toggle("layout-option--active", on);
      button.setAttribute("aria-pressed", on ? "true" : "false");
    }
  }

  function syncHotkeyOpensSearch(state) {
    setSwitch($("hotkeyOpensSearchButton"), state?.hotkeyOpensSearch === true,
      "settings.hotkeyOpensSearchOn", "settings.hotkeyOpensSearchOff");
  }

  /** Everything the state drives, except the theme layers and the language. */
  function apply(state) {
    const label = $("appVersionLabel");
    if (label) label.textContent = state?.version ? `v${state.version}` : "v--";
    setPath($("userDesktopPath"), state?.desktop?.userDesktopPath);
    setPath($("publicDesktopPath"), state?.desktop?.publicDesktopPath);
    renderCustomPaths(state);
    syncCards(state);
    syncHotkeyOpensSearch(state);
    setSwitch($("autoHideOrbFullscreenButton"), state?.autoHideOrbFullscreen === true,
      "settings.autoHideOrbFullscreenOn", "settings.autoHideOrbFullscreenOff");
    syncDesktopPanelControl(state);
    syncUISizeControl(state?.uiSizePercent);
  }

  function syncAfterTheme(state) {
    syncLayoutControl(state?.layoutMode);
    syncLanguageControl(state?.languageMode);
    syncPanelOpacityControl(state?.panelOpacityMode);
  }

  // --- setters ----------------------------------------------------------------

  const latest = () => adapter.latestState() ?? {};

  async function run(name, args, { onFailure, busy = [] } = {}) {
    if (!adapter.available(name)) return false;
    for (const el of busy) if (el) el.disabled = true;
    try {
      const state = await adapter.call(name, ...args);
      if (state && typeof state === "object") adapter.applyState(state);
      return true;
    } catch (error) {
      logger.error(`${name} failed:`, error);
      onFailure?.(error);
      return false;
    } finally {
      for (const el of busy) if (el) el.disabled = false;
    }
  }

  /**
   * A setter of a stored preference: when the native side could not save
   * it, nothing was applied there, so the user is told and the control and
   * the page show the state's value again.
   */
  function save(name, args, { onFailure, busy } = {}) {
    return run(name, args, {
      busy,
      onFailure: (error) => {
        onFailure?.(error);
        const state = adapter.latestState();
        if (state) adapter.applyState(state);
        adapter.saveFailed(error);
      },
    });
  }

  function scheduleUISizeSave(value) {
    const v = normalizeUISize(value);
    syncUISizeControl(v);
    win.clearTimeout(local.uiSizeTimer);
    local.ownSliderWrite = true;
    local.uiSizeTimer = win.setTimeout(() => {
      local.uiSizeTimer = null;
      const release = () => {
        if (local.uiSizeTimer === null) local.ownSliderWrite = false;
      };
      save("SetUISizePercent", [v], { onFailure: release }).finally(release);
    }, UI_SIZE_DELAY_MS);
  }

  function savePanelOpacityMode(mode) {
    const m = normalizePanelOpacityMode(mode);
    if (!adapter.available("SetPanelOpacityMode")) return Promise.resolve(false);
    syncPanelOpacityControl(m);
    adapter.theme.applyPanelOpacity(m);
    return save("SetPanelOpacityMode", [m], {
      onFailure: () => {
        const back = normalizePanelOpacityMode(latest().panelOpacityMode);
        syncPanelOpacityControl(back);
        adapter.theme.applyPanelOpacity(back);
      },
    });
  }

  function saveThemeMode(mode) {
    if (adapter.theme.isTimeGallery(latest())) return Promise.resolve(false);
    if (!adapter.available("SetThemeMode")) return Promise.resolve(false);
    const m = normalizeThemeMode(mode);
    adapter.theme.applyTheme(m);
    return save("SetThemeMode", [m]);
  }

  function switchPageLanguage(mode) {
    if (mode === "zh-CN" || mode === "en-US") {
      i18n.setLocale(mode, { reapply: false });
      adapter.onLanguageSwitch?.();
    }
  }

  function saveLanguageMode(mode) {
    const m = normalizeLanguageMode(mode);
    if (!adapter.available("SetLanguageMode")) return Promise.resolve(false);
    syncLanguageControl(m);
    switchPageLanguage(m);
    return save("SetLanguageMode", [m], {
      onFailure: () => {
        const state = latest();
        syncLanguageControl(state.languageMode);
        if (state.locale) {
          i18n.setLocale(state.locale, { reapply: false });
          adapter.onLanguageSwitch?.();
        }
      },
    });
  }

  function saveLayoutMode(value) {
    const layout = normalizeLayoutMode(value);
    if (!adapter.available("SetLayoutMode")) return Promise.resolve(false);
    syncLayoutControl(layout);
    return save("SetLayoutMode", [layout], { onFailure: () => syncLayoutControl(latest().layoutMode) });
  }

  function saveDesktopPanelEnabled() {
    const button = $("desktopPanelButton");
    if (!adapter.available("SetDesktopPanelEnabled")) return Promise.resolve(false);
    const next = latest().desktopPanelEnabled !== true;
    setSwitch(button, next, "settings.desktopPanelOn", "settings.desktopPanelOff");
    return save("SetDesktopPanelEnabled", [next], {
      busy: [button], onFailure: () => syncDesktopPanelControl(latest()),
    });
  }

  function saveDesktopPanelMonitor(value) {
    const id = String(value ?? "").trim();
    if (!adapter.available("SetDesktopPanelMonitor")) return Promise.resolve(false);
    return save("SetDesktopPanelMonitor", [id], { onFailure: () => syncDesktopPanelControl(latest()) });
  }

  function saveDesktopPanelIdleOpacity(value) {
    const v = normalizeIdleOpacity(Number(value));
    if (!adapter.available("SetDesktopPanelIdleOpacity")) return Promise.resolve(false);
    syncIdleOpacity(v);
    return save("SetDesktopPanelIdleOpacity", [v], {
      onFailure: () => syncIdleOpacity(latest().desktopPanelIdleOpacity),
    });
  }

  function toggle(name, button) {
    return save(name, [], { busy: [button] });
  }

  async function toggleFloatingOrb() {
    const button = $("floatingOrbButton");
    if (latest().desktopPanelEnabled === true) return false;
    const done = await save("ToggleFloatingOrbVisible", [], { busy: [button] });
    if (button) button.disabled = latest().desktopPanelEnabled === true;
    return done;
  }

  function addCustomPath() {
    return run("AddCustomDesktopPath", [], { busy: [$("addCustomPathButton")], onFailure: (error) => adapter.pathFailed(error) });
  }

  async function removeCustomPath(path) {
    if (!adapter.available("RemoveCustomDesktopPath")) return false;
    let confirmed = false;
    try {
      confirmed = await adapter.confirmRemove(path);
    } catch (error) {
      logger.error("confirm failed:", error);
    }
    if (!confirmed) return false;
    return run("RemoveCustomDesktopPath", [path], { onFailure: (error) => adapter.pathFailed(error) });
  }

  // --- wiring ---------------------------------------------------------------

  function bindControls() {
    const on = (id, event, handler) => $(id)?.addEventListener(event, handler);
    on("uiSizeInput", "input", (e) => scheduleUISizeSave(Number(e.target.value)));
    on("uiSizeInput", "change", (e) => scheduleUISizeSave(Number(e.target.value)));
    for (const b of all("[data-panel-opacity-option]")) b.addEventListener("click", () => savePanelOpacityMode(b.dataset.panelOpacityOption));
    for (const b of all("[data-theme-option]")) b.addEventListener("click", () => saveThemeMode(b.dataset.themeOption));
    for (const b of all("[data-language-option]")) b.addEventListener("click", () => saveLanguageMode(b.dataset.languageOption));
    for (const b of all("[data-layout-option]")) b.addEventListener("click", () => saveLayoutMode(b.dataset.layoutOption));
    on("hotkeyOpensSearchButton", "click", () => toggle("ToggleHotkeyOpensSearch", $("hotkeyOpensSearchButton")));
    on("autoHideOrbFullscreenButton", "click", () => toggle("ToggleAutoHideOrbFullscreen", $("autoHideOrbFullscreenButton")));
    on("desktopPanelButton", "click", () => saveDesktopPanelEnabled());
    on("desktopPanelMonitorSelect", "change", (e) => saveDesktopPanelMonitor(e.target.value));
    on("desktopPanelOpacityInput", "input", (e) => {
      const v = normalizeIdleOpacity(Number(e.target.value));
      const label = $("desktopPanelOpacityValue");
      if (label) label.textContent = t("settings.desktopPanelOpacityValue", { value: v });
      adapter.theme.applyIdleOpacity(v);
    });
    on("desktopPanelOpacityInput", "change", (e) => saveDesktopPanelIdleOpacity(e.target.value));
    on("toggleDesktopButton", "click", () => toggle("ToggleDesktopIcons", $("toggleDesktopButton")));
    on("floatingOrbButton", "click", () => toggleFloatingOrb());
    on("autoStartButton", "click", () => toggle("ToggleAutoStart", $("autoStartButton")));
    on("addCustomPathButton", "click", () => addCustomPath());
    on("hideWindowButton", "click", () => run("HideWindow", []));
  }

  return {
    apply, syncAfterTheme, showSection, bindSettingsNav, bindControls, renderCustomPaths,
    syncDesktopPanelControl, syncLayoutControl, syncLanguageControl, syncPanelOpacityControl, syncUISizeControl,
    syncHotkeyOpensSearch, scheduleUISizeSave, savePanelOpacityMode, saveThemeMode, saveLanguageMode, saveLayoutMode,
    saveDesktopPanelEnabled, saveDesktopPanelMonitor, saveDesktopPanelIdleOpacity, addCustomPath, removeCustomPath,
    normalizeLanguageMode, normalizeThemeMode, normalizePanelOpacityMode, normalizeUISizePercent: normalizeUISize,
    isUISizePending: () => local.uiSizeTimer !== null,
  };
}

function camel(attr) {
  return attr.replace(/-([a-z])/g, (_, c) => c.toUpperCase());
}
