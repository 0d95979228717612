// The widget data of the sidebar: news selection and source, the agenda,
// and the cloud sync of notes and agenda. Built once by the panel page; it
// installs onto uiContext what the widget contract and the sidebar host
// read, and takes from uiContext what the host provides:
//   renderSidebarPluginCard(id)  renders one card again (after a data change)
//   updateSidebarNewsPlugin()    refreshes the news card in place
//   ensureSidebarNotesLoaded(), loadSidebarNotes(), saveSidebarNoteText(text, options), sidebarNotes
//   currentUser, authSession, backendRequest (the web-service client)
import { createNewsData } from "./news-data.js";
import { createAgendaData } from "./agenda-data.js";
import { createCloudSync } from "./cloud-sync.js";
import { pageStorage } from "./storage.js";
import { escapeHTML } from "./escape.js";

/**
 * Options: doc, t, bridge, logger, uiContext, client ({ backendRequest };
 * uiContext.backendRequest when absent), win, storage, locale() (the
 * active locale), now() (the clock).
 */
export function createWidgetData({
  doc = globalThis.document, t, bridge, logger = console, uiContext, client = null, win = globalThis,
  storage = pageStorage(win), locale = () => doc?.documentElement?.lang || "en-US", now = () => new Date(),
}) {
  const safely = (label, fn) => {
    try {
      fn();
    } catch (error) {
      logger.error(label, error);
    }
  };
  const host = {
    renderCard: (id) => safely("render plugin card failed:", () => uiContext.renderSidebarPluginCard?.(id)),
    updateNews: () => safely("news plugin update failed:", () => uiContext.updateSidebarNewsPlugin?.()),
  };
  let agenda = null;
  const cloud = createCloudSync({
    t, logger, uiContext, client, storage, host,
    agenda: { items: () => uiContext.sidebarAgendaItems ?? [], save: (items) => agenda.saveSidebarAgendaItems(items) },
  });
  agenda = createAgendaData({ doc, t, logger, uiContext, storage, now, cloud, host });
  const news = createNewsData({ doc, t, bridge, logger, uiContext, storage, locale, host });

  /** The data actions of the click protocol; true when handled. */
  function handlePluginDataAction(action, button) {
    if (action === "select-news-category") {
      news.selectSidebarNewsCategory(button?.getAttribute?.("data-news-category"));
      return true;
    }
    return agenda.handleAgendaAction(action, button);
  }

  /** The data fields of a widget's render context. */
  function pluginContextFor(entry) {
    return { escapeHTML, cloudSync: cloud, ...agenda.agendaContext(entry?.size) };
  }

  const operations = {
    // news
    toggleSidebarNewsSubscription: news.toggleSidebarNewsSubscription,
    saveSidebarNewsCategories: news.saveSidebarNewsCategories,
    selectSidebarNewsCategory: news.selectSidebarNewsCategory,
    syncNewsSourceControl: news.syncNewsSourceControl,
    syncNewsCategoryControl: news.syncNewsCategoryControl,
    saveSidebarNewsSource: news.saveSidebarNewsSource,
    normalizeSidebarNewsSource: news.normalizeSidebarNewsSource,
    loadSidebarActiveNewsCategory: news.loadSidebarActiveNewsCategory,
    resolveSidebarNewsView: news.resolveSidebarNewsView,
    renderNewsSettingsSection: news.renderNewsSettingsSection,
    bindNewsSettingsSection: news.bindNewsSettingsSection,
    // agenda
    loadSidebarAgendaView: agenda.loadSidebarAgendaView,
    saveSidebarAgendaView: agenda.saveSidebarAgendaView,
    selectSidebarAgendaDate: agenda.selectSidebarAgendaDate,
    loadSidebarAgendaItems: agenda.loadSidebarAgendaItems,
    saveSidebarAgendaItems: agenda.saveSidebarAgendaItems,
    openAgendaItemDialog: agenda.openAgendaItemDialog,
    toggleSidebarAgendaItem: agenda.toggleSidebarAgendaItem,
    deleteSidebarAgendaItem: agenda.deleteSidebarAgendaItem,
    // cloud sync
    pluginCloudSyncAccess: cloud.pluginCloudSyncAccess,
    isPluginCloudSyncEnabled: cloud.isPluginCloudSyncEnabled,
    pluginCloudSyncSnapshot: cloud.pluginCloudSyncSnapshot,
    pushPluginCloudSyncData: cloud.pushPluginCloudSyncData,
    applyPluginCloudSyncData: cloud.applyPluginCloudSyncData,
    pullPluginCloudSyncData: cloud.pullPluginCloudSyncData,
    refreshPluginCloudSyncFromBackend: cloud.refreshPluginCloudSyncFromBackend,
    setPluginCloudSyncEnabled: cloud.setPluginCloudSyncEnabled,
    savePluginCloudSyncSettings: cloud.savePluginCloudSyncSettings,
    clearPluginCloudSyncSettings: cloud.clearPluginCloudSyncSettings,
    stopPluginCloudSyncForRemoval: cloud.stopPluginCloudSyncForRemoval,
    renderPluginCloudSyncSection: cloud.renderPluginCloudSyncSection,
    bindPluginCloudSyncSection: cloud.bindPluginCloudSyncSection,
    // the host's entry points into the data
    handlePluginDataAction,
    pluginContextFor,
  };

  function install() {
    Object.assign(uiContext, operations);
    uiContext.cloudSync = cloud;
    for (const [name, get] of [
      ["pluginCloudSyncSettings", () => cloud.settings()],
      ["pluginCloudSyncApplying", () => cloud.isApplying()],
    ]) Object.defineProperty(uiContext, name, { get, enumerable: true, configurable: true });
    uiContext.sidebarNotes ??= [];
    news.loadSidebarActiveNewsCategory();
    agenda.loadSidebarAgendaItems();
    agenda.loadSidebarAgendaView();
    uiContext.activeAgendaSelectedDate ??= "";
    uiContext.activeAgendaPickerOpen ??= false;
    return api;
  }

  const api = { ...operations, cloud, news, agenda, install };
  return api;
}
