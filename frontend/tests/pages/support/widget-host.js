// A small sidebar-host double for the widget-data page tests: it keeps the
// registry, draws the cards of uiContext.sidebarPluginLayout into a grid
// inside the info sidebar, forwards data-plugin-action clicks to the widget
// data, and offers the notes operations the cloud sync calls. It is not the
// real host; it speaks the same names so the widget data meets it as it
// meets the real one.
import { escapeHTML } from "../../../src/widgets/escape.js";

export function createTestSidebarHost({ doc, t, i18n, uiContext, bridge, getLatestState }) {
  const definitions = new Map();
  let grid = null;
  const noteSaves = [];

  function ensureGrid() {
    if (grid?.isConnected) return grid;
    const sidebar = doc.querySelector(".info-sidebar");
    grid = doc.createElement("div");
    grid.id = "sidebarPluginGrid";
    grid.className = "test-widget-grid";
    sidebar?.append(grid);
    grid.addEventListener("click", (event) => {
      const button = event.target.closest("[data-plugin-action]");
      if (!button || !grid.contains(button)) return;
      uiContext.handlePluginDataAction?.(button.getAttribute("data-plugin-action"), button);
    });
    return grid;
  }

  const formatSidebarTimeLabel = (unix) => (Number(unix) > 0
    ? new Intl.DateTimeFormat(i18n.getActiveLocale(), { hour: "2-digit", minute: "2-digit" }).format(new Date(unix * 1000))
    : "--");
  const formatSidebarRelativeTime = (unix) => {
    if (!(Number(unix) > 0)) return "";
    const seconds = Math.round(unix - Date.now() / 1000);
    const rtf = new Intl.RelativeTimeFormat(i18n.getActiveLocale(), { numeric: "auto" });
    const abs = Math.abs(seconds);
    if (abs < 60) return rtf.format(seconds, "second");
    if (abs < 3600) return rtf.format(Math.round(seconds / 60), "minute");
    if (abs < 86400) return rtf.format(Math.round(seconds / 3600), "hour");
    return rtf.format(Math.round(seconds / 86400), "day");
  };

  function cardMarkup(entry) {
    const definition = definitions.get(entry.id);
    const context = {
      t, locale: i18n.getActiveLocale(), escapeHTML, pluginSizeLabel: (size) => size, state: getLatestState(),
      sidebarNotes: uiContext.sidebarNotes ?? [], ...uiContext.pluginContextFor(entry),
    };
    const [cols, rows] = entry.size.split("x").map(Number);
    return `<section class="plugin-card plugin-card--size-${entry.size} ${definition.className ?? ""}" data-plugin-id="${escapeHTML(entry.id)}" ` +
      `style="grid-column:${entry.col + 1} / span ${cols};grid-row:${entry.row + 1} / span ${rows}">${definition.render(entry, context)}</section>`;
  }

  function updateNews() {
    const news = definitions.get("vellomar.plugin.news");
    if (!news || !grid?.querySelector('[data-plugin-id="vellomar.plugin.news"]')) return;
    const view = uiContext.resolveSidebarNewsView(getLatestState());
    news.update(view.snapshot, view.categories, view.active, news.cacheNodes(doc), {
      t, escapeHTML, formatSidebarRelativeTime, formatSidebarTimeLabel,
      openSidebarStory: () => {}, selectSidebarNewsCategory: uiContext.selectSidebarNewsCategory,
    });
  }

  function render() {
    const layout = (uiContext.sidebarPluginLayout ?? []).filter((entry) => definitions.has(entry.id));
    ensureGrid().innerHTML = layout.map(cardMarkup).join("");
    updateNews();
  }

  function renderCard(id) {
    const entry = (uiContext.sidebarPluginLayout ?? []).find((e) => e.id === id);
    const old = grid?.querySelector(`[data-plugin-id="${id}"]`);
    if (!entry || !definitions.has(id) || !old) return;
    old.outerHTML = cardMarkup(entry);
    if (id === "vellomar.plugin.news") updateNews();
  }

  /** A stand-in for the plugin settings dialog's body: the news and cloud-sync sections. */
  function openSettings(id) {
    let panel = doc.getElementById("testPluginSettings");
    if (!panel) {
      panel = doc.createElement("div");
      panel.id = "testPluginSettings";
      panel.className = "plugin-settings-panel";
      doc.body.append(panel);
      uiContext.bindNewsSettingsSection(panel);
      uiContext.bindPluginCloudSyncSection(panel);
    }
    panel.innerHTML = (id === "vellomar.plugin.news" ? uiContext.renderNewsSettingsSection() : "") +
      uiContext.renderPluginCloudSyncSection(id);
    return panel;
  }

  // The notes operations the cloud sync uses; saves are recorded.
  Object.assign(uiContext, {
    sidebarNotes: [],
    registerSidebarPluginDefinition: (definition) => definitions.set(definition.id, definition),
    renderSidebarPluginCard: renderCard,
    updateSidebarNewsPlugin: updateNews,
    ensureSidebarNotesLoaded: async () => {},
    loadSidebarNotes: async () => uiContext.sidebarNotes,
    async saveSidebarNoteText(text, options) {
      noteSaves.push({ text, options });
      const now = Date.now();
      uiContext.sidebarNotes = text.trim() === "" ? [] : [{ id: "1", text: text.trim(), createdAt: now, updatedAt: now }];
      // Like the notes widget, report every save; the cloud sync decides what goes up.
      await uiContext.cloudSync?.notesChanged(uiContext.sidebarNotes);
    },
  });

  return {
    render, updateClock: () => {}, stopPluginAutoScroll: () => {}, syncSystemMonitorPoll: () => {},
    openSettings, noteSaves, definitions, bridge,
  };
}
