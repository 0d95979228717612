// The settings view inside the panel page: the settings window's controls,
// updates and recorder, driven by the page runtime. States come from the
// runtime (apply), a missing bound method does nothing, dialogs go through
// the panel's dialog queue, and there are no launch intents or notes.
import { isTimeGalleryTheme } from "../theme/tokens.js";
import { normalizeIdleOpacity } from "../shared/themed-select.js";
import { settingsMarkup } from "./markup.js";
import { createSettingsControls, normalizeLanguageMode, saveFailedMessage } from "./controls.js";
import { createUpdateFlow } from "./updates.js";
import { createHotkeyRecorder } from "./hotkey-recorder.js";
import { createPanelFeedback } from "./panel-feedback.js";
import { DEFAULT_HOTKEY } from "./hotkey-keys.js";
import { SITE_URL } from "../shared/themed-select.js";

/**
 * The panel page's recorder and focus-search switch. Options: win,
 * defaultBinding, t, globalHotkeyButton, resetHotkeyButton,
 * globalHotkeyHint, hotkeyOpensSearchButton, saveBinding(binding),
 * showError(title, reason), logger.
 */
export function createHotkeyControl({
  win = globalThis, defaultBinding = DEFAULT_HOTKEY, t, globalHotkeyButton, resetHotkeyButton, globalHotkeyHint,
  hotkeyOpensSearchButton, saveBinding, showError, logger = console,
}) {
  let recorder = null;
  recorder = createHotkeyRecorder({
    win, t, capture: true, stopOnBlur: true,
    button: globalHotkeyButton, resetButton: resetHotkeyButton, hint: globalHotkeyHint,
    save: (binding) => saveBinding(String(binding ?? "").trim() || defaultBinding),
    refused: (title, reason, error) => {
      logger.error("SetGlobalHotkey failed:", error);
      recorder?.render();
      showError?.(title, reason);
    },
  });
  function syncHotkeyOpensSearchControl(on) {
    const el = hotkeyOpensSearchButton;
    if (!el) return;
    el.classList.toggle("setting-switch--on", on === true);
    el.setAttribute("aria-checked", on === true ? "true" : "false");
    el.setAttribute("aria-label", t(on === true ? "settings.hotkeyOpensSearchOn" : "settings.hotkeyOpensSearchOff"));
  }
  return {
    syncGlobalHotkeyControl: (binding, focusOnly) => recorder.show(binding, focusOnly),
    syncHotkeyOpensSearchControl,
    stopHotkeyCapture: () => recorder.stop(),
    isCapturing: () => recorder.isCapturing(),
  };
}

/**
 * The settingsView module of the panel page. Options as the page runtime
 * gives them (win, doc, els, bridge, t, i18n, logger, uiContext,
 * getLatestState, updateState, appIconUrl), plus theme() (the page's
 * theme layers), modules() (the page's built modules), backendClient()
 * and baseUrl() (the web-service client or null, and its base address;
 * by default uiContext's backendRequest and backendBaseUrl) and siteUrl.
 */
export function createSettingsViewController({
  win = globalThis, doc = globalThis.document, els = {}, bridge, t, i18n, logger = console, uiContext = {},
  getLatestState = () => null, updateState = () => {}, appIconUrl = "", theme = () => null, modules = () => null,
  backendClient = null, baseUrl = null, siteUrl = SITE_URL,
}) {
  // The panel's web-service client, when the account module offers one.
  const client = backendClient ?? (() => (typeof uiContext.backendRequest === "function"
    ? { request: (path, options) => uiContext.backendRequest(path, options) } : null));
  const serviceBase = baseUrl ?? (() => String(uiContext.backendBaseUrl?.() ?? ""));
  const root = els.settingsView ?? doc.getElementById("settingsView");
  if (root && !root.querySelector("#settingsScroll")) {
    root.innerHTML = settingsMarkup({ withNotes: false, appIconUrl });
    i18n?.applyTranslations?.(root);
  }
  const $ = (id) => doc.getElementById(id);
  const alert = (title, body) => Promise.resolve(uiContext.panelAlert?.(title, body)).catch((error) => logger.error("alert failed:", error));
  const messageOf = (error) => String(error?.message ?? error ?? "");

  const themeAdapter = {
    applyTheme: (mode) => theme()?.applyTheme(mode),
    applyPanelOpacity: (mode) => theme()?.applyPanelOpacity(mode),
    applyIdleOpacity: (value) => {
      const v = normalizeIdleOpacity(value);
      doc.documentElement.style.setProperty("--desktop-panel-idle-opacity", (v / 100).toFixed(2));
      doc.documentElement.dataset.desktopPanelIdleOpacity = String(v);
    },
    isTimeGallery: (state) => isTimeGalleryTheme(state?.gallery),
  };

  let controls = null;
  let updates = null;
  function rerenderAfterLanguage() {
    const mods = modules();
    const state = getLatestState();
    const safely = (label, fn) => {
      try {
        fn();
      } catch (error) {
        logger.error(label, error);
      }
    };
    safely("account render failed:", () => mods?.account?.render?.());
    safely("sidebar clock failed:", () => mods?.sidebarHost?.updateClock?.());
    safely("renderSidebar failed:", () => mods?.sidebarHost?.render?.(state, { force: true }));
    safely("store render failed:", () => mods?.store?.render?.());
    if (state) safely("settings view update failed:", () => controls.apply(state));
    updates?.render();
  }

  controls = createSettingsControls({
    win, doc, root: root ?? doc, t, i18n, logger,
    adapter: {
      available: (name) => bridge.has(name),
      call: (name, ...args) => bridge.call(name, ...args),
      applyState: updateState,
      latestState: getLatestState,
      theme: themeAdapter,
      pathFailed: (error) => alert(t("dialog.createDesktopFailed.title"), messageOf(error)),
      saveFailed: (error) => {
        const { title, body } = saveFailedMessage(t, error);
        alert(title, body);
      },
      confirmRemove: (path) => Promise.resolve(uiContext.panelConfirm?.(t("dialog.removeCustomPath.title"),
        t("dialog.removeCustomPath.confirmBody", { path }))).then((answer) => answer === true),
      onLanguageSwitch: rerenderAfterLanguage,
    },
  });

  updates = createUpdateFlow({
    doc, t, i18n, logger, withNotes: false,
    adapter: {
      client,
      baseUrl: serviceBase,
      currentVersion: async () => {
        const version = getLatestState()?.version;
        if (version) return version;
        if (!bridge.has("GetAppVersion")) return "";
        return bridge.call("GetAppVersion");
      },
      call: (name, ...args) => bridge.call(name, ...args),
      ready: async (name) => bridge.has(name),
      alert,
    },
  });

  const hotkey = createHotkeyControl({
    win, t, logger,
    globalHotkeyButton: $("globalHotkeyButton"), resetHotkeyButton: $("resetHotkeyButton"),
    globalHotkeyHint: $("globalHotkeyHint"), hotkeyOpensSearchButton: $("hotkeyOpensSearchButton"),
    saveBinding: async (binding) => {
      if (!bridge.has("SetGlobalHotkey")) return;
      const state = await bridge.call("SetGlobalHotkey", binding);
      if (state && typeof state === "object") updateState(state);
    },
    showError: (title, reason) => alert(title, reason),
  });

  const feedback = createPanelFeedback({ win, doc, t, i18n, logger, uiContext, client });

  function openOfficialWebsite() {
    const reader = modules()?.sidebarHost?.openStoryReader;
    if (typeof reader === "function") {
      try {
        reader({ url: siteUrl, title: t("settings.aboutWebsiteLabel") });
        return;
      } catch (error) {
        logger.warn("story reader failed:", error);
      }
    }
    if (bridge.has("OpenExternalURL")) bridge.call("OpenExternalURL", siteUrl).catch((error) => logger.error("OpenExternalURL failed:", error));
  }

  function bindSupport() {
    const link = $("officialWebsiteLink");
    if (link) {
      link.href = siteUrl;
      link.textContent = siteUrl;
      link.addEventListener("click", (event) => {
        event.preventDefault();
        openOfficialWebsite();
      });
    }
    $("feedbackButton")?.addEventListener("click", () => {
      feedback.open();
    });
  }

  if (root) {
    controls.bindSettingsNav();
    controls.bindControls();
    bindSupport();
    updates.render();
  }

  function apply(state) {
    if (!state || !root) return;
    controls.apply(state);
    hotkey.syncGlobalHotkeyControl(state.globalHotkey, state.globalHotkeyFocusOnly === true);
    controls.syncAfterTheme(state);
    updates.render();
  }

  return {
    apply,
    syncLanguageControl: (mode) => controls.syncLanguageControl(mode),
    syncLayoutControl: (layout) => controls.syncLayoutControl(layout),
    handleUpdateDownloadProgress: (payload) => updates.handleUpdateDownloadProgress(payload),
    showHotkey: (binding) => hotkey.syncGlobalHotkeyControl(binding),
    syncThemeControl: () => {},
    saveThemeMode: controls.saveThemeMode,
    syncPanelOpacityControl: controls.syncPanelOpacityControl,
    savePanelOpacityMode: controls.savePanelOpacityMode,
    syncDesktopPanelControl: controls.syncDesktopPanelControl,
    saveDesktopPanelEnabled: controls.saveDesktopPanelEnabled,
    saveDesktopPanelIdleOpacity: controls.saveDesktopPanelIdleOpacity,
    saveDesktopPanelMonitor: controls.saveDesktopPanelMonitor,
    saveLayoutMode: controls.saveLayoutMode,
    normalizeLanguageMode,
    saveLanguageMode: controls.saveLanguageMode,
    renderCustomPaths: controls.renderCustomPaths,
    addCustomPath: controls.addCustomPath,
    removeCustomPath: controls.removeCustomPath,
    checkForUpdates: () => updates.onButton(),
    syncUISizeControl: controls.syncUISizeControl,
    scheduleUISizeSave: controls.scheduleUISizeSave,
    bindControls: () => {},
    bindSettingsNav: () => {},
    normalizeThemeMode: controls.normalizeThemeMode,
    normalizePanelOpacityMode: controls.normalizePanelOpacityMode,
    normalizeUISizePercent: controls.normalizeUISizePercent,
    hotkeyControl: hotkey,
  };
}
