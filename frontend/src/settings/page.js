// The settings window's page (module settingsPage): start order, state
// application, the wait for bound methods, the scale, the support section's
// client, session upkeep and launch intents.
import { createBridge } from "../runtime/bridge.js";
import { createI18n, normalizeLocale } from "../i18n/i18n.js";
import { resolveServiceBaseUrl } from "../shared/service-address.js";
import { EVENTS, SITE_URL, SETTINGS_BASE_WIDTH, SETTINGS_BASE_HEIGHT } from "../shared/themed-select.js";
import { SETTINGS_CATALOGS } from "./catalog.js";
import { settingsMarkup } from "./markup.js";
import { createSettingsControls, saveFailedMessage } from "./controls.js";
import { createPageTheme } from "./page-theme.js";
import { createUpdateFlow } from "./updates.js";
import { createSettingsDialogs } from "./dialogs.js";
import { sendFeedback } from "./feedback-form.js";
import { createHotkeyRecorder } from "./hotkey-recorder.js";
import { createSettingsBackendClient, readAuthSession, upkeepAuthSession } from "./backend-client.js";
import { createBridgeTrace } from "../runtime/trace.js";

export const BRIDGE_WAIT_STEP_MS = 50;
export const BRIDGE_WAIT_MS = 5000;

/** The scale of the 860 by 720 page in a viewport, never above 1. */
export function settingsScale(width, height) {
  const w = Number(width) > 0 ? Number(width) : SETTINGS_BASE_WIDTH;
  const h = Number(height) > 0 ? Number(height) : SETTINGS_BASE_HEIGHT;
  return { width: w, height: h, scale: Math.min(1, w / SETTINGS_BASE_WIDTH, h / SETTINGS_BASE_HEIGHT) };
}

/** A launch intent's fields, read with lower-case or capitalised keys, texts trimmed. */
export function readIntent(raw) {
  if (!raw || typeof raw !== "object") return null;
  const get = (lower, upper) => raw[lower] ?? raw[upper];
  const str = (value) => (value == null ? "" : String(value).trim());
  return {
    section: str(get("section", "Section")),
    action: str(get("action", "Action")),
    version: str(get("version", "Version")),
    downloadUrl: str(get("downloadUrl", "DownloadURL")),
    sha256: str(get("sha256", "SHA256")),
    sizeBytes: Number(get("sizeBytes", "SizeBytes")) || 0,
    issuedAt: str(get("issuedAt", "IssuedAt")),
  };
}

const SECTION_PREFIX = "settings-section-";
// Intent sections that name a page section by another word.
const SECTION_ALIASES = Object.freeze({ about: "support", updates: "support", shortcuts: "hotkey" });

/**
 * The page section (a navigation target) an intent's section names: the
 * target itself, its short name ("display", "support"), "about" or
 * "updates"; "" for none. Compared without regard to case.
 */
export function intentSectionTarget(section, targets) {
  const name = String(section ?? "").trim().toLowerCase();
  if (!name) return "";
  const short = SECTION_ALIASES[name] ?? (name.startsWith(SECTION_PREFIX) ? name.slice(SECTION_PREFIX.length) : name);
  return targets.find((target) => target === SECTION_PREFIX + short) ?? "";
}

/**
 * Options: win, doc, bridge, logger, fetchImpl, appIconUrl, siteUrl,
 * serviceUrl (the build setting of the web service).
 */
export function createSettingsPage({
  win = globalThis, doc = globalThis.document, bridge = createBridge(win), logger = console,
  fetchImpl = (...args) => win.fetch(...args), appIconUrl = "", siteUrl = SITE_URL, serviceUrl,
} = {}) {
  const i18n = createI18n({ catalogs: SETTINGS_CATALOGS, doc, logger });
  const { t } = i18n;
  const storage = (() => {
    try {
      return win.localStorage ?? null;
    } catch {
      return null;
    }
  })();
  let latestState = null;
  let session = null;
  let lastIntentKey = "";
  let controls = null;
  let updates = null;
  let recorder = null;
  let dialogs = null;
  let theme = null;
  let sessionChecked = false;
  const trace = createBridgeTrace(logger, bridge);

  // --- the bridge, waiting where the page must ---------------------------

  async function ready(name) {
    for (let waited = 0; ; waited += BRIDGE_WAIT_STEP_MS) {
      if (bridge.has(name)) return true;
      if (waited >= BRIDGE_WAIT_MS) return false;
      await new Promise((resolve) => win.setTimeout(resolve, BRIDGE_WAIT_STEP_MS));
    }
  }

  async function callWaiting(name, ...args) {
    if (!(await ready(name))) throw new Error(`App.${name} unavailable`);
    return bridge.call(name, ...args);
  }

  const WAITING = new Set([
    "GetState", "GetSystemLocale", "GetAppVersion", "ConsumeSettingsIntent", "AddCustomDesktopPath",
    "ToggleHotkeyOpensSearch", "ToggleAutoHideOrbFullscreen", "ToggleDesktopIcons", "ToggleFloatingOrbVisible",
    "ToggleAutoStart",
  ]);
  const call = (name, ...args) => (WAITING.has(name) ? callWaiting(name, ...args) : bridge.call(name, ...args));

  // --- scale and state ---------------------------------------------------

  function applyScale() {
    const { width, height, scale } = settingsScale(win.innerWidth, win.innerHeight);
    const style = doc.documentElement.style;
    style.setProperty("--settings-scale", scale.toFixed(4));
    style.setProperty("--settings-frame-width", `${width}px`);
    style.setProperty("--settings-frame-height", `${height}px`);
  }

  function render(state) {
    controls.apply(state);
    recorder.show(state.globalHotkey, state.globalHotkeyFocusOnly === true);
    theme.applyGallery(state.gallery);
    theme.applyThemeFromState(state);
    controls.syncAfterTheme(state);
    theme.applyPanelOpacity(state.panelOpacityMode);
    theme.applyTint(state);
    updates.render();
    applyScale();
  }

  function applyState(state) {
    if (!state || typeof state !== "object") return;
    latestState = state;
    if (typeof state.locale === "string" && state.locale.trim() && normalizeLocale(state.locale) !== i18n.getActiveLocale()) {
      i18n.setLocale(state.locale, { reapply: false });
    }
    render(state);
  }

  function receiveState(state) {
    applyState(state);
    const id = Number(state?.transitionID);
    if (Number.isFinite(id) && id !== 0) bridge.emit(EVENTS.frameReady, id);
  }

  // --- the web service -----------------------------------------------------

  const baseUrl = () => resolveServiceBaseUrl({ storage, ...(serviceUrl ? { defaultUrl: serviceUrl } : {}) });
  const client = createSettingsBackendClient({
    fetchImpl, baseUrl, t,
    accessToken: () => session?.accessToken ?? "",
    appVersion: async () => {
      if (latestState?.version) return latestState.version;
      try {
        return await callWaiting("GetAppVersion");
      } catch {
        return "";
      }
    },
  });

  function checkSession() {
    if (sessionChecked) return;
    sessionChecked = true;
    if (!session?.accessToken) return;
    upkeepAuthSession({ client, storage, session, logger })
      .then((next) => { session = next; })
      .catch((error) => logger.warn("failed to refresh settings auth session", error));
  }

  // --- launch intents ------------------------------------------------------

  function bringUpdatesIntoView() {
    controls.showSection("settings-section-support", { jump: false });
    win.requestAnimationFrame(() => {
      const scroll = doc.getElementById("settingsScroll");
      const block = doc.querySelector(".about-card__updates");
      if (!scroll || !block) return;
      const top = block.getBoundingClientRect().top - scroll.getBoundingClientRect().top + scroll.scrollTop;
      const free = scroll.clientHeight - block.getBoundingClientRect().height;
      scroll.scrollTo({ top: Math.max(0, top - free / 2), behavior: "smooth" });
    });
  }

  function sectionTargets() {
    return [...doc.querySelectorAll(".settings-nav__item")].map((item) => item.dataset.target).filter(Boolean);
  }

  async function handleIntent(raw) {
    const intent = readIntent(raw);
    const target = intent ? intentSectionTarget(intent.section, sectionTargets()) : "";
    if (!target) return;
    const key = [intent.section, intent.action, intent.version, intent.issuedAt].join("|");
    if (key === lastIntentKey) return;
    lastIntentKey = key;
    if (intent.section.toLowerCase() !== "updates") {
      controls.showSection(target);
      return;
    }
    bringUpdatesIntoView();
    if (intent.action === "start-update") await updates.startFromIntent(intent);
  }

  async function consumeIntent() {
    try {
      const intent = await callWaiting("ConsumeSettingsIntent");
      await handleIntent(intent);
    } catch (error) {
      logger.warn("settings intent failed:", error);
    }
  }

  // --- the page's parts ----------------------------------------------------

  function buildParts() {
    const root = doc.getElementById("settingsRoot") ?? doc.body;
    if (!doc.getElementById("settingsScroll")) root.innerHTML = settingsMarkup({ withNotes: true, appIconUrl });
    theme = createPageTheme({ win, doc, t });
    dialogs = createSettingsDialogs({ win, doc, t, logger });
    // Every message goes through the window's own dialogs.
    const alertDialog = (title, body) => {
      dialogs.showAlert({ title, body });
    };
    controls = createSettingsControls({
      win, doc, root, t, i18n, logger,
      adapter: {
        available: () => true,
        call,
        applyState,
        latestState: () => latestState,
        theme,
        pathFailed: (error) => alertDialog(t("dialog.createDesktopFailed.title"), String(error?.message ?? error)),
        saveFailed: (error) => {
          const { title, body } = saveFailedMessage(t, error);
          alertDialog(title, body);
        },
        confirmRemove: (path) => dialogs.showConfirm({
          title: t("dialog.removeCustomPath.title"), body: t("dialog.removeCustomPath.confirmBody", { path }),
          confirmLabel: t("settings.removeCustomPath"),
        }),
        onLanguageSwitch: () => {
          if (latestState) render(latestState);
        },
        onSection: (id) => trace("settings-section", { id }),
      },
    });
    updates = createUpdateFlow({
      doc, t, i18n, logger, withNotes: true,
      adapter: {
        client: () => client,
        baseUrl,
        currentVersion: async () => {
          if (latestState?.version) return latestState.version;
          try {
            const state = await callWaiting("GetState");
            return state?.version ?? "";
          } catch {
            return "";
          }
        },
        call: (name, ...args) => bridge.call(name, ...args),
        ready,
        alert: alertDialog,
        trace: (fields) => trace("settings-update", fields),
      },
    });
    recorder = createHotkeyRecorder({
      win, t, capture: false, stopOnBlur: false,
      button: doc.getElementById("globalHotkeyButton"),
      resetButton: doc.getElementById("resetHotkeyButton"),
      hint: doc.getElementById("globalHotkeyHint"),
      save: async (binding) => {
        const state = await bridge.call("SetGlobalHotkey", binding);
        if (state && typeof state === "object") applyState(state);
      },
      refused: alertDialog,
    });
    bindSupport();
  }

  function bindSupport() {
    const link = doc.getElementById("officialWebsiteLink");
    if (link) {
      link.href = siteUrl;
      link.textContent = siteUrl;
      link.addEventListener("click", (event) => {
        event.preventDefault();
        bridge.call("OpenExternalURL", siteUrl).catch((error) => logger.error("OpenExternalURL failed:", error));
      });
    }
    doc.getElementById("feedbackButton")?.addEventListener("click", () => {
      dialogs.showFeedback({
        contactEmail: session?.user?.email ?? "",
        submit: (fields) => sendFeedback(client.request, fields, i18n.getActiveLocale()),
        onSent: () => dialogs.showAlert({
          title: t("settings.feedbackSuccessTitle"), body: t("settings.feedbackSuccessBody"), mark: "OK",
          eyebrow: t("settings.feedbackTitle"),
        }),
      });
    });
  }

  // --- start ---------------------------------------------------------------

  async function start() {
    buildParts();
    theme.applyTheme("system");
    theme.applyPanelOpacity("standard");
    theme.applyIdleOpacity(14);
    recorder.show("");
    applyScale();
    i18n.applyTranslations();
    controls.bindSettingsNav();
    controls.bindControls();
    win.addEventListener("resize", applyScale);
    const nav = win.navigator;
    i18n.setLocale(normalizeLocale(nav?.language || "zh-CN"), { reapply: false });
    updates.render();
    session = readAuthSession(storage, logger);
    bridge.on(EVENTS.state, (state) => {
      try {
        receiveState(state);
      } catch (error) {
        logger.error("state failed:", error);
      }
    });
    bridge.on(EVENTS.updateDownloadProgress, (payload) => updates.handleUpdateDownloadProgress(payload));
    bridge.on(EVENTS.settingsIntent, () => {
      consumeIntent();
    });
    // The window may have shown before this page listened to pushed states,
    // so the state asked for here counts for frame-ready as a pushed one.
    try {
      receiveState(await callWaiting("GetState"));
    } catch (error) {
      logger.error("GetState failed:", error);
    }
    checkSession();
    await consumeIntent();
    try {
      const locale = await callWaiting("GetSystemLocale");
      if (typeof locale === "string" && locale.trim()) {
        i18n.setLocale(locale, { reapply: false });
        if (latestState) applyState(latestState);
      }
    } catch (error) {
      logger.warn("GetSystemLocale failed:", error);
    }
  }

  return {
    start, applyState, receiveState, handleIntent, i18n,
    latestState: () => latestState,
    session: () => session,
    controls: () => controls,
    updates: () => updates,
    recorder: () => recorder,
    dialogs: () => dialogs,
  };
}
