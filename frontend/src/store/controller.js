// The store overlay of the panel page: tabs, search, the catalogue of the
// active tab, the cards and their progress, and the library list that the
// sidebar shares.
import {
  CATALOGUE_TYPE_BY_TAB, DEFAULT_THEME_ID, catalogueForTab, displayTitle, displayDescription, matchesSearch,
} from "./catalogue.js";
import { DEFAULT_PLUGIN_IDS, readStoreInstalls, saveStoreInstalls as storeLibrary } from "./library.js";
import { cardState, clampPercent } from "./card-state.js";
import { renderStoreCard, translatedKind } from "./card-view.js";
import { createStoreActions } from "./actions.js";
import { createStoreServices } from "./services.js";
import { createBridgeTrace } from "../runtime/trace.js";

export const STORE_TABS = Object.freeze(["gallery", "plugins", "orb", "panel", "downloaded"]);
const SEARCH_RELOAD_MS = 240;
const HEADINGS = Object.freeze({
  gallery: ["store.gallery", "store.galleryTitle"],
  plugins: ["store.plugins", "store.pluginsTitle"],
  orb: ["store.orb", "store.orbTitle"],
  panel: ["store.panel", "store.panelTitle"],
  downloaded: ["store.downloaded", "store.downloadedTitle"],
});
const OFFICIAL_PLUGIN_TITLE_KEYS = Object.freeze({
  "vellomar.plugin.notes": "sidebar.notesTitle",
  "vellomar.plugin.weather": "sidebar.weatherTitle",
});

const text = (value) => (typeof value === "string" ? value.trim() : "");

export function createStoreController({
  win = globalThis, doc = globalThis.document, els = {}, bridge, t, i18n, logger = console, uiContext = {},
  getLatestState = () => null, updateState = () => null,
  trace = createBridgeTrace(logger, bridge),
} = {}) {
  const byId = (id) => doc.getElementById(id);
  const overlay = els.storeOverlay ?? byId("storeOverlay");
  const parts = {
    backdrop: byId("storeOverlayBackdrop"),
    close: byId("storeCloseButton"),
    search: byId("storeSearchInput"),
    grid: byId("storeGrid"),
    eyebrow: byId("storeSectionEyebrow"),
    title: byId("storeSectionTitle"),
    tabs: [...(overlay?.querySelectorAll("[data-store-tab]") ?? [])],
  };
  const state = { tab: "gallery", items: [], loading: false, error: "", download: null };
  let requestNumber = 0;
  let searchTimer = 0;

  const storage = () => {
    try {
      return win.localStorage ?? null;
    } catch {
      return null;
    }
  };
  const services = createStoreServices({ uiContext, bridge, t, storage });
  const locale = () => i18n?.getActiveLocale?.() ?? "zh-CN";
  const officialPlugins = () => Object.fromEntries(Object.entries(OFFICIAL_PLUGIN_TITLE_KEYS)
    .map(([id, key]) => [id, { title: t(key), includedByDefault: true }]));
  const mapOptions = () => ({ locale: locale(), baseUrl: services.baseUrl(), officialPlugins: officialPlugins() });

  // --- library ---------------------------------------------------------------

  const library = () => readStoreInstalls(storage(), logger);

  /** Stores the library (see library.js), refreshes the sidebar's widgets and the store. */
  function saveStoreInstalls(list, options = {}) {
    const merged = storeLibrary(storage(), Array.isArray(list) ? list : [], options, logger);
    try {
      services.refreshSidebarLayout();
    } catch (error) {
      logger.warn("refresh sidebar plugin layout failed", error);
    }
    render();
    return merged;
  }

  // --- card state ------------------------------------------------------------

  function stateContext() {
    const latest = getLatestState() ?? {};
    const gallery = latest.gallery && typeof latest.gallery === "object" ? latest.gallery : {};
    return {
      library: library(),
      currentThemeId: text(gallery.themeId) || DEFAULT_THEME_ID,
      currentThemeInstalled: gallery.installed !== false,
      galleryInstalls: Array.isArray(latest.galleryInstalls) ? latest.galleryInstalls : [],
      activeOrbStyle: services.activeOrbStyle(),
      activePanelTint: services.activePanelTint(),
      isPackageReady: (kind, id) => services.isPackageReady(kind, id),
      officialPluginIds: DEFAULT_PLUGIN_IDS,
    };
  }

  const stateOf = (card, ctx = stateContext()) => cardState(card, ctx);

  // --- loading ---------------------------------------------------------------

  const builtInsOf = (tab) => catalogueForTab([], tab, mapOptions());

  /** Loads the active tab's catalogue; an answer that a newer request or a tab change overtook is dropped. */
  async function refreshCatalogue() {
    requestNumber += 1;
    const number = requestNumber;
    const tab = state.tab;
    const params = new URLSearchParams();
    if (CATALOGUE_TYPE_BY_TAB[tab]) params.set("type", CATALOGUE_TYPE_BY_TAB[tab]);
    const query = text(parts.search?.value);
    if (query !== "") params.set("q", query);
    const search = params.toString();
    const path = `/store/items${search ? `?${search}` : ""}`;
    state.loading = true;
    let items;
    let error = "";
    try {
      const answer = await services.request(path, { method: "GET", auth: false });
      items = catalogueForTab(answer?.items, tab, mapOptions());
    } catch (failure) {
      items = builtInsOf(tab);
      error = failure?.message || String(failure);
    }
    if (number !== requestNumber || tab !== state.tab) return;
    state.items = items;
    state.error = error;
    state.loading = false;
    render();
  }

  function reload() {
    refreshCatalogue().catch((error) => logger.warn("refresh store failed", error));
  }

  // --- rendering -------------------------------------------------------------

  function shownItems(ctx) {
    const query = text(parts.search?.value);
    return state.items.filter((card) => {
      if (state.tab === "downloaded") {
        if (card.id === DEFAULT_THEME_ID || !stateOf(card, ctx).inLibrary) return false;
      } else if (card.tab !== state.tab) {
        return false;
      }
      return matchesSearch(card, query, translatedKind(card, t));
    });
  }

  function cardFor(card, ctx = stateContext()) {
    const options = mapOptions();
    const titled = { ...card, title: displayTitle(card, options), description: displayDescription(card, options) };
    const download = state.download?.itemId === card.id ? state.download : null;
    return renderStoreCard(titled, { doc, t, locale: locale(), tab: state.tab, state: stateOf(card, ctx), download });
  }

  function renderHeader() {
    const [eyebrowKey, titleKey] = HEADINGS[state.tab];
    for (const [node, key] of [[parts.eyebrow, eyebrowKey], [parts.title, titleKey]]) {
      if (!node) continue;
      node.dataset.i18n = key;
      node.textContent = t(key);
    }
    for (const button of parts.tabs) {
      const active = button.dataset.storeTab === state.tab;
      button.classList.toggle("store-nav__item--active", active);
      button.setAttribute("aria-selected", String(active));
    }
  }

  function notice(key, modifier) {
    const node = doc.createElement("p");
    node.className = `store-notice store-notice--${modifier}`;
    node.textContent = t(key);
    return node;
  }

  /** Rebuilds the header and the grid. */
  function render() {
    renderHeader();
    if (!parts.grid) return;
    const ctx = stateContext();
    const items = shownItems(ctx);
    const nodes = [];
    if (state.error) nodes.push(notice("store.unavailable", "error"));
    else if (state.tab === "downloaded" && items.length === 0) nodes.push(notice("store.downloadedEmpty", "empty"));
    for (const card of items) nodes.push(cardFor(card, ctx));
    parts.grid.replaceChildren(...nodes);
    parts.grid.setAttribute("aria-busy", String(state.loading));
    traceView(ctx, items);
  }

  // What the overlay shows, in the trace whenever it changes.
  let tracedView = "";
  function traceView(ctx = stateContext(), items = shownItems(ctx)) {
    const fields = {
      open: isOpen(), tab: state.tab, loading: state.loading,
      cards: items.map((card) => ({ id: card.id, active: stateOf(card, ctx).active })),
    };
    const line = JSON.stringify(fields);
    if (line === tracedView) return;
    tracedView = line;
    trace("store", fields);
  }

  /** Re-renders one card in place, keeping the grid's scroll position. */
  function renderOne(id) {
    const old = [...(parts.grid?.querySelectorAll(".store-card") ?? [])].find((node) => node.dataset.storeItemId === id);
    const card = state.items.find((item) => item.id === id);
    if (!old || !card) return;
    const top = parts.grid.scrollTop;
    old.replaceWith(cardFor(card));
    parts.grid.scrollTop = top;
  }

  // --- progress --------------------------------------------------------------

  function showDownloadProgress(id, percent, label) {
    const next = { itemId: String(id), percent: clampPercent(percent), label: typeof label === "string" ? label : "" };
    const now = state.download;
    if (now && now.itemId === next.itemId && now.percent === next.percent && now.label === next.label) return;
    state.download = next;
    renderOne(next.itemId);
  }

  function clearDownloadProgress(id) {
    if (state.download?.itemId !== id) return;
    state.download = null;
    renderOne(id);
  }

  // --- actions ---------------------------------------------------------------

  const actions = createStoreActions({
    win, t, logger, services, updateState,
    panelAlert: (...args) => Promise.resolve(uiContext.panelAlert?.(...args)),
    panelConfirm: (...args) => Promise.resolve(uiContext.panelConfirm?.(...args)),
    cardState: (card) => stateOf(card),
    library,
    saveLibrary: saveStoreInstalls,
    officialPluginIds: DEFAULT_PLUGIN_IDS,
    setProgress: showDownloadProgress,
    clearProgress: clearDownloadProgress,
    render,
    refreshCatalogue: reload,
  });

  function runAction(run, card) {
    Promise.resolve(run(card)).catch((error) => logger.error("store action failed:", error));
  }

  // --- opening, tabs, controls -------------------------------------------------

  const isOpen = () => !!overlay && !overlay.hidden;

  function close() {
    win.clearTimeout(searchTimer);
    if (overlay) overlay.hidden = true;
    traceView();
  }

  function selectTab(tab) {
    if (!STORE_TABS.includes(tab)) return;
    state.tab = tab;
    state.items = builtInsOf(tab);
    render();
    reload();
  }

  /** Shows the overlay on a tab (given, else the current one). */
  function openTab(tab) {
    try {
      services.dismissAccountSurfaces();
    } catch (error) {
      logger.warn("close account surfaces failed", error);
    }
    const next = STORE_TABS.includes(tab) ? tab : state.tab || "gallery";
    if (next !== state.tab || state.items.length === 0) {
      state.tab = next;
      state.items = builtInsOf(next);
    }
    render();
    if (overlay) overlay.hidden = false;
    traceView();
    parts.search?.focus({ preventScroll: true });
    reload();
  }

  function bindControls() {
    parts.backdrop?.addEventListener("click", close);
    parts.close?.addEventListener("click", close);
    for (const button of parts.tabs) button.addEventListener("click", () => selectTab(button.dataset.storeTab));
    parts.search?.addEventListener("input", () => {
      render();
      win.clearTimeout(searchTimer);
      searchTimer = win.setTimeout(reload, SEARCH_RELOAD_MS);
    });
    parts.grid?.addEventListener("click", (event) => {
      const button = event.target?.closest?.("[data-store-action]");
      const id = button?.closest(".store-card")?.dataset.storeItemId;
      const card = state.items.find((item) => item.id === id);
      if (!card || button.disabled) return;
      const titled = { ...card, title: displayTitle(card, mapOptions()) };
      if (button.dataset.storeAction === "delete") runAction(actions.handleDeleteStoreItem, titled);
      else runAction(actions.handleStoreItemAction, titled);
    });
  }

  bindControls();
  uiContext.saveStoreInstalls = saveStoreInstalls;
  if (!Object.hasOwn(uiContext, "storeInstalls")) {
    Object.defineProperty(uiContext, "storeInstalls", { get: library, enumerable: true, configurable: true });
  }

  return {
    openTab, close, isOpen, render, refreshCatalogue, showDownloadProgress, clearDownloadProgress,
    renderCard: (card) => cardFor(card),
    handleItemAction: actions.handleStoreItemAction,
    handleDeleteItem: actions.handleDeleteStoreItem,
    saveStoreInstalls,
    snapshot: () => ({ tab: state.tab, loading: state.loading, error: state.error, download: state.download,
      items: state.items.map((card) => card.id) }),
  };
}
