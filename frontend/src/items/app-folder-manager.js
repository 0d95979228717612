// The app folders of the launcher: the list per layout, loaded from and
// saved to the native side through a revision-checked queue, reconciled with
// the current applications, and the create, rename, dissolve, entry and
// organise operations.
import { STORAGE_KEYS } from "../shared/themed-select.js";
import { displayName } from "./model.js";
import {
  normalizeAppFolder, normalizeAppFolders, folderRecords, cutFolderName, folderNameKey, newAppFolderId,
  reconcileAppFolders, classifyApplication, organizeSummary, withoutExtension, mergeFolderLists, ORGANIZE_RULES,
} from "./app-folders-model.js";
import { errorMessage } from "./dom.js";

const RULE_ORDER = new Map(ORGANIZE_RULES.map((rule, i) => [rule.key, i]));

const SCOPES = {
  classic: {
    load: "LoadAppFolders", save: "SaveAppFolders",
    legacyKeys: [STORAGE_KEYS.appFoldersLegacy, STORAGE_KEYS.appFoldersLegacySavedAt],
  },
  workspace: {
    load: "LoadWorkspaceAppFolders", save: "SaveWorkspaceAppFolders",
    legacyKeys: [STORAGE_KEYS.appFoldersLegacyWorkspace, STORAGE_KEYS.appFoldersLegacyWorkspaceSavedAt],
  },
};

export const folderKey = (id) => `folder:${id}`;

/** The folder state shared with the launcher. */
export function createFolderState() {
  return {
    appFolders: [], appFoldersReady: false, appFoldersLoadPromise: null, appFoldersLoadScope: "",
    appFoldersPersistRevision: 0, appFoldersPersistQueue: Promise.resolve(), openAppFolderId: "",
    // The layout the loaded list belongs to: it is reconciled and saved only while that layout is in use.
    appFoldersScope: "",
    // The layout whose stored list could not be read: nothing is saved over it.
    appFoldersUnreadableScope: "",
    // The list read again before the first save over an unreadable one
    // ({ scope, stored, upTo }): saves whose copies were taken before it was
    // merged in (revisions up to upTo) are merged with it too.
    appFoldersReread: null,
  };
}

/**
 * Options: bridge, storage, logger, t, getLocale, dialogs {panelAlert,
 * panelConfirm, panelPrompt}, state (createFolderState), layoutScope(),
 * getApplicationItems(items?), renderItems(), and the launcher's operations
 * currentDockPinnedKeys, removeDockPinnedReference, pinEntryToDock,
 * syncAllAppsPanel, removeLauncherOrderReference,
 * prependOrganizeFoldersToLauncherOrder; isFolderWriter() (resolves true for
 * the one page of the program that shows and writes the folders: the other
 * page only reads them, so its older copy never replaces a newer file).
 */
export function createAppFolderManager({
  bridge, storage, logger = console, t, getLocale, dialogs, state: st, layoutScope, getApplicationItems, renderItems,
  launcher, isFolderWriter = async () => true, now = () => Date.now(), random = Math.random,
}) {
  const scopeNow = () => (layoutScope() === "workspace" ? "workspace" : "classic");
  // The list in memory is the current layout's (a list loaded before the first state named the layout is not).
  const listIsCurrent = () => st.appFoldersReady && st.appFoldersScope === scopeNow();
  const folderById = (id) => st.appFolders.find((f) => f.id === id) ?? null;
  const dockKeys = () => new Set(launcher.currentDockPinnedKeys?.() ?? []);
  const render = () => {
    try {
      renderItems();
    } catch (error) {
      logger.error("renderItems failed:", error);
    }
  };

  function method(scope, kind) {
    const own = SCOPES[scope][kind];
    if (bridge.has(own)) return own;
    const classic = SCOPES.classic[kind];
    return bridge.has(classic) ? classic : "";
  }

  function removeLegacyKeys(scope) {
    for (const key of SCOPES[scope].legacyKeys) {
      try {
        storage?.removeItem(key);
      } catch (error) {
        logger.warn("failed to remove an older app-folder copy", error);
      }
    }
  }

  // --- load and save -----------------------------------------------------------

  function ensureAppFoldersLoaded() {
    const scope = scopeNow();
    if (listIsCurrent()) return Promise.resolve(st.appFolders);
    if (st.appFoldersReady) dropStaleList();
    if (st.appFoldersLoadPromise && st.appFoldersLoadScope === scope) return st.appFoldersLoadPromise;
    removeLegacyKeys(scope);
    st.appFoldersLoadScope = scope;
    const load = method(scope, "load");
    const promise = (async () => {
      let list = [];
      let failure = null;
      try {
        // Awaited even without an operation: the check below needs `promise`
        // assigned, which happens once this function first yields.
        list = await (load ? bridge.call(load) : []);
      } catch (error) {
        logger.error("load app folders failed:", error);
        list = [];
        failure = error;
      }
      // An answer for a layout that is no longer current changes nothing.
      if (st.appFoldersLoadPromise !== promise || scopeNow() !== scope) return st.appFolders;
      st.appFoldersUnreadableScope = failure ? scope : "";
      if (failure) tellUnreadable(scope, failure);
      else toldUnreadable.delete(scope);
      st.appFolders = normalizeAppFolders(list);
      st.appFoldersScope = scope;
      st.appFoldersReady = true;
      st.appFoldersLoadPromise = null;
      return st.appFolders;
    })();
    st.appFoldersLoadPromise = promise;
    return promise;
  }

  // The layouts whose unreadable list the user was told of (once, until a load of it succeeds).
  const toldUnreadable = new Set();

  async function tellUnreadable(scope, error) {
    if (toldUnreadable.has(scope) || !(await isFolderWriter())) return;
    toldUnreadable.add(scope);
    await dialogs.panelAlert(t("dialog.loadFoldersFailed.title"), errorMessage(error));
  }

  /**
   * Before the first save over a list that could not be read: the file is
   * read again. Read now, its folders stay and the page's own go over them by
   * id; still unreadable, the save goes ahead (the native side keeps the
   * unreadable file aside). Returns the records to save.
   */
  async function beforeSaveOverUnreadable(scope, records) {
    let stored;
    try {
      stored = normalizeAppFolders(await bridge.call(method(scope, "load")));
    } catch (error) {
      logger.warn("failed to load app folders again before saving; the unreadable file is kept aside:", errorMessage(error));
      return records;
    }
    st.appFoldersReread = { scope, stored, upTo: st.appFoldersPersistRevision };
    if (listIsCurrent() && st.appFoldersScope === scope) {
      st.appFolders = mergeFolderLists(stored, st.appFolders);
      render();
    }
    return folderRecords(mergeFolderLists(stored, records));
  }

  /** A save's records, merged with the list read again when its copy was taken before that read came in. */
  function withRereadList(scope, revision, records) {
    const reread = st.appFoldersReread;
    if (!reread || reread.scope !== scope || revision > reread.upTo) return records;
    return folderRecords(mergeFolderLists(reread.stored, records));
  }

  /** Forgets a list of another layout; the current layout's is loaded next. */
  function dropStaleList() {
    Object.assign(st, { appFolders: [], appFoldersReady: false, appFoldersScope: "", openAppFolderId: "" });
  }

  function persistAppFolders() {
    st.appFolders = normalizeAppFolders(st.appFolders);
    // Only the current layout's loaded list is written, and only into that layout's file.
    if (!listIsCurrent()) return st.appFoldersPersistQueue;
    const copy = folderRecords(st.appFolders);
    const revision = ++st.appFoldersPersistRevision;
    const scope = scopeNow();
    removeLegacyKeys(scope);
    st.appFoldersPersistQueue = st.appFoldersPersistQueue.then(async () => {
      if (revision !== st.appFoldersPersistRevision) return;
      const save = method(scope, "save");
      if (!save || !(await isFolderWriter())) return;
      const overUnreadable = st.appFoldersUnreadableScope === scope;
      const records = overUnreadable ? await beforeSaveOverUnreadable(scope, copy) : withRereadList(scope, revision, copy);
      try {
        await bridge.call(save, records);
        if (overUnreadable && st.appFoldersUnreadableScope === scope) st.appFoldersUnreadableScope = "";
      } catch (error) {
        logger.error("save app folders failed:", error);
      }
    });
    return st.appFoldersPersistQueue;
  }

  /** A layout change: wait for the saves, empty the list, load the other layout's folders. */
  async function reloadForLayout() {
    await st.appFoldersPersistQueue;
    dropStaleList();
    st.appFoldersLoadPromise = null;
    return ensureAppFoldersLoaded();
  }

  // --- reconcile ---------------------------------------------------------------

  function syncAppFolders(items, ready) {
    if (st.appFoldersReady && !listIsCurrent()) dropStaleList();
    if (!st.appFoldersReady) return false;
    const result = reconcileAppFolders(st.appFolders, getApplicationItems(items), ready === true);
    if (st.openAppFolderId && !result.folders.some((f) => f.id === st.openAppFolderId)) st.openAppFolderId = "";
    if (!result.changed) return false;
    st.appFolders = result.folders;
    persistAppFolders();
    return true;
  }

  // --- names ---------------------------------------------------------------------

  /** Removes the empty folders of that name key that the dock does not hold; true when one went. */
  function removeStaleNamesakes(name, spareId) {
    const key = folderNameKey(name);
    const pinned = dockKeys();
    const before = st.appFolders.length;
    st.appFolders = st.appFolders.filter((f) => f.id === spareId || folderNameKey(f.name) !== key ||
      f.items.length > 0 || pinned.has(folderKey(f.id)));
    return st.appFolders.length !== before;
  }

  const nameTaken = (name, spareId) =>
    st.appFolders.some((f) => f.id !== spareId && folderNameKey(f.name) === folderNameKey(name));

  async function createFolder({ dock }) {
    const answer = await dialogs.panelPrompt(t("dialog.createFolder.title"), t("dialog.createFolder.body"),
      t("dialog.createFolder.defaultName"), { placeholder: t("dialog.createFolder.placeholder") });
    if (answer == null) return null;
    const name = cutFolderName(answer);
    if (!name) return null;
    if (removeStaleNamesakes(name, "")) persistAppFolders();
    if (nameTaken(name, "")) {
      await dialogs.panelAlert(t("dialog.duplicateName.title"), t("dialog.duplicateName.body"));
      return null;
    }
    const folder = normalizeAppFolder({ id: newAppFolderId(now(), random), name, items: [] });
    st.appFolders.push(folder);
    persistAppFolders();
    st.openAppFolderId = folder.id;
    if (dock) {
      launcher.pinEntryToDock?.(folderKey(folder.id));
      launcher.syncAllAppsPanel?.();
    }
    render();
    return folder;
  }

  function renameAppFolder(id, name, { render: draw = true } = {}) {
    const folder = folderById(id);
    if (!folder) return { ok: false, changed: false };
    const next = cutFolderName(name);
    if (!next || next === folder.name) return { ok: true, changed: false };
    if (removeStaleNamesakes(next, id)) persistAppFolders();
    if (nameTaken(next, id)) return { ok: false, changed: false };
    Object.assign(folder, normalizeAppFolder({ ...folder, name: next }));
    persistAppFolders();
    if (draw) render();
    launcher.syncAllAppsPanel?.();
    return { ok: true, changed: true };
  }

  async function dissolveAppFolder(id) {
    const folder = folderById(id);
    if (!folder) return false;
    const yes = await dialogs.panelConfirm(t("dialog.dissolveFolder.title"), t("dialog.dissolveFolder.body", { name: folder.name }),
      { confirmLabel: t("dialog.dissolveFolder.confirm"), danger: true });
    if (!yes) return false;
    st.appFolders = st.appFolders.filter((f) => f.id !== id);
    launcher.removeDockPinnedReference?.(folderKey(id));
    launcher.removeLauncherOrderReference?.(folderKey(id));
    if (st.openAppFolderId === id) st.openAppFolderId = "";
    persistAppFolders();
    render();
    return true;
  }

  // --- entries -------------------------------------------------------------------

  function entryFor(path) {
    const app = getApplicationItems().find((a) => a.path === path);
    return app ? { path, name: displayName(app), iconDataURI: app.iconDataURI || "" } : { path, name: "", iconDataURI: "" };
  }

  function dropPath(folder, path) {
    const before = folder.items.length;
    folder.items = folder.items.filter((e) => e.path !== path);
    folder.itemPaths = folder.items.map((e) => e.path);
    return folder.items.length !== before;
  }

  function removeItemFromAppFolder(id, path) {
    const folder = folderById(id);
    if (!folder || !dropPath(folder, path)) return false;
    persistAppFolders();
    render();
    return true;
  }

  function removeItemFromAllAppFolders(path, spareId = "") {
    let changed = false;
    for (const folder of st.appFolders) if (folder.id !== spareId && dropPath(folder, path)) changed = true;
    if (changed) {
      persistAppFolders();
      render();
    }
    return changed;
  }

  function reorderItemInAppFolder(id, draggedPath, targetPath, before) {
    const folder = folderById(id);
    if (!folder || draggedPath === targetPath) return false;
    const dragged = folder.items.find((e) => e.path === draggedPath);
    if (!dragged || !folder.items.some((e) => e.path === targetPath)) return false;
    const rest = folder.items.filter((e) => e.path !== draggedPath);
    const at = rest.findIndex((e) => e.path === targetPath) + (before ? 0 : 1);
    rest.splice(at, 0, dragged);
    folder.items = rest;
    folder.itemPaths = rest.map((e) => e.path);
    persistAppFolders();
    render();
    return true;
  }

  function moveItemToAppFolder(id, path) {
    const folder = folderById(id);
    if (!folder) return false;
    for (const other of st.appFolders) if (other.id !== id) dropPath(other, path);
    if (!folder.items.some((e) => e.path === path)) {
      folder.items.push(entryFor(path));
      folder.itemPaths = folder.items.map((e) => e.path);
    }
    persistAppFolders();
    render();
    return true;
  }

  function createFolderFromLauncherDrop(draggedPath, targetPath, { openFolder = true } = {}) {
    const apps = getApplicationItems();
    const dragged = apps.find((a) => a.path === draggedPath);
    const target = apps.find((a) => a.path === targetPath);
    if (!dragged || !target || draggedPath === targetPath) return null;
    for (const folder of st.appFolders) {
      dropPath(folder, draggedPath);
      dropPath(folder, targetPath);
    }
    const names = [target, dragged].map((a) => withoutExtension(displayName(a))).filter(Boolean);
    const name = cutFolderName(names.length ? names.join(" · ") : t("folder.newName"));
    const folder = normalizeAppFolder({
      id: newAppFolderId(now(), random), name, items: [entryFor(targetPath), entryFor(draggedPath)],
    });
    st.appFolders.push(folder);
    persistAppFolders();
    if (openFolder) st.openAppFolderId = folder.id;
    render();
    return folder;
  }

  // --- organise ------------------------------------------------------------------

  async function organizeApplicationsByCategory() {
    await ensureAppFoldersLoaded();
    const title = t("dialog.organize.title");
    const apps = getApplicationItems();
    if (apps.length === 0) {
      await dialogs.panelAlert(title, t("dialog.organize.empty"));
      return { moved: 0, groups: 0, created: 0, skipped: 0 };
    }
    const inFolders = new Set(st.appFolders.flatMap((f) => f.itemPaths));
    const groups = new Map();
    let unmatched = 0;
    for (const app of apps) {
      if (inFolders.has(app.path)) continue;
      const key = classifyApplication(app);
      if (!key) {
        unmatched += 1;
        continue;
      }
      if (!groups.has(key)) groups.set(key, { key, name: cutFolderName(t(key)), apps: [] });
      groups.get(key).apps.push(app);
    }
    const list = [...groups.values()];
    if (list.length === 0) {
      const detail = unmatched > 0
        ? t("dialog.organize.noNewDetailUnmatched", { count: unmatched })
        : t("dialog.organize.noNewDetailAllInFolder");
      await dialogs.panelAlert(title, t("dialog.organize.noNew", { detail }));
      return { moved: 0, groups: 0, created: 0, skipped: unmatched };
    }
    const yes = await dialogs.panelConfirm(title,
      t("dialog.organize.confirmBody", { summary: organizeSummary(list, getLocale()) }),
      { confirmLabel: t("dialog.organize.confirmAction") });
    if (!yes) return null;
    let moved = 0;
    let created = 0;
    const groupFolders = [];
    for (const group of list) {
      let folder = st.appFolders.find((f) => folderNameKey(f.name) === folderNameKey(group.name));
      if (!folder) {
        folder = normalizeAppFolder({ id: newAppFolderId(now(), random), name: group.name, items: [] });
        st.appFolders.push(folder);
        created += 1;
      }
      for (const app of group.apps) {
        if (folder.items.some((e) => e.path === app.path)) continue;
        folder.items.push({ path: app.path, name: displayName(app), iconDataURI: app.iconDataURI || "" });
        moved += 1;
      }
      folder.itemPaths = folder.items.map((e) => e.path);
      groupFolders.push(folder);
    }
    // The groups' folders go first in the list (keeping their order there) and,
    // in table order, at the front of the launcher order.
    const touched = new Set(groupFolders);
    st.appFolders = [...st.appFolders.filter((f) => touched.has(f)), ...st.appFolders.filter((f) => !touched.has(f))];
    const byTable = list.map((group, i) => ({ order: RULE_ORDER.get(group.key), folder: groupFolders[i] }))
      .sort((a, b) => a.order - b.order).map((x) => folderKey(x.folder.id));
    launcher.prependOrganizeFoldersToLauncherOrder?.([...new Set(byTable)]);
    persistAppFolders();
    st.openAppFolderId = "";
    render();
    const skipped = unmatched > 0 ? t("dialog.organize.skippedSuffix", { count: unmatched }) : "";
    await dialogs.panelAlert(t("dialog.organize.doneTitle"),
      t("dialog.organize.doneBody", { moved, groups: list.length, created, skipped }));
    return { moved, groups: list.length, created, skipped: unmatched };
  }

  return {
    state: st,
    folders: () => st.appFolders,
    ensureAppFoldersLoaded, persistAppFolders, reloadForLayout, syncAppFolders,
    createAppFolder: () => createFolder({ dock: false }),
    createDockFolder: () => createFolder({ dock: true }),
    renameAppFolder, dissolveAppFolder, removeItemFromAppFolder, removeItemFromAllAppFolders, reorderItemInAppFolder,
    moveItemToAppFolder, createFolderFromLauncherDrop, organizeApplicationsByCategory,
  };
}
