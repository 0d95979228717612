// The items controller: builds the modules of the desktop items (the app
// folders, the actions with the search overlay and quick create, the tab
// view, the menus, the cards) and wires them through one table of
// operations filled after all are built. One controller serves the page's
// items, search and floating module slots.
import { createCalendar, createPinyinCollator, createPathCollator } from "./model.js";
import { createItemIndex } from "./item-index.js";
import { createTabbedItemView } from "./tabbed-view.js";
import { createItemCards } from "./item-cards.js";
import { createContextMenus } from "./context-menus.js";
import { createItemActions } from "./item-actions.js";
import { createCollectionsView } from "./collections-view.js";
import { createLauncher } from "./launcher.js";
import { sortApplications } from "./launcher-model.js";
import { createAppFolderManager, createFolderState } from "./app-folder-manager.js";
import { createAppFolderDialogController } from "./app-folder-dialog.js";
import { itemCategory } from "./model.js";
import { createBridgeTrace } from "../runtime/trace.js";

const OWN_IDS = [
  "itemFilterToggle", "panelPinButton", "itemFilterOverlay", "itemFilterOverlayBackdrop", "itemFilterInput",
  "itemFilterClear", "itemFilterHint", "itemFilterResults",
];

function pageStorage(win) {
  try {
    return win.localStorage ?? null;
  } catch {
    return null;
  }
}

const pick = (source, names) => Object.fromEntries(names.map((name) => [name, source[name]]));

/** Options: the page's module options (win, doc, els, bridge, t, i18n, logger, uiContext, getLatestState, updateState). */
export function createItemsController(options) {
  const { win, doc, bridge, t, i18n, logger = console, uiContext, updateState } = options;
  const els = { ...options.els };
  for (const id of OWN_IDS) els[id] = els[id] ?? doc.getElementById(id);
  const storage = pageStorage(win);
  const getLocale = () => i18n.getActiveLocale();
  const trace = createBridgeTrace(logger, bridge);
  // Shared drag fields: the drag-out of cards, and a launcher or folder drag.
  const drag = {
    isDraggingOut: false, suppressActivateUntil: 0,
    draggedLauncherPath: "", draggedLauncherFolderId: "", folderDragSourceId: "", folderDragSourcePath: "",
    folderDragHandled: false,
  };
  const dialogs = {
    panelAlert: (...a) => uiContext.panelAlert(...a),
    panelConfirm: (...a) => uiContext.panelConfirm(...a),
    panelPrompt: (...a) => uiContext.panelPrompt(...a),
  };
  let latestState = null;
  const getLatestState = () => latestState ?? options.getLatestState?.() ?? null;
  const currentItems = () => {
    const items = getLatestState()?.desktop?.items;
    return Array.isArray(items) ? items : [];
  };

  // One pinyin collator for the page; the path collator follows the page language.
  let collators = { pinyin: createPinyinCollator(), path: createPathCollator(getLocale()) };
  i18n.onLocaleChange?.(() => {
    collators = { ...collators, path: createPathCollator(getLocale()) };
  });
  const index = createItemIndex({ t, getLocale, collators: () => collators, calendar: createCalendar() });

  // The table through which the modules reach each other; filled below.
  const ops = {};

  // The applications of the launcher: not hidden, sorted by name. Kept
  // while the list and the hidden paths stay the same (every keystroke asks).
  let applications = { items: null, hidden: null, list: [] };
  function getApplicationItems(items = currentItems()) {
    const list = Array.isArray(items) ? items : [];
    const hiddenPaths = launcher.hiddenApplicationPaths();
    if (applications.items === list && applications.hidden === hiddenPaths) return applications.list;
    const hidden = new Set(hiddenPaths);
    const sorted = sortApplications(list
      .filter((item) => itemCategory(item) === "application" && typeof item.path === "string" && !hidden.has(item.path)));
    applications = { items: list, hidden: hiddenPaths, list: sorted };
    return sorted;
  }

  const folderState = createFolderState();
  let toldFoldersUnsaved = false;

  /**
   * Whether this page writes the folders: the panel process's page does.
   * When the native side could not say which process this is, the state's
   * app mode says it; without one nothing is saved and the user is told once.
   */
  async function isFolderWriter() {
    if (!options.answeredLaunchMode) return true;
    const { mode, error } = await options.answeredLaunchMode();
    if (!error) return mode === "panel";
    const appMode = String(getLatestState()?.appMode ?? "").trim();
    if (appMode) return appMode === "panel";
    logger.warn("failed to tell the launch mode; app folders are not saved:", error);
    if (!toldFoldersUnsaved) {
      toldFoldersUnsaved = true;
      // Not waited for: the save queue goes on while the dialog shows.
      Promise.resolve(dialogs.panelAlert(t("dialog.saveFoldersFailed.title"),
        t("dialog.saveFoldersFailed.body", { message: String(error?.message ?? error) })))
        .catch((failure) => logger.error("alert failed:", failure));
    }
    return false;
  }
  const layoutNow = () => (uiContext.effectiveLayoutMode?.() === "workspace" ? "workspace" : "classic");
  const launcher = createLauncher({
    doc, win, t, logger, storage, els, drag, trace, dialogs, getLayout: layoutNow, getApplicationItems, folderState,
    folders: () => folderManager,
    matches: (item, q) => actions.matchesFilter(item, q),
    renderPass: () => ops.renderItems(),
    openApp: (path) => actions.openDesktopItem(path),
    menus: () => menus,
    shouldSuppressActivate: () => actions.shouldSuppressActivate(),
    shouldSuppressClick: (key) => actions.shouldSuppressClick(key),
  });
  const folderManager = createAppFolderManager({
    bridge, storage, logger, t, getLocale, dialogs, state: folderState,
    layoutScope: layoutNow,
    getApplicationItems, renderItems: () => ops.renderItems(), launcher,
    // The panel process's page shows the folders and writes them; the shell's page only reads them.
    isFolderWriter,
  });
  const actions = createItemActions({
    doc, win, els, t, bridge, logger, storage, updateState, getLatestState, dialogs, drag, index, ops, trace,
  });
  const collections = createCollectionsView({ doc, win, t, storage, logger, dialogs, ops });
  const view = createTabbedItemView({ doc, win, els, t, getLocale, storage, logger, index, ops, trace });
  const menus = createContextMenus({ doc, t, bridge, logger, overlayRoot: els.overlayRoot, dialogs, ops });
  const cards = createItemCards({ doc, win, t, getLocale, bridge, logger, panel: els.panel, drag, ops });
  const folderDialog = createAppFolderDialogController({
    doc, win, t, overlayRoot: els.overlayRoot, state: folderState, getApplicationItems,
    shouldSuppressClick: (key) => actions.shouldSuppressClick(key),
    openDesktopItem: (path) => actions.openDesktopItem(path),
    showAppFolderItemContextMenu: (item, id, x, y) => menus.showAppFolderItemContextMenu(item, id, x, y),
    renameAppFolder: folderManager.renameAppFolder,
    reorderItemInAppFolder: folderManager.reorderItemInAppFolder,
    removeItemFromAppFolder: folderManager.removeItemFromAppFolder,
    renderItems: () => ops.renderItems(),
    drag,
  });
  // The folder operations the menus and the page reach through the table.
  const appFolders = {
    ...folderManager,
    load: () => folderManager.ensureAppFoldersLoaded(),
    whenLoaded: () => folderManager.ensureAppFoldersLoaded(),
    beginInlineRenameAppFolder: folderDialog.beginInlineRenameAppFolder,
    renderDialog: () => folderDialog.renderAppFolderDialog(),
    closeDialog: () => folderDialog.requestCloseAppFolderDialog(),
    openFolder: (id) => {
      folderState.openAppFolderId = String(id ?? "");
      return folderDialog.renderAppFolderDialog();
    },
  };

  Object.assign(ops, {
    view: () => view,
    renderItems: () => view.renderItems(currentItems()),
    renderItemsForQuery: () => view.renderItemsForQuery(currentItems()),
    getItems: currentItems,
    appFolders: () => appFolders,
    renderAppSidebar: (items, rawQuery) => launcher.renderAppSidebar(items, rawQuery),
    renderAppFolderDialog: () => appFolders.renderDialog(),
    renderOpenAppFolder: (id) => (appFolders.openFolder(id) ? undefined : view.renderItems(currentItems())),
    hideLauncherApp: (item) => launcher.hideAppFromLauncher(item?.path),
    renderCollectionsView: (container, items) => collections.render(container, items),
    renderItemCard: cards.renderItemCard,
    renderItemListRow: cards.renderItemListRow,
    closeAppFolderContextMenu: menus.closeAppFolderContextMenu,
    presentContextMenu: menus.presentContextMenu,
    showDesktopItemContextMenu: menus.showDesktopItemContextMenu,
    resetOpenAppFolderState: menus.resetOpenAppFolderState,
    openDesktopItem: actions.openDesktopItem,
    openDesktopItemAsAdmin: actions.openDesktopItemAsAdmin,
    shouldSuppressActivate: actions.shouldSuppressActivate,
    shouldSuppressClick: actions.shouldSuppressClick,
    syncQuickCreateButton: actions.syncQuickCreateButton,
    syncSortIndexActive: () => view.syncSortIndexActive(),
    scrollContentToTop: actions.scrollContentToTop,
    loadNotes: () => uiContext.ensureSidebarNotesLoaded?.(),
  });

  /**
   * A layout change: once the pending folder saves settled, the other
   * layout's lists and folders replace these; the launcher shows the lists
   * at once and the folders when they are loaded.
   */
  async function reloadLayoutStorageForMode() {
    let queue;
    do {
      queue = folderState.appFoldersPersistQueue;
      await queue.catch(() => {});
    } while (queue !== folderState.appFoldersPersistQueue);
    launcher.reloadLists();
    Object.assign(folderState, { appFolders: [], appFoldersReady: false, appFoldersLoadPromise: null, openAppFolderId: "" });
    const draw = () => {
      view.renderItems(currentItems());
      launcher.syncAllAppsPanel();
    };
    draw();
    await folderManager.ensureAppFoldersLoaded();
    const state = getLatestState();
    folderManager.syncAppFolders(currentItems(), state?.desktop?.ready === true);
    draw();
  }

  const items = {
    setLatestState(state) {
      latestState = state;
    },
    reconcile(state) {
      folderManager.syncAppFolders(state?.desktop?.items ?? [], state?.desktop?.ready === true);
      actions.syncPinButton(state);
    },
    render(state) {
      if (state) latestState = state;
      view.renderItems(currentItems());
    },
    appFoldersMayWait: (state) => actions.shouldDeferAppFoldersForState(state),
    loadAppFolders: () => appFolders.load(),
    whenAppFoldersLoaded: () => appFolders.whenLoaded(),
    settleFolderDragOut: () => folderDialog.settleFolderDragOut(),
    reloadLayoutStorageForMode,
    forgetOpenFolder: () => menus.resetOpenAppFolderState(),
    refreshState: (o) => actions.refreshState(o),
    // For the page tests and diagnostics.
    view, actions, menus, cards, collections, appFolders, folderDialog, drag, launcher, getApplicationItems,
    ...pick(launcher, ["pinEntryToDock", "removeDockPinnedKey", "removeDockEntry", "removeDockFolder", "moveDockPinnedKey",
      "reorderLauncher", "removeDockPinnedReference", "currentDockPinnedKeys", "openAllAppsPanel", "closeAllAppsPanel",
      "syncAllAppsPanel", "syncDockWidth", "commitDockDragPreview", "clearDockDragPreview", "buildLauncherEntries",
      "buildDockCandidateEntries", "hideAppFromLauncher", "renderAppSidebar", "canPin"]),
  };

  const search = {
    isOpen: actions.isOverlayOpen,
    open: (o) => actions.openItemFilterOverlay(o),
    close: (o) => actions.closeItemFilterOverlay({ clear: true, restoreFocus: false, restoreDesktopPanel: false, ...o }),
    // Escape with the focus elsewhere in the overlay clears the field first; it ends a desktop search at once, window and all.
    closeByEscape: () => actions.escapeOffField(),
    focus: actions.focusItemFilterInput,
    renderResults: () => actions.renderItemFilterResults(),
    /** Escape typed into the search field or a group's rename field follows that field's own rule. */
    ownsEscape: (event) => event.target === els.itemFilterInput ||
      !!event.target?.classList?.contains?.("sort-group__rename-input") ||
      !!event.target?.classList?.contains?.("app-folder-dialog__title-input"),
  };

  const floating = {
    pointerDrag: { isOpen: launcher.isPointerDragging, close: launcher.cancelPointerDrag },
    contextMenu: {
      isOpen: menus.isOpen,
      close: menus.closeAppFolderContextMenu,
      handleOutsidePress: (target) => menus.handleAppFolderContextMenuPointerDown(target),
    },
    allAppsPanel: { isOpen: launcher.isAllAppsPanelOpen, close: launcher.closeAllAppsPanel },
    appFolderDialog: { isOpen: () => folderDialog.isOpen(), close: () => folderDialog.requestCloseAppFolderDialog() },
    collectionDialog: collections.dialog,
  };

  return { items, search, floating };
}
