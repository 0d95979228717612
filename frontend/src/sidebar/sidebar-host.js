// The sidebar host: the info sidebar's clock, date and system-monitor
// strip, and the widget grid with its registry, stored layout, rendering,
// drag, click protocol and settings dialog.
import {
  CURRENT_SIZE_SCHEMA, normalizeLayout, layoutKey, moveCard, nextSupportedSize, chosenSize, pluginSizeLabel,
  parsePluginSize,
} from "./grid-model.js";
import {
  escapeHTML, formatClock, formatSidebarDate, formatSidebarTemperature, formatSidebarTimeLabel,
  formatSidebarRelativeTime,
} from "./format.js";
import { createMonitorStrip } from "./monitor-strip.js";
import { createCardDrag } from "./card-drag.js";
import { notesDefinition, createNotesStore, joinNotes, NOTES_ID } from "./notes-widget.js";
import { weatherDefinition, isUsableWeather, weatherLocationLabel, WEATHER_ID } from "./weather-widget.js";
import { openPluginSettingsDialog, errorText, NEWS_ID } from "./plugin-settings.js";
import { openStoryFromButton } from "../plugins/sandbox-widgets.js";
import { readStoreInstalls, saveStoreInstalls } from "../store/library.js";
import { createBridgeTrace } from "../runtime/trace.js";
import { normalizeAppMode, normalizeViewMode, normalizeLayoutMode } from "../shared/themed-select.js";

export const LAYOUT_KEY = "vellomar.sidebarPlugins.v1";
export const SCHEMA_KEY = "vellomar.sidebarPlugins.schema.v1";
const CLASSIC_LAYOUT = [{ id: WEATHER_ID, size: "1x2" }, { id: NOTES_ID, size: "1x2" }];

/** Options: the page's module options (win, doc, bridge, t, i18n, logger, uiContext, getLatestState, updateState). */
export function createSidebarHost({ win, doc, bridge, t, i18n, logger = console, uiContext, getLatestState, updateState }) {
  const registry = [notesDefinition, weatherDefinition];
  const byId = (id) => doc.getElementById(id);
  const storage = (() => {
    try {
      return win.localStorage ?? null;
    } catch {
      return null;
    }
  })();
  const trace = createBridgeTrace(logger, bridge);
  const viewCache = { weather: null };
  let raw = { entries: [], schema: CURRENT_SIZE_SCHEMA };
  let rendered = { key: null, locale: null };
  let renderNumber = 0;
  const cardRenders = new Map(); // plugin id -> number of its latest render
  let lastTrace = "";
  let weatherNodes = null;
  let pendingRender = false;
  let refreshing = false;

  const els = {
    sidebarClock: byId("sidebarClock"), sidebarDate: byId("sidebarDate"), sidebarPluginGrid: byId("sidebarPluginGrid"),
    sidebarAccountButton: byId("sidebarAccountButton"), sidebarAccountAvatar: byId("sidebarAccountAvatar"),
    sidebarAccountName: byId("sidebarAccountName"), sidebarAccountMeta: byId("sidebarAccountMeta"),
    accountMenu: byId("accountMenu"), systemMonitorStrip: byId("systemMonitorStrip"),
  };
  const grid = () => els.sidebarPluginGrid;
  const locale = () => i18n.getActiveLocale();
  const definitionOf = (id) => registry.find((d) => d.id === id) ?? null;
  const layoutMode = (state) => uiContext.effectiveLayoutMode?.() ?? normalizeLayoutMode(state?.layoutMode);
  const isWorkspace = (state = getLatestState()) => layoutMode(state) === "workspace";

  // --- storage -------------------------------------------------------------

  /** The installed store items: the store's list when it is there, else the store's stored library. */
  function storeInstalls() {
    const list = uiContext.storeInstalls;
    return Array.isArray(list) ? list : readStoreInstalls(storage, logger);
  }

  function installedDefinitions() {
    const installs = new Set(storeInstalls());
    const ready = (d) => d.source !== "downloaded" || d.includedByDefault ||
      (typeof uiContext.isStorePackageReady === "function" ? uiContext.isStorePackageReady("plugin", d.id) : true);
    return registry.filter((d) => installs.has(d.id) && ready(d));
  }

  function normalizeSidebarPluginLayout(entries, { sizeSchema = CURRENT_SIZE_SCHEMA } = {}) {
    return normalizeLayout(entries, installedDefinitions(), sizeSchema);
  }

  function loadSidebarPluginLayout() {
    let entries = [];
    let schema = CURRENT_SIZE_SCHEMA;
    try {
      const text = storage?.getItem(LAYOUT_KEY);
      const parsed = text == null ? [] : JSON.parse(text);
      entries = Array.isArray(parsed) ? parsed : [];
      schema = storage?.getItem(SCHEMA_KEY) === "2" || text == null ? CURRENT_SIZE_SCHEMA : 1;
    } catch (error) {
      logger.warn("failed to load sidebar plugin layout", error);
      entries = [];
      schema = CURRENT_SIZE_SCHEMA;
    }
    raw = { entries, schema };
    uiContext.sidebarPluginLayout = normalizeSidebarPluginLayout(entries, { sizeSchema: schema });
    return uiContext.sidebarPluginLayout;
  }

  function saveSidebarPluginLayout(layout) {
    const normalized = normalizeSidebarPluginLayout(layout);
    uiContext.sidebarPluginLayout = normalized;
    raw = { entries: normalized, schema: CURRENT_SIZE_SCHEMA };
    try {
      storage?.setItem(LAYOUT_KEY, JSON.stringify(normalized));
      storage?.setItem(SCHEMA_KEY, "2");
    } catch (error) {
      logger.warn("failed to save sidebar plugin layout", error);
    }
    return normalized;
  }

  /** After packages were installed, loaded or removed. */
  function refreshSidebarPluginLayout({ force = true } = {}) {
    const normalized = normalizeSidebarPluginLayout(raw.entries, { sizeSchema: raw.schema });
    uiContext.sidebarPluginLayout = normalized;
    const installs = new Set(storeInstalls());
    const waiting = raw.entries.some((e) => typeof e?.id === "string" && installs.has(e.id.trim()) && !definitionOf(e.id.trim()));
    if (!waiting) saveSidebarPluginLayout(normalized);
    renderSidebar(getLatestState(), { force });
  }

  function commitLayout(layout) {
    const before = layoutKey(uiContext.sidebarPluginLayout);
    const saved = saveSidebarPluginLayout(layout);
    if (layoutKey(saved) !== before) renderSidebar(getLatestState(), { force: true });
  }

  function moveSidebarPlugin(id, cell) {
    const moved = moveCard(uiContext.sidebarPluginLayout, id, cell);
    if (layoutKey(moved) !== layoutKey(uiContext.sidebarPluginLayout)) commitLayout(moved);
  }

  function resizeTo(id, pick) {
    const definition = definitionOf(id);
    const layout = uiContext.sidebarPluginLayout;
    const entry = layout.find((e) => e.id === id);
    if (!definition || !entry) return;
    const size = pick(definition, entry.size);
    // Resized card last-but-in-place: earlier cards keep their cells, it moves when its cell is taken.
    saveSidebarPluginLayout(layout.map((e) => (e.id === id ? { ...e, size } : e)));
    renderSidebar(getLatestState(), { force: true });
  }
  const cycleSidebarPluginSize = (id) => resizeTo(id, nextSupportedSize);
  const setSidebarPluginSize = (id, size) => resizeTo(id, (d) => chosenSize(d, size));

  async function uninstallSidebarPlugin(id) {
    if (!definitionOf(id)) return;
    try {
      await notes.flushSidebarNoteSave();
    } catch (error) {
      logger.warn("flush sidebar note save failed", error);
    }
    uiContext.sidebarPluginLayout = uiContext.sidebarPluginLayout.filter((e) => e.id !== id);
    // The widget data switches it off and stores the switches at once (nothing for a widget without sync).
    try {
      uiContext.stopPluginCloudSyncForRemoval?.(id);
    } catch (error) {
      logger.warn("failed to switch plugin cloud sync off", error);
    }
    const remaining = storeInstalls().filter((x) => x !== id);
    // The store refreshes the sidebar itself; without it the library is stored here.
    if (typeof uiContext.saveStoreInstalls === "function") {
      uiContext.saveStoreInstalls(remaining, { removePluginId: id });
      return;
    }
    saveStoreInstalls(storage, remaining, { removePluginId: id }, logger);
    saveSidebarPluginLayout(uiContext.sidebarPluginLayout);
    renderSidebar(getLatestState(), { force: true });
  }

  // --- notes ---------------------------------------------------------------

  const editor = () => grid()?.querySelector("[data-note-editor]") ?? null;
  const notes = createNotesStore({
    bridge, logger, win, uiContext, editor,
    renderNotesCard: () => renderPluginCard(NOTES_ID),
    // Loaded before any state: the first render must not be skipped.
    hasState: () => {
      if (!getLatestState()) rendered = { key: null, locale: null };
      return !!getLatestState();
    },
  });

  async function editNotesDialog() {
    await notes.ensureSidebarNotesLoaded();
    const current = joinNotes(uiContext.sidebarNotes);
    const answer = await uiContext.panelPrompt?.(t("plugins.editNote"), t("sidebar.notesPlaceholder"), current,
      { multiline: true, placeholder: t("sidebar.notesPlaceholder") });
    if (answer == null || answer.trim() === current.trim()) return;
    await notes.scheduleSidebarNoteSave(answer, true);
    renderPluginCard(NOTES_ID);
  }

  async function deleteNotesDialog() {
    await notes.ensureSidebarNotesLoaded();
    if (uiContext.sidebarNotes.length === 0) return;
    const yes = await uiContext.panelConfirm?.(t("plugins.deleteNote"), t("plugins.deleteNoteBody"),
      { confirmLabel: t("common.delete"), danger: true });
    if (!yes) return;
    uiContext.sidebarNotes = [];
    await notes.saveSidebarNoteText("", { allowEmptyPush: true });
    renderPluginCard(NOTES_ID);
  }

  // --- rendering -----------------------------------------------------------

  function layoutToShow(state) {
    if (!isWorkspace(state)) return CLASSIC_LAYOUT.map((e) => ({ ...e }));
    return uiContext.sidebarPluginLayout ?? [];
  }

  /** A widget's render context: the host's helpers and the widget data's fields (agenda, cloud sync). */
  function pluginContext(entry, state) {
    return {
      t, locale: locale(), escapeHTML, pluginSizeLabel, state,
      sidebarNotes: uiContext.sidebarNotes ?? [],
      ...uiContext.pluginContextFor?.(entry),
    };
  }

  function cardShell(definition, entry, workspace, { loading = false } = {}) {
    const card = doc.createElement("section");
    card.className = ["plugin-card", `plugin-card--size-${parsePluginSize(entry.size).text}`, definition.className,
      workspace ? "" : "plugin-card--readonly", loading ? "plugin-card--loading" : ""].filter(Boolean).join(" ");
    card.dataset.pluginId = definition.id;
    if (workspace) {
      const { cols, rows } = parsePluginSize(entry.size);
      card.style.gridColumn = `${entry.col + 1} / span ${cols}`;
      card.style.gridRow = `${entry.row + 1} / span ${rows}`;
      card.dataset.pluginCol = String(entry.col);
      card.dataset.pluginRow = String(entry.row);
    }
    return card;
  }

  function fillCard(card, definition, html, workspace) {
    card.innerHTML = String(html ?? "");
    if (!workspace) return;
    const label = escapeHTML(t("plugins.settings"));
    const actions = card.querySelector(".plugin-card__actions");
    if (actions?.querySelector('[data-plugin-action="settings"]') || (!actions && card.querySelector('[data-plugin-action="settings"]'))) return;
    const gear = doc.createElement("button");
    gear.type = "button";
    gear.className = `plugin-card__action plugin-card__settings${actions ? "" : " plugin-card__settings--floating"}`;
    gear.dataset.pluginAction = "settings";
    gear.dataset.pluginId = definition.id;
    gear.setAttribute("aria-label", label);
    gear.title = t("plugins.settings");
    gear.textContent = "⚙";
    if (actions) actions.prepend(gear);
    else card.append(gear);
  }

  /** One card; a promise from render puts a loading card in place and fills it when the newest answer comes. */
  function buildCard(definition, entry, state, workspace) {
    const number = ++renderNumber;
    cardRenders.set(definition.id, number);
    let html;
    try {
      html = definition.render(entry, pluginContext(entry, state));
    } catch (error) {
      logger.error("sidebar plugin render failed:", definition.id, error);
      return null;
    }
    if (html && typeof html.then === "function") {
      const card = cardShell(definition, entry, workspace, { loading: true });
      Promise.resolve(html).then((markup) => {
        if (cardRenders.get(definition.id) !== number || !card.isConnected) return;
        fillCard(card, definition, markup, workspace);
        card.classList.remove("plugin-card--loading");
        afterCardsChanged(getLatestState());
      }, (error) => {
        if (cardRenders.get(definition.id) !== number) return;
        logger.error("sidebar plugin render failed:", definition.id, error);
        card.remove();
      });
      return card;
    }
    const card = cardShell(definition, entry, workspace);
    fillCard(card, definition, html, workspace);
    return card;
  }

  function cardsSignature() {
    const node = grid();
    if (!node) return "";
    return [...node.querySelectorAll(":scope > .plugin-card")].map((card) => {
      const size = [...card.classList].find((c) => c.startsWith("plugin-card--size-")) ?? "";
      return `${card.dataset.pluginId}:${card.dataset.pluginCol ?? ""}:${card.dataset.pluginRow ?? ""}:${size}`;
    }).join("|");
  }

  function expectedSignature(layout, workspace) {
    return layout.filter((e) => definitionOf(e.id)).map((e) =>
      `${e.id}:${workspace ? e.col : ""}:${workspace ? e.row : ""}:plugin-card--size-${parsePluginSize(e.size).text}`).join("|");
  }

  function ensureDecorations(workspace) {
    const panel = grid()?.parentElement;
    let zone = doc.querySelector(".plugin-delete-zone");
    if (workspace && !zone && panel) {
      zone = doc.createElement("div");
      zone.className = "plugin-delete-zone";
      zone.setAttribute("role", "button");
      zone.hidden = true;
      zone.innerHTML = `<span class="plugin-delete-zone__icon" aria-hidden="true"><svg viewBox="0 0 24 24" width="22" height="22"><path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg></span>
        <span class="plugin-delete-zone__text"><strong></strong><small></small></span>`;
      panel.append(zone);
    }
    if (zone) {
      zone.setAttribute("aria-label", t("plugins.removeZoneAria"));
      zone.querySelector("strong").textContent = t("plugins.removeZoneTitle");
      zone.querySelector("small").textContent = t("plugins.removeZoneBody");
      if (!workspace) zone.hidden = true;
    }
    let marker = grid()?.querySelector(":scope > .plugin-drop-marker");
    if (!marker && grid()) {
      marker = doc.createElement("div");
      marker.className = "plugin-drop-marker";
      marker.hidden = true;
      grid().append(marker);
    }
  }

  function renderGrid(state, force) {
    const node = grid();
    if (!node) return;
    const workspace = isWorkspace(state);
    const layout = layoutToShow(state);
    const key = `${workspace ? "workspace" : "classic"}#${layoutKey(layout)}`;
    if (!force && key === rendered.key && locale() === rendered.locale &&
        cardsSignature() === expectedSignature(layout, workspace)) return;
    const cards = [];
    for (const entry of layout) {
      const definition = definitionOf(entry.id);
      if (!definition) continue;
      const card = buildCard(definition, entry, state, workspace);
      if (card) cards.push(card);
    }
    node.replaceChildren(...cards);
    node.classList.toggle("sidebar-plugin-grid--classic", !workspace);
    if (cards.length === 0) {
      const empty = doc.createElement("p");
      empty.className = "plugin-empty";
      empty.textContent = t("plugins.empty");
      node.append(empty);
    }
    ensureDecorations(workspace);
    rendered = { key, locale: locale() };
    weatherNodes = null;
    cacheNodes();
  }

  function cacheNodes() {
    for (const definition of registry) {
      if (typeof definition.cacheNodes !== "function") continue;
      try {
        const nodes = definition.cacheNodes(doc);
        if (definition.id === WEATHER_ID) weatherNodes = nodes;
        else if (definition.id === NEWS_ID) newsNodes = nodes;
        else (uiContext.sidebarWidgetNodes ??= {})[definition.id] = nodes;
      } catch (error) {
        logger.error("sidebar plugin render failed:", definition.id, error);
      }
    }
  }

  /**
   * The last usable weather snapshot stands in for one that is not, loading
   * or failed (a refresh never blanks the card); a failure shows only while
   * nothing usable was shown.
   */
  function shownWeather(state) {
    const snapshot = state?.sidebar?.weather;
    if (isUsableWeather(snapshot)) {
      viewCache.weather = snapshot;
      return snapshot;
    }
    return viewCache.weather ?? snapshot ?? null;
  }

  let newsNodes = null;
  /** The news card's data in place: the view the news data resolves (storing a changed active category). */
  function updateNews(state) {
    const definition = definitionOf(NEWS_ID);
    if (typeof definition?.update !== "function" || typeof uiContext.resolveSidebarNewsView !== "function") return;
    try {
      newsNodes ??= definition.cacheNodes?.(doc) ?? null;
      const { snapshot, categories, active } = uiContext.resolveSidebarNewsView(state);
      Promise.resolve(definition.update(snapshot, categories, active, newsNodes, {
        t, escapeHTML, formatSidebarTimeLabel: (unix) => formatSidebarTimeLabel(unix, locale()),
        formatSidebarRelativeTime: (unix) => formatSidebarRelativeTime(unix, locale()),
        openSidebarStory, selectSidebarNewsCategory: (key) => uiContext.selectSidebarNewsCategory?.(key),
      })).catch((error) => logger.error("news plugin update failed:", error));
    } catch (error) {
      logger.error("news plugin update failed:", error);
    }
  }

  function updateWidgets(state) {
    if (!weatherNodes?.wpCurrent?.isConnected) {
      try {
        weatherNodes = weatherDefinition.cacheNodes(doc);
      } catch {
        weatherNodes = null;
      }
    }
    if (weatherNodes) {
      try {
        weatherDefinition.update(shownWeather(state), state?.sidebarSettings?.weatherLocation, weatherNodes, {
          t, locale: locale(), escapeHTML, formatSidebarTemperature,
          formatSidebarTimeLabel: (unix) => formatSidebarTimeLabel(unix, locale()),
        });
      } catch (error) {
        logger.error("weather plugin update failed:", error);
      }
    }
    updateNews(state);
  }

  function traceSidebar(state) {
    const workspace = isWorkspace(state);
    const fields = {
      layout: workspace ? "workspace" : "classic",
      cards: [...(grid()?.querySelectorAll(":scope > .plugin-card") ?? [])].map((card) => {
        const entry = layoutToShow(state).find((e) => e.id === card.dataset.pluginId);
        return { id: card.dataset.pluginId, size: entry?.size ?? "", col: workspace ? entry?.col ?? null : null,
          row: workspace ? entry?.row ?? null : null };
      }),
      monitorReady: monitor.isReady(),
      weatherLocation: weatherLocationLabel(shownWeather(state), state?.sidebarSettings?.weatherLocation),
    };
    const line = JSON.stringify(fields);
    if (line === lastTrace) return;
    lastTrace = line;
    trace("sidebar", fields);
  }

  function afterCardsChanged(state) {
    cacheNodes();
    updateWidgets(state);
    if (state) traceSidebar(state);
  }

  /** The runtime's render: the grid (skipped when nothing changed), then the widgets' data. */
  function renderSidebar(state, { force = false } = {}) {
    if (drag.isDragging()) {
      pendingRender = true;
      return;
    }
    pendingRender = false;
    notes.takeOverEditorText(doc);
    if (clockLocale !== null && clockLocale !== locale()) updateSidebarClock();
    if (state && !uiContext.sidebarNotesRequested) {
      uiContext.sidebarNotesRequested = true;
      notes.ensureSidebarNotesLoaded();
    }
    try {
      renderGrid(state, force);
    } catch (error) {
      logger.error("renderSidebarPlugins failed:", error);
    }
    updateWidgets(state);
    if (state) traceSidebar(state);
  }

  /** Builds one card again (after a note or agenda change). */
  function renderPluginCard(id) {
    const state = getLatestState();
    notes.takeOverEditorText(doc);
    const workspace = isWorkspace(state);
    const entry = layoutToShow(state).find((e) => e.id === id);
    const definition = definitionOf(id);
    const node = grid();
    if (!entry || !definition || !node) return;
    const card = buildCard(definition, entry, state, workspace);
    const old = node.querySelector(`:scope > .plugin-card[data-plugin-id="${CSS.escape(id)}"]`);
    if (card && old) old.replaceWith(card);
    else if (card) node.insertBefore(card, node.querySelector(":scope > .plugin-drop-marker"));
    else old?.remove();
    ensureDecorations(workspace);
    afterCardsChanged(state);
  }

  // --- clock, monitor ------------------------------------------------------

  let clockLocale = null;
  function updateSidebarClock() {
    const now = new Date();
    clockLocale = locale();
    if (els.sidebarClock) els.sidebarClock.textContent = formatClock(now, locale());
    if (els.sidebarDate) els.sidebarDate.textContent = formatSidebarDate(now, locale());
  }

  const monitor = createMonitorStrip({
    doc, win, bridge, logger,
    shouldPoll: (state) => normalizeAppMode(state.appMode) !== "settings" && normalizeViewMode(state.viewMode) === "panel" &&
      isWorkspace(state),
    onChange: () => {
      const state = getLatestState();
      if (state) traceSidebar(state);
    },
  });

  // --- actions -------------------------------------------------------------

  function applyState(state) {
    if (state && typeof state === "object") updateState(state);
  }

  function openSidebarStory(url) {
    if (!url || !bridge.has("OpenExternalURL")) return;
    bridge.call("OpenExternalURL", String(url)).catch((error) => logger.error("OpenExternalURL failed:", error));
  }

  function openSidebarSettings() {
    if (!bridge.has("OpenSettingsWindow")) return;
    bridge.call("OpenSettingsWindow").catch((error) => logger.error("OpenSettingsWindow failed:", error));
  }

  async function refreshSidebar() {
    if (refreshing) return;
    refreshing = true;
    const button = grid()?.querySelector('[data-plugin-action="refresh-news"]');
    if (button) button.disabled = true;
    try {
      applyState(await bridge.call("RefreshSidebar"));
    } catch (error) {
      logger.error("refresh sidebar failed:", error);
    } finally {
      refreshing = false;
      if (button) button.disabled = false;
    }
  }

  async function changeSidebarWeatherLocation() {
    const state = getLatestState();
    const current = weatherLocationLabel(shownWeather(state), state?.sidebarSettings?.weatherLocation);
    const answer = await uiContext.panelPrompt?.(t("sidebar.changeCityTitle"), t("sidebar.changeCityBody"),
      current === "--" ? "" : current, { placeholder: t("sidebar.changeCityPlaceholder") });
    const place = String(answer ?? "").trim();
    if (!place) return;
    const button = byId("sidebarWeatherLocationButton");
    if (button) button.disabled = true;
    try {
      applyState(await bridge.call("SetSidebarWeatherLocation", place));
    } catch (error) {
      uiContext.panelAlert?.(t("sidebar.changeCityErrorTitle"), errorText(error));
    } finally {
      const again = byId("sidebarWeatherLocationButton");
      if (again) again.disabled = false;
    }
  }

  function openSidebarPluginSettings(id) {
    const definition = definitionOf(id);
    if (!definition) return Promise.resolve();
    const state = getLatestState();
    const city = weatherLocationLabel(shownWeather(state), state?.sidebarSettings?.weatherLocation);
    return openPluginSettingsDialog({
      t, doc, win, bridge, uiContext, logger, definition,
      entry: uiContext.sidebarPluginLayout.find((e) => e.id === id) ?? null,
      workspace: isWorkspace(state), cityText: city === "--" ? "" : city,
      setSize: (size) => setSidebarPluginSize(id, size),
      runCommand: (name) => runAction(name, null, id),
      applyState,
    });
  }

  function runAction(action, button, pluginId) {
    const log = (label) => (error) => logger.error(label, error);
    switch (action) {
      case "settings": return openSidebarPluginSettings(pluginId);
      case "resize": return cycleSidebarPluginSize(pluginId);
      case "drag": return undefined;
      case "refresh-news": return refreshSidebar();
      case "change-weather-location": return changeSidebarWeatherLocation().catch(log("change weather location failed:"));
      case "add-note":
      case "edit-note": return editNotesDialog().catch(log("edit sidebar note failed:"));
      case "delete-note": return deleteNotesDialog().catch(log("delete sidebar note failed:"));
      case "open-story": return openStoryFromButton(button, bridge, logger);
      // News and agenda actions are served by the widget data.
      default: return uiContext.handlePluginDataAction?.(action, button);
    }
  }

  function onGridClick(event) {
    const button = event.target?.closest?.("[data-plugin-action]");
    if (!button || !grid().contains(button)) return;
    const pluginId = button.dataset.pluginId || button.closest(".plugin-card")?.dataset.pluginId || "";
    event.preventDefault();
    try {
      const result = runAction(button.dataset.pluginAction, button, pluginId);
      Promise.resolve(result).catch((error) => logger.error("sidebar plugin action failed:", error));
    } catch (error) {
      logger.error("sidebar plugin action failed:", error);
    }
  }

  const drag = createCardDrag({
    doc, win, grid,
    deleteZone: () => doc.querySelector(".plugin-delete-zone"),
    dropMarker: () => grid()?.querySelector(":scope > .plugin-drop-marker"),
    layoutEntry: (id) => (isWorkspace() ? uiContext.sidebarPluginLayout.find((e) => e.id === id) : null),
    // A state that came during the drag is drawn after it (a move that renders clears the flag).
    onMove: (id, cell) => {
      moveSidebarPlugin(id, cell);
      if (pendingRender) renderSidebar(getLatestState());
    },
    onRemove: (id) => {
      uninstallSidebarPlugin(id).catch((error) => logger.error("uninstall sidebar plugin failed:", error));
    },
    onCancel: () => {
      if (pendingRender) renderSidebar(getLatestState());
    },
    enabled: () => isWorkspace(),
  });

  function bindShellEvents() {
    const node = grid();
    if (node) {
      node.addEventListener("click", onGridClick);
      node.addEventListener("input", (event) => {
        if (event.target?.matches?.("[data-note-editor]")) notes.scheduleSidebarNoteSave(event.target.value, false);
      });
      node.addEventListener("focusout", (event) => {
        if (event.target?.matches?.("[data-note-editor]")) notes.scheduleSidebarNoteSave(event.target.value, true);
      });
      drag.bind(node);
    }
    doc.addEventListener("visibilitychange", () => {
      if (doc.visibilityState !== "hidden") return;
      notes.flushSidebarNoteSave().catch((error) => logger.warn("flush sidebar note save failed", error));
    });
  }

  /** A widget definition from the plugin host: replaces one with its id in place, else appended. */
  function registerPluginDefinition(definition) {
    if (!definition || typeof definition.id !== "string" || definition.id.trim() === "" ||
        typeof definition.render !== "function") {
      throw new Error("a widget definition needs an id and a render function");
    }
    const index = registry.findIndex((d) => d.id === definition.id);
    if (index >= 0) registry[index] = definition;
    else registry.push(definition);
    return definition;
  }

  // --- start ---------------------------------------------------------------

  loadSidebarPluginLayout();
  bindShellEvents();
  Object.assign(uiContext, {
    registerSidebarPluginDefinition: registerPluginDefinition,
    refreshSidebarPluginLayout,
    ensureSidebarNotesLoaded: notes.ensureSidebarNotesLoaded,
    loadSidebarNotes: notes.loadSidebarNotes,
    saveSidebarNoteText: notes.saveSidebarNoteText,
    updateSidebarNewsPlugin: () => updateNews(getLatestState()),
    pluginRegistry: () => [...registry],
    renderSidebarPluginCard: renderPluginCard,
  });

  return {
    els,
    // the runtime's names
    render: renderSidebar,
    updateClock: updateSidebarClock,
    stopPluginAutoScroll: drag.stopAutoScroll,
    syncSystemMonitorPoll: (state) => monitor.sync(state),
    // After the plugin host registered definitions: the layout takes them in, then the grid is drawn.
    refresh: refreshSidebarPluginLayout,
    registerPluginDefinition,
    // the host's own names
    bindShellEvents, renderSidebar, updateSidebarClock, stopSidebarPluginAutoScroll: drag.stopAutoScroll,
    refreshSidebar, openSidebarStory, openSidebarSettings, openSidebarPluginSettings,
    loadSidebarPluginLayout, saveSidebarPluginLayout, refreshSidebarPluginLayout, normalizeSidebarPluginLayout,
    cycleSidebarPluginSize, setSidebarPluginSize, uninstallSidebarPlugin, moveSidebarPlugin, renderPluginCard,
    changeSidebarWeatherLocation,
    loadSidebarNotes: notes.loadSidebarNotes, ensureSidebarNotesLoaded: notes.ensureSidebarNotesLoaded,
    addSidebarNote: () => editNotesDialog(), editSidebarNote: () => editNotesDialog(), deleteSidebarNote: () => deleteNotesDialog(),
    scheduleSidebarNoteSave: notes.scheduleSidebarNoteSave, saveSidebarNoteText: notes.saveSidebarNoteText,
    flushSidebarNoteSave: notes.flushSidebarNoteSave,
    monitor,
    registry: () => [...registry],
    notesIdle: notes.idle,
  };
}
