// The panel page: boot, state application with the transition rule, the
// page hooks the native side runs, frame-ready and panel-ready, the
// adaptive layout and the page-wide listeners.
import { createBridge } from "./bridge.js";
import { afterAnimationFrames } from "./frames.js";
import { createTransitionGate, transitionNumber } from "./transition.js";
import { computeAdaptiveLayout } from "./layout.js";
import { pageElements } from "./elements.js";
import { createPageFace } from "./page-face.js";
import { bindDesktopPanelDrag } from "./desktop-drag.js";
import { handleEscape } from "./escape-chain.js";
import { withPlaceNames } from "./place-names.js";
import { createKnownItems } from "./known-items.js";
import * as standIns from "./stand-ins.js";
import { createI18n } from "../i18n/i18n.js";
import { createOrbView } from "../orb/orb-view.js";
import { createPanelModalQueue } from "../modal/panel-modal-queue.js";
import { createThemeLayers } from "../theme/theme-layers.js";
import { createBridgeTrace } from "./trace.js";
import {
  EVENTS, DEFAULT_GLOBAL_HOTKEY, helpPageUrl, normalizeAppMode, normalizeViewMode, normalizePresentation, isPositiveNumber,
} from "../shared/themed-select.js";

const SIDEBAR_CLOCK_MS = 60_000;
// The waits before GetLaunchMode is asked again after a failure at boot.
const LAUNCH_MODE_RETRY_MS = Object.freeze([250, 1000]);
// The clock's tick lands this long after each minute boundary.
const SIDEBAR_CLOCK_SLACK_MS = 20;

function isPanelState(state) {
  return normalizeAppMode(state?.appMode) === "panel" && normalizeViewMode(state?.viewMode) === "panel";
}

function clampPercent(value) {
  const n = Number(value);
  return Math.min(98, Math.max(8, Number.isFinite(n) ? n : 0));
}

/**
 * Options: win, doc, bridge, i18n, logger, appIconUrl, modules (factories:
 * sidebarHost, required; account, store, settingsView, items, search,
 * floating, which replace the stand-ins; storePackageLoader,
 * pluginAutoUpdate and widgetData).
 */
export function createPanelPage({
  win = globalThis, doc = globalThis.document, bridge = createBridge(win), i18n = null, logger = console,
  appIconUrl = "", modules = {},
} = {}) {
  const translator = i18n ?? createI18n({ doc, logger });
  const { t } = translator;

  let els = null;
  let face = null;
  let orbView = null;
  let modal = null;
  let theme = null;
  let mods = null; // built modules; null until boot step 6 is done
  let latestState = null;
  const knownItems = createKnownItems();
  let wholeStateAsked = false;
  // The highest transition of the states held for the whole state.
  let heldFrame = 0;
  const gate = createTransitionGate();
  let viewportOverride = null;
  let frameOverride = null;
  const panelReady = { sent: false, scheduled: false };
  const installs = { pluginInstalls: [], orbStyleInstalls: [], panelTintInstalls: [] };
  let launchMode = "shell";
  // Why GetLaunchMode kept failing (launchMode is then only the default).
  let launchModeError = null;
  let launchModeKnown = null;
  const whenLaunchMode = new Promise((resolve) => { launchModeKnown = resolve; });
  const uiContext = {};
  const trace = createBridgeTrace(logger, bridge);

  // --- small shared steps ------------------------------------------------

  function safely(label, fn) {
    try {
      fn();
    } catch (error) {
      logger.error(label, error);
    }
  }

  function pairOrNull(width, height) {
    return isPositiveNumber(width) && isPositiveNumber(height) ? { width, height } : null;
  }

  function setViewportOverride(width, height) {
    viewportOverride = pairOrNull(width, height);
  }

  function setPanelFrameOverride(width, height) {
    frameOverride = pairOrNull(width, height);
  }

  function getViewportSize() {
    if (viewportOverride) return { ...viewportOverride };
    const de = doc.documentElement;
    return {
      width: Math.max(1, win.innerWidth || 0, de?.clientWidth || 0),
      height: Math.max(1, win.innerHeight || 0, de?.clientHeight || 0),
    };
  }

  function syncAdaptiveLayout(state) {
    const { properties, orbOffset } = computeAdaptiveLayout(state, getViewportSize(), frameOverride);
    for (const [name, value] of Object.entries(properties)) els.root?.style.setProperty(name, value);
    if (orbOffset) face.setOrbOffset(orbOffset.x, orbOffset.y);
  }

  function emitFrameReady(number) {
    bridge.emit(EVENTS.frameReady, number);
  }

  function schedulePanelReady(state) {
    if (!isPanelState(state) || panelReady.sent || panelReady.scheduled) return;
    panelReady.scheduled = true;
    afterAnimationFrames(2, () => {
      panelReady.scheduled = false;
      if (panelReady.sent || !isPanelState(latestState)) return;
      if (bridge.emit(EVENTS.panelReady)) panelReady.sent = true;
    }, { win, doc });
  }

  // --- state application -------------------------------------------------

  /**
   * A state whose item list the page lacks: the whole state is fetched and
   * applied instead; the frame-ready of the held states' transition follows
   * the fetched list.
   */
  function askForWholeState(held) {
    heldFrame = Math.max(heldFrame, transitionNumber(held));
    if (wholeStateAsked || !bridge.has("GetState")) return;
    wholeStateAsked = true;
    const answered = (verdict) => {
      wholeStateAsked = false;
      const number = Math.max(heldFrame, verdict?.number ?? 0);
      heldFrame = 0;
      if (number !== 0) emitFrameReady(number);
    };
    bridge.call("GetState").then((whole) => {
      answered(whole && typeof whole === "object" ? updateState(whole, { fetched: true }) : null);
    }, (error) => {
      logger.warn("GetState failed:", error);
      answered(null);
    });
  }

  /**
   * Applies one state; returns { accepted, number }, { held: true } while
   * its item list is fetched, or null when nothing was done. A fetched
   * state (options.fetched) whose list is older than the page's is dropped.
   */
  function updateState(given, { fetched = false } = {}) {
    if (!given || typeof given !== "object") return null;
    if (fetched && knownItems.isOlder(given)) return null;
    let state = knownItems.complete(given);
    if (state === null) {
      askForWholeState(given);
      return { held: true, number: transitionNumber(given) };
    }
    if (!mods) {
      latestState = state;
      return null;
    }
    const verdict = gate.admit(state);
    if (!verdict.accepted) return verdict;
    if (typeof state.locale === "string" && state.locale.trim() !== "" &&
        translator.normalizeLocale(state.locale) !== translator.getActiveLocale()) {
      translator.setLocale(state.locale, { reapply: false });
    }
    state = withPlaceNames(state, translator.t);
    latestState = state;
    mods.items?.setLatestState?.(state);

    face.setAppMode(state.appMode || "shell");
    const presentation = normalizePresentation(state.panelPresentation);
    if (isPanelState(state) && presentation === "spotlight") {
      setPanelFrameOverride(state.panelFrameWidth, state.panelFrameHeight);
    } else {
      frameOverride = null;
    }

    face.setPanelPresentation(presentation);
    face.setDesktopIdleLook(presentation === "desktop" && state.desktopPanelIdle === true);
    face.applyDesktopPanelIdleOpacity(state.desktopPanelIdleOpacity);
    face.setViewMode(state.viewMode || "orb");
    face.setOrbTuckedSide(state.orbTuckedSide);
    face.setPanelPlacement(state.panelPlacement || "left");
    face.setOrbOffset(state.orbLeft, state.orbTop);

    orbView.renderOrbNotification(state);
    safely("layout mode failed:", () => theme.applyPageLayoutMode(state));
    orbView.syncBootState(state);
    if (face.face.viewMode === "orb") orbView.resetOrbIdleFade();

    safely("items reconcile failed:", () => mods.items?.reconcile?.(state));
    safely("settings view update failed:", () => mods.settingsView.apply(state));
    safely("theme failed:", () => theme.applyStateLook(state));
    safely("account render failed:", () => mods.account.render());
    for (const key of Object.keys(installs)) if (Array.isArray(state[key])) installs[key] = state[key];
    safely("orb style and panel tint failed:", () => theme.applyStateChoices(state));
    trace("theme", theme.snapshotAttributes());

    if (face.face.appMode !== "settings") renderLists();
    syncAdaptiveLayout(state);
    safely("system monitor poll failed:", () => mods.sidebarHost.syncSystemMonitorPoll?.(state));
    if (mods.store.isOpen()) safely("store render failed:", () => mods.store.render());
    schedulePanelReady(state);
    return verdict;
  }

  function renderLists() {
    safely("renderSidebar failed:", () => mods.sidebarHost.render(latestState));
    safely("renderItems failed:", () => mods.items?.render?.(latestState));
    if (mods.search.isOpen()) safely("renderItemFilterResults failed:", () => mods.search.renderResults(latestState));
  }

  function answerFrame(state, verdict) {
    // A held state is answered once its list is applied.
    if (verdict?.held) return;
    const number = verdict ? verdict.number : transitionNumber(state);
    if (number !== 0) emitFrameReady(number);
  }

  /** The handler of "vellomar:state". */
  async function receiveState(state) {
    if (!state || typeof state !== "object") return;
    if (!mods) {
      updateState(state);
      return;
    }
    const items = mods.items;
    if (!items) {
      answerFrame(state, updateState(state));
      return;
    }
    if (items.appFoldersMayWait?.(state)) {
      answerFrame(state, updateState(state));
      if (normalizeAppMode(state.appMode) === "settings") {
        items.loadAppFolders?.().catch((error) => logger.error("load app folders failed:", error));
      }
      return;
    }
    try {
      await items.whenAppFoldersLoaded?.();
    } catch (error) {
      logger.error("load app folders failed:", error);
    }
    answerFrame(state, updateState(state));
    if (latestState && face.face.appMode !== "settings") renderLists();
    schedulePanelReady(latestState);
  }

  // --- hooks -------------------------------------------------------------

  function prepare(transitionID) {
    gate.raise(transitionID);
    face.setPreparing(true);
    face.setAppMode("panel");
  }

  function closeSearch() {
    mods?.search.close();
  }

  function layoutFor(appMode, viewMode, extra = {}) {
    syncAdaptiveLayout({ appMode, viewMode, ...extra });
  }

  function readState(value) {
    // The window shell passes the state as an object; a JSON text is read too.
    if (typeof value === "string") {
      try {
        return JSON.parse(value);
      } catch (error) {
        logger.error("VellomarApplyState: state is not JSON:", error);
        return null;
      }
    }
    return value;
  }

  const hooks = {
    VellomarApplyState(value) {
      const state = readState(value);
      if (!state || typeof state !== "object") return;
      answerFrame(state, updateState(state));
    },
    VellomarPrepareDetachedPanel(placement, panelWidth, panelHeight, viewportWidth, viewportHeight, transitionID) {
      prepare(transitionID);
      closeSearch();
      frameOverride = null;
      setViewportOverride(viewportWidth, viewportHeight);
      face.setViewMode("panel");
      face.setPanelPresentation("");
      face.setOrbTuckedSide("");
      face.setPanelPlacement(placement || "left");
      layoutFor("panel", "panel");
    },
    VellomarPrepareSpotlightPanel(openSearch, panelWidth, panelHeight, viewportWidth, viewportHeight, transitionID) {
      prepare(transitionID);
      setPanelFrameOverride(panelWidth, panelHeight);
      setViewportOverride(viewportWidth, viewportHeight);
      face.setViewMode("panel");
      face.setPanelPresentation("spotlight");
      face.setOrbTuckedSide("");
      face.setPanelPlacement("center");
      layoutFor("panel", "panel", { panelPresentation: "spotlight" });
      if (openSearch === true) mods?.search.open({ spotlight: true, desktopSearch: false });
    },
    VellomarPrepareDesktopSearchPanel(viewportWidth, viewportHeight, transitionID) {
      prepare(transitionID);
      frameOverride = null;
      setViewportOverride(viewportWidth, viewportHeight);
      face.setViewMode("panel");
      face.setPanelPresentation("desktop-search");
      face.setOrbTuckedSide("");
      face.setPanelPlacement("center");
      layoutFor("panel", "panel", { panelPresentation: "desktop-search" });
      mods?.search.open({ spotlight: false, desktopSearch: true });
    },
    VellomarPrepareDesktopPanel(panelWidth, panelHeight, viewportWidth, viewportHeight, transitionID, idleOpacity) {
      prepare(transitionID);
      closeSearch();
      frameOverride = null;
      setViewportOverride(viewportWidth, viewportHeight);
      face.applyDesktopPanelIdleOpacity(idleOpacity);
      face.setDesktopIdleLook(false);
      face.setViewMode("panel");
      face.setPanelPresentation("desktop");
      face.setOrbTuckedSide("");
      face.setPanelPlacement("desktop");
      layoutFor("panel", "panel", { panelPresentation: "desktop" });
    },
    VellomarFinishPanelReveal() {
      viewportOverride = null;
      syncAdaptiveLayout(latestState ?? { appMode: "panel", viewMode: "panel" });
      face.setPreparing(false);
    },
    VellomarPrepareCollapse(orbLeft, orbTop) {
      frameOverride = null;
      face.setAppMode("shell");
      face.setViewMode("orb");
      face.setPanelPresentation("");
      face.setOrbTuckedSide("");
      face.setOrbOffset(orbLeft, orbTop);
      layoutFor("shell", "orb", { orbLeft, orbTop });
    },
    VellomarPrepareOrbTucked(side) {
      face.setAppMode("shell");
      face.setViewMode("orb");
      face.setPanelPresentation("");
      face.setOrbTuckedSide(side);
      face.setOrbOffset(0, 0);
      layoutFor("shell", "orb", { orbLeft: 0, orbTop: 0, orbTuckedSide: face.face.tuckedSide });
    },
    VellomarPrepareOrbUnfold(side, orbLeft, orbTop) {
      face.setAppMode("shell");
      face.setViewMode("orb");
      face.setPanelPresentation("");
      face.setOrbTuckedSide("");
      face.setOrbOffset(orbLeft, orbTop);
      layoutFor("shell", "orb", { orbLeft, orbTop });
    },
    VellomarPrepareExpand(placement, orbLeft, orbTop) {
      frameOverride = null;
      face.setViewMode("panel");
      face.setPanelPresentation("");
      face.setOrbTuckedSide("");
      face.setPanelPlacement(placement || "left");
      face.setOrbOffset(orbLeft, orbTop);
    },
    VellomarPrepareCompactOrb() {
      hooks.VellomarPrepareCollapse(0, 0);
    },
    VellomarClearViewportOverride() {
      viewportOverride = null;
    },
    VellomarSetDesktopPanelIdle(idle, opacity) {
      face.applyDesktopPanelIdleOpacity(opacity);
      face.setDesktopIdleLook(idle === true);
    },
    VellomarSetDesktopPanelOpacity(opacity) {
      face.applyDesktopPanelIdleOpacity(opacity);
    },
    VellomarShowOrbBootHint() {
      orbView.showBootHint();
    },
    VellomarOpenSearch(options) {
      mods?.search.open({ spotlight: options?.spotlight === true, desktopSearch: options?.desktopSearch === true });
    },
    VellomarFocusSearch() {
      mods?.search.focus();
    },
    VellomarCloseSearch() {
      closeSearch();
    },
  };

  // --- listeners ---------------------------------------------------------

  function bindGlobalListeners() {
    win.addEventListener("resize", () => {
      mods.floating.contextMenu.close();
      syncAdaptiveLayout(latestState ?? { appMode: face.face.appMode, viewMode: face.face.viewMode });
    });
    doc.addEventListener("pointerdown", (event) => {
      mods.floating.contextMenu.handleOutsidePress?.(event.target);
      if (mods.account.isMenuOpen() && !mods.account.menuContains(event.target)) mods.account.closeMenu();
    }, true);
    doc.addEventListener("click", (event) => {
      const entry = event.target?.closest?.("#accountSettingsButton, #accountStoreButton, #accountHelpButton");
      if (entry) runAccountMenuEntry(entry.id);
    });
    doc.addEventListener("visibilitychange", () =>
      safely("system monitor poll failed:", () => mods.sidebarHost.syncSystemMonitorPoll?.(latestState)));
    for (const type of ["dragend", "drop"]) {
      doc.addEventListener(type, () => {
        safely("stop plugin auto-scroll failed:", () => mods.sidebarHost.stopPluginAutoScroll());
        safely("settle folder drag-out failed:", () => mods.items?.settleFolderDragOut?.());
      });
    }
    // Capture phase: the chain reads the page before the dialog handles the key.
    win.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      handleEscape(event, {
        floating: mods.floating, store: mods.store, account: mods.account, search: mods.search,
        modalOpen: () => modal.isOpen(), viewMode: () => face.face.viewMode,
        pinned: () => latestState?.panelPinned === true,
        returnToOrb: () => callIfBound("ReturnToOrb"),
      });
    }, true);
    bindDesktopPanelDrag({ win, doc, els, bridge, logger });
  }

  function callIfBound(name, ...args) {
    if (!bridge.has(name)) return;
    bridge.call(name, ...args).catch((error) => logger.error(`${name} failed:`, error));
  }

  function runAccountMenuEntry(id) {
    mods.account.closeMenu();
    if (id === "accountSettingsButton") callIfBound("OpenSettingsWindow");
    else if (id === "accountStoreButton") safely("open store failed:", () => mods.store.openTab("gallery"));
    else if (id === "accountHelpButton") callIfBound("OpenExternalURL", helpPageUrl(translator.getActiveLocale()));
  }

  function subscribeEvents() {
    if (!bridge.canListen()) return;
    bridge.on(EVENTS.state, (state) => {
      receiveState(state).catch((error) => logger.error("receiveState failed:", error));
    });
    const progress = (idKey) => (payload) => {
      const id = payload?.[idKey];
      if (typeof id !== "string" || id === "") return;
      safely("download progress failed:", () =>
        mods.store.showDownloadProgress(id, clampPercent(payload.percent), t("store.downloading")));
    };
    bridge.on(EVENTS.galleryDownloadProgress, progress("themeId"));
    bridge.on(EVENTS.storePackageDownloadProgress, progress("itemId"));
    bridge.on(EVENTS.updateDownloadProgress, (payload) =>
      safely("update progress failed:", () => mods.settingsView.handleUpdateDownloadProgress(payload)));
  }

  // --- boot ----------------------------------------------------------------

  function buildModules() {
    const build = (name, fallback) => (modules[name] ?? fallback)(moduleOptions);
    const moduleOptions = {
      win, doc, els, bridge, t, i18n: translator, logger, uiContext, appIconUrl,
      getLatestState: () => latestState, updateState, answeredLaunchMode,
    };
    // The sidebar host owns uiContext; every page brings its own.
    const sidebarHost = modules.sidebarHost(moduleOptions);
    Object.assign(uiContext, {
      els: { ...(sidebarHost.els ?? {}), panelModal: els.panelModal },
      updateState,
      showPanelModal: modal.showPanelModal,
      resolvePanelModal: modal.resolvePanelModal,
      panelModalDismissCurrent: modal.panelModalDismissCurrent,
      panelAlert: modal.panelAlert,
      panelConfirm: modal.panelConfirm,
      panelPrompt: modal.panelPrompt,
      effectiveLayoutMode: () => theme.effectiveLayoutMode(),
      applyOrbStyle: (id) => theme.applyOrbStyle(id),
      applyPanelTint: (id) => theme.applyPanelTint(id),
      activeOrbStyle: () => theme.activeOrbStyle(),
      activePanelTint: () => theme.activePanelTint(),
      registerOrbStyles: (entries) => theme.registerOrbStyles(entries),
      registerPanelTints: (entries) => theme.registerPanelTints(entries),
      orbStyleRegistry: () => theme.orbStyleRegistry(),
      panelTintRegistry: () => theme.panelTintRegistry(),
      onColorSchemeChange: (listener) => theme.onColorSchemeChange(listener),
      reapplyAfterSessionChange,
    });
    Object.defineProperty(uiContext, "latestState", { get: () => latestState, enumerable: true });
    // News, agenda and cloud-sync data of the widgets; installs itself onto uiContext.
    const widgetData = modules.widgetData ? modules.widgetData(moduleOptions) : null;
    const account = build("account", standIns.createAccountStandIn);
    const store = build("store", standIns.createStoreStandIn);
    const settingsView = build("settingsView", standIns.createSettingsViewStandIn);
    const items = modules.items ? modules.items(moduleOptions) : null;
    const search = build("search", standIns.createSearchOverlayStandIn);
    const floating = modules.floating
      ? modules.floating(moduleOptions)
      : standIns.createFloatingSurfacesStandIn({ doc, overlayRoot: els.overlayRoot });
    // The plugin host's loader; its package reload resolves at once until it is built.
    const storePackageLoader = build("storePackageLoader", () => ({
      start: () => {}, refreshInstalledStorePackages: () => Promise.resolve(),
    }));
    const pluginAutoUpdate = modules.pluginAutoUpdate ?? (() => Promise.resolve());
    return {
      sidebarHost, account, store, settingsView, items, search, floating, storePackageLoader, pluginAutoUpdate, widgetData,
    };
  }

  /** One ask: { mode } ("shell" when blank or not bound) or { error }. */
  async function askLaunchMode() {
    if (!bridge.has("GetLaunchMode")) return { mode: "shell" };
    try {
      const mode = await bridge.call("GetLaunchMode");
      return { mode: typeof mode === "string" && mode.trim() !== "" ? mode.trim() : "shell" };
    } catch (error) {
      return { error };
    }
  }

  /** The launch mode at boot, asked again after a failure; "shell" when every ask failed. */
  async function getLaunchMode() {
    let answer = await askLaunchMode();
    for (const wait of LAUNCH_MODE_RETRY_MS) {
      if (!answer.error) break;
      await new Promise((resolve) => win.setTimeout(resolve, wait));
      answer = await askLaunchMode();
    }
    if (!answer.error) return answer.mode;
    logger.warn("GetLaunchMode failed, defaulting to shell:", answer.error);
    launchModeError = answer.error;
    return "shell";
  }

  /**
   * The launch mode as the native side answered it: { mode } once known,
   * else (every ask at boot failed) asked once more: { error } when that
   * fails too.
   */
  async function answeredLaunchMode() {
    await whenLaunchMode;
    if (!launchModeError) return { mode: launchMode };
    const answer = await askLaunchMode();
    if (answer.error) return { error: answer.error };
    launchModeError = null;
    launchMode = answer.mode;
    return answer;
  }

  async function determineLocale() {
    let locale = "";
    if (bridge.has("GetSystemLocale")) {
      try {
        locale = await bridge.call("GetSystemLocale");
      } catch (error) {
        logger.warn("GetSystemLocale failed, falling back to navigator.language:", error);
      }
    }
    if (typeof locale !== "string" || locale.trim() === "") {
      const nav = win.navigator;
      locale = nav?.language || nav?.languages?.[0] || "en-US";
    }
    translator.setLocale(locale);
  }

  /** The sidebar clock now and then on every minute boundary, so it never shows the minute gone by. */
  function startSidebarClock() {
    const tick = () => safely("sidebar clock failed:", () => mods.sidebarHost.updateClock());
    const next = () => {
      const delay = SIDEBAR_CLOCK_MS - (Date.now() % SIDEBAR_CLOCK_MS) + SIDEBAR_CLOCK_SLACK_MS;
      win.setTimeout(() => {
        tick();
        next();
      }, delay);
    };
    tick();
    next();
  }

  /** The items module's refresh; without one, fetch the state and apply it. */
  async function refreshState(options) {
    if (mods.items?.refreshState) {
      await mods.items.refreshState(options);
      return;
    }
    if (!bridge.has("GetState")) return;
    try {
      const state = await bridge.call("GetState");
      if (state && typeof state === "object") updateState(state, { fetched: true });
    } catch (error) {
      logger.warn("GetState failed:", error);
    }
  }

  /** After the signed-in session changed: the layout, the sidebar, the orb style and the store again. */
  function reapplyAfterSessionChange() {
    if (latestState) safely("layout mode failed:", () => theme.applyPageLayoutMode(latestState));
    if (face.face.appMode !== "settings") {
      safely("renderSidebar failed:", () => mods.sidebarHost.render(latestState, { force: true }));
    }
    safely("orb style failed:", () => theme.setOrbStyleAttribute());
    safely("store render failed:", () => mods.store.render());
  }

  function loadAppFolders() {
    return mods.items?.loadAppFolders ? Promise.resolve(mods.items.loadAppFolders()) : Promise.resolve();
  }

  async function bootAsync() {
    const mode = getLaunchMode();
    const refresh = refreshState();
    const folders = loadAppFolders().catch((error) => logger.error("load app folders failed:", error));
    const locale = determineLocale();
    launchMode = await mode;
    launchModeKnown(launchMode);
    folders.then(() => {
      if (!latestState) return;
      updateState(latestState);
      emitFrameReady(transitionNumber(latestState));
    });
    safely("language control failed:", () => mods.settingsView.syncLanguageControl("system"));
    if (launchMode === "shell") layoutFor("shell", "orb");
    else if (launchMode === "panel") layoutFor("panel", "panel");
    else syncAdaptiveLayout(latestState);
    startSidebarClock();

    if (launchMode === "settings") {
      refreshState({ skipFolders: true, skipNotes: true });
      mods.storePackageLoader.start();
      await locale;
      return;
    }
    safely("account render failed:", () => mods.account.render());
    safely("store render failed:", () => mods.store.render());
    Promise.resolve(mods.store.refreshCatalogue()).catch((e) => logger.warn("initial store refresh failed", e));
    await refresh;
    mods.storePackageLoader.start();
    Promise.resolve(mods.account.restoreSession())
      .catch((error) => logger.warn("restore session failed", error))
      .finally(() => Promise.resolve(mods.pluginAutoUpdate())
        .catch((error) => logger.warn("plugin auto-update check failed", error)));
    emitFrameReady(transitionNumber(latestState));
    await locale;
  }

  /** Runs the page script's boot: steps 1 to 8 at once, the rest without blocking. */
  function boot() {
    // 1-2: elements, the dialog queue.
    els = pageElements(doc);
    if (els.root) els.root.dataset.layoutMode = "classic";
    // Each dialog as it opens, for the end-to-end checks (texts the user sees).
    const traceDialog = (o) => trace("dialog", {
      kind: o.kind, title: String(o.title ?? ""), message: String(o.message ?? ""),
    });
    modal = createPanelModalQueue({ els, t, win, doc, onOpen: traceDialog });
    theme = createThemeLayers({
      win, doc, els, bridge, logger, t,
      getLatestState: () => latestState,
      applyState: updateState,
      reloadPackages: () => mods?.storePackageLoader.refreshInstalledStorePackages?.(),
      renderStore: () => mods?.store.render(),
      reloadLayoutStorage: (layout) => mods?.items?.reloadLayoutStorageForMode?.(layout),
      syncLayoutControl: (requested, effective) => mods?.settingsView.syncLayoutControl?.(requested, effective),
    });
    face = createPageFace({
      els, t,
      onViewChange: (view) => {
        if (view !== "panel") safely("forget open folder failed:", () => mods?.items?.forgetOpenFolder?.());
        orbView?.syncOrbIdleFadeForView();
        if (view === "orb") {
          win.requestAnimationFrame(() => syncAdaptiveLayout(latestState ?? { appMode: "shell", viewMode: "orb" }));
        }
      },
      onTuckChange: (side) => {
        orbView?.syncOrbIdleFadeForView();
        // A tucked orb shows no card; the next state brings it back untucked.
        if (side) orbView?.hideOrbNotification();
      },
    });
    orbView = createOrbView({
      els, t, bridge, win, logger,
      getLatestState: () => latestState,
      getViewMode: () => face.face.viewMode,
      getTuckedSide: () => face.face.tuckedSide,
      applyState: updateState,
    });
    // 3: hooks.
    for (const [name, fn] of Object.entries(hooks)) win[name] = fn;
    // 4: the locale listener.
    translator.onLocaleChange(() => {
      face.refreshOrbLabels();
      if (mods) {
        safely("renderSidebar failed:", () => mods.sidebarHost.render(latestState, { force: true }));
        safely("account render failed:", () => mods.account.render());
        safely("store render failed:", () => mods.store.render());
      }
      if (latestState) updateState(latestState);
    });
    // 5: the theme mode and opacity, translate the document.
    theme.applyTheme("system");
    theme.applyPanelOpacity("standard");
    translator.applyTranslations();
    // 6: modules and listeners.
    mods = buildModules();
    bindGlobalListeners();
    // 7: events; the theme's channels, the orb style attribute and the stored tint.
    subscribeEvents();
    safely("theme start failed:", () => theme.start());
    // 8: a state that arrived already, the default hot key, the idle fade.
    if (latestState) updateState(latestState);
    safely("hotkey control failed:", () => mods.settingsView.showHotkey(DEFAULT_GLOBAL_HOTKEY));
    orbView.syncOrbIdleFadeForView();
    orbView.startMotion();
    // 9-11.
    return bootAsync().catch((error) => logger.error("page boot failed:", error));
  }

  return {
    boot, updateState, receiveState, hooks, uiContext, t,
    theme: () => theme,
    modules: () => mods,
    getLatestState: () => latestState,
    getLaunchMode: () => launchMode,
    getViewportSize,
    syncAdaptiveLayout,
    modal: () => modal,
    orbView: () => orbView,
    i18n: translator,
  };
}
