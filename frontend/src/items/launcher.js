// The launcher beside the file area: in the classic layout a grid of
// application and app-folder cards with the organise and create buttons; in
// the workspace layout a dock bar led by the all-apps button, with its live
// preview while a drag moves over it. Owns the per-layout hidden list,
// launcher order and dock keys.
import { el, button, errorMessage } from "./dom.js";
import { normalizeQuery } from "./item-index.js";
import { drawInChunks } from "./chunks.js";
import {
  DOCK_MAX_ENTRIES, LAUNCHER_STORAGE_KEYS, LAUNCHER_PATH_TYPE, LAUNCHER_FOLDER_TYPE, appEntryKey, folderEntryKey,
  launcherEntryKey, parseEntryKey, readLayoutLists, writeKeyList, buildEntries, filterEntries, pinnedDockKeys, dockWidthLimit,
  dockCapacity, dockBarWidth, canPin, movedKey, dockPreviewOrder, dockKeysAfterMerge, sameList, launcherDropZone,
  dockDropZone,
} from "./launcher-model.js";
import { createLauncherCards } from "./launcher-cards.js";
import { createAllAppsPanel } from "./all-apps-panel.js";
import { createLauncherPointerDrag } from "./launcher-pointer-drag.js";

const SUPPRESS_AFTER_DROP_MS = 350;
const SUPPRESS_AFTER_DRAG_END_MS = 250;
const GLIDE = "transform 180ms cubic-bezier(0.2, 0.8, 0.2, 1)";
const GLIDE_CLEAR_MS = 220;
const MARKS = ["launcher-card__main--reorder-before", "launcher-card__main--reorder-after", "launcher-card__main--drop-target"];
const MARK_OF = { before: MARKS[0], after: MARKS[1], merge: MARKS[2] };
const BAR_DROP_CLASS = "app-sidebar--dock-drop";
// Cards of the grid drawn before the view is measured; the rest follow on scroll.
const LAUNCHER_FIRST_CARDS = 24;

/**
 * Options: doc, win, t, logger, storage, els (appSidebar, panelWindow,
 * panelWrap, panelCanvas, overlayRoot, itemFilterInput), drag (the shared
 * drag fields), trace, dialogs, getLayout(), getApplicationItems(items?),
 * folderState, folders() (the app-folder manager), matches(item, q),
 * renderPass(), openApp(path), menus() (openAppFolder,
 * showLauncherAppContextMenu, showAppFolderContextMenu),
 * shouldSuppressActivate(), shouldSuppressClick(key).
 */
export function createLauncher(options) {
  const { doc, win, t, logger = console, storage, els, drag, trace, dialogs, getLayout, folderState: fst } = options;
  const now = () => win.performance?.now?.() ?? Date.now();
  const body = els.appSidebar;
  const bar = body?.closest?.(".app-sidebar") ?? body?.parentElement ?? null;
  const scopeOf = () => (getLayout() === "workspace" ? "workspace" : "classic");

  const st = {
    scope: scopeOf(), hidden: [], order: [], dock: null, preview: null, activeDockKey: "", lastTrace: "",
  };
  loadLists();

  function loadLists() {
    st.scope = scopeOf();
    Object.assign(st, readLayoutLists(storage, st.scope, logger));
  }
  const store = (kind) => writeKeyList(storage, LAUNCHER_STORAGE_KEYS[st.scope][kind], st[kind], logger);
  const renderPass = () => {
    try {
      options.renderPass();
    } catch (error) {
      logger.error("renderItems failed:", error);
    }
  };

  // --- what the launcher shows -------------------------------------------------

  const apps = (items) => options.getApplicationItems(items);
  const folders = () => fst.appFolders;
  const query = () => els.itemFilterInput?.value ?? "";

  function dockModel(list = apps()) {
    const candidates = orderedEntries(list, true);
    const byKey = new Map(candidates.map((entry) => [launcherEntryKey(entry), entry]));
    const pinned = pinnedDockKeys(st.dock, [...byKey.keys()]);
    return { candidates, byKey, pinned };
  }

  const currentDockPinnedKeys = () => dockModel().pinned;

  const pinRule = (pinned) => ({
    pinned, folders: folders(), folderDragSourceId: drag.folderDragSourceId, folderDragSourcePath: drag.folderDragSourcePath,
  });

  function panelWidth() {
    for (const node of [els.panelWindow, els.panelWrap, els.panelCanvas, doc.body]) {
      const width = node?.offsetWidth;
      if (width > 0) return width;
    }
    return 0;
  }

  function syncDockWidth(count, limit) {
    if (!bar) return;
    if (count == null) {
      bar.style.removeProperty("width");
      return;
    }
    // The panel's width is read only when the dock needs it (a read forces a layout).
    const fit = limit ?? dockWidthLimit(panelWidth());
    bar.style.width = `${dockBarWidth(Math.min(count, dockCapacity(fit)), fit)}px`;
  }

  // --- the header --------------------------------------------------------------

  let header = null;
  let meta = null;

  function ensureHeader() {
    if (header || !bar || !body) return;
    header = el(doc, "div", "app-sidebar__header");
    const title = el(doc, "h2", "app-sidebar__title", { text: t("sidebar.title"), dataset: { i18n: "sidebar.title" } });
    const organize = button(doc, "app-sidebar__action app-sidebar__action--organize", "⇅", { id: "organizeAppsButton" });
    const create = button(doc, "app-sidebar__action", "+", { id: "createAppFolderButton" });
    for (const [node, key] of [[organize, "sidebar.organize"], [create, "sidebar.createFolder"]]) {
      node.dataset.i18nAttr = `aria-label:${key};title:${key}`;
      node.setAttribute("aria-label", t(key));
      node.setAttribute("title", t(key));
    }
    organize.addEventListener("click", () => runOrganize());
    create.addEventListener("click", () => {
      Promise.resolve(options.folders().createAppFolder()).catch((error) => logger.error("create app folder failed:", error));
    });
    const actions = el(doc, "div", "app-sidebar__actions");
    actions.append(organize, create);
    header.append(title, actions);
    meta = el(doc, "p", "app-sidebar__meta", { attrs: { id: "appSidebarMeta" } });
    body.before(header, meta);
  }

  async function runOrganize() {
    try {
      await options.folders().organizeApplicationsByCategory();
    } catch (error) {
      logger.error("organize app folders failed:", error);
      await dialogs.panelAlert(t("dialog.organize.failed"), errorMessage(error));
    }
  }

  function metaText(list, entries, rawQuery) {
    if (normalizeQuery(rawQuery) !== "") return t("sidebar.matchedEntries", { count: entries.length });
    return t("sidebar.appAndFolderCount", { apps: list.length, folders: folders().length });
  }

  // --- cards -------------------------------------------------------------------

  const cards = createLauncherCards({
    doc, win, drag,
    handlers: {
      openApp: (path) => options.openApp(path),
      openFolder: (id) => options.menus().openAppFolder(id),
      showAppMenu: (item, x, y) => options.menus().showLauncherAppContextMenu(item, x, y),
      showFolderMenu: (id, x, y) => options.menus().showAppFolderContextMenu(id, x, y),
      shouldSuppressActivate: () => options.shouldSuppressActivate(),
      shouldSuppressClick: (key) => options.shouldSuppressClick(key),
      dragStarted: markDockSource,
      dragEnded: endLauncherDrag,
      dropOver: launcherDropOver,
      dropLeave: (card) => clearMarks(card),
      drop: launcherDrop,
    },
  });

  // The dock's cards and the all-apps grid's follow the pointer (launcher-pointer-drag.js).
  function dockCard(entry, place) {
    const cardOptions = place === "strip" ? { enableContextMenu: false, enableDropTarget: false, pointerDrag: true }
      : { enableDropTarget: false, pointerDrag: true };
    const card = cards.renderEntryCard(entry, cardOptions);
    card.dataset.dockKey = launcherEntryKey(entry);
    if (st.preview && card.dataset.dockKey === draggedDockKey()) card.classList.add("launcher-card--drag-origin");
    return card;
  }

  function allAppsCard() {
    const card = el(doc, "div", "launcher-card launcher-card--all-apps");
    const main = el(doc, "div", "launcher-card__main launcher-card__main--all-apps", {
      attrs: { role: "button", tabindex: "0", title: t("sidebar.title") },
    });
    const icon = el(doc, "span", "launcher-all-apps__icon", { attrs: { "aria-hidden": "true" } });
    for (let i = 0; i < 4; i += 1) icon.append(el(doc, "span", "launcher-all-apps__square"));
    main.append(icon, el(doc, "span", "launcher-card__label", { text: t("sidebar.title") }));
    const openPanel = (event) => {
      event.preventDefault();
      openAllAppsPanel();
    };
    main.addEventListener("click", openPanel);
    main.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === " ") openPanel(event);
    });
    card.append(main);
    return card;
  }

  // --- rendering ---------------------------------------------------------------

  function renderAppSidebar(items, rawQuery = query()) {
    if (!body) return;
    ensureHeader();
    const list = apps(items);
    const launcherEntries = filterEntries(orderedEntries(list, false), rawQuery, options.matches);
    if (meta) meta.textContent = metaText(list, launcherEntries, rawQuery);
    const layout = scopeOf();
    bar?.classList.toggle("app-sidebar--dock", layout === "workspace");
    let shown;
    if (layout === "workspace") {
      shown = renderDock(list);
    } else {
      syncDockWidth(null);
      drawLauncherGrid(launcherEntries);
      // The cards drawn at once; the rest follow on scroll.
      shown = launcherEntries.slice(0, LAUNCHER_FIRST_CARDS).map(launcherEntryKey);
    }
    syncAllAppsPanel(list);
    const fields = { layout, shown, applications: list.length, folders: folders().length };
    const line = JSON.stringify(fields);
    if (line !== st.lastTrace) {
      st.lastTrace = line;
      trace?.("launcher", fields);
    }
  }

  // The entries in launcher order before the query, kept while the
  // applications, the order and the folders stay the same.
  const ordered = { false: null, true: null };

  function orderedEntries(list, withFolderApps) {
    // Folders change in place, so their contents are part of the key.
    const shelf = [...folders()];
    const folderKey = JSON.stringify(shelf.map((f) => [f.id, f.name, f.itemPaths]));
    const kept = ordered[withFolderApps];
    if (kept && kept.list === list && kept.order === st.order && kept.folderKey === folderKey &&
      sameList(kept.shelf, shelf)) return kept.entries;
    const entries = buildEntries({ apps: list, folders: shelf, order: st.order, withFolderApps });
    ordered[withFolderApps] = { list, order: st.order, shelf, folderKey, entries };
    return entries;
  }

  // A long grid draws its first cards at once and the rest as they scroll into view.
  let gridChunks = null;

  function drawLauncherGrid(entries) {
    gridChunks?.stop();
    body.replaceChildren();
    gridChunks = drawInChunks({
      doc, win, root: body, container: body, groups: [{ records: entries }], openGroup: () => body,
      drawRow: (entry) => cards.renderEntryCard(entry), first: LAUNCHER_FIRST_CARDS,
    });
  }

  function renderDock(list) {
    gridChunks?.stop();
    gridChunks = null;
    const model = dockModel(list);
    const limit = dockWidthLimit(panelWidth());
    const keys = (st.preview ?? model.pinned).filter((key) => model.byKey.has(key)).slice(0, dockCapacity(limit));
    const before = cardRects(body);
    body.replaceChildren(allAppsCard(), ...keys.map((key) => dockCard(model.byKey.get(key), "bar")));
    syncDockWidth(keys.length, limit);
    glide(body, before);
    return keys;
  }

  // --- the glide -----------------------------------------------------------------

  function canvasScale() {
    const canvas = els.panelCanvas;
    const layoutWidth = canvas?.offsetWidth;
    const screenWidth = canvas?.getBoundingClientRect?.().width;
    return layoutWidth > 0 && screenWidth > 0 ? screenWidth / layoutWidth : 1;
  }

  // Card places relative to their container: when the bar itself moves (its
  // width follows the cards it holds, and it is centred), only a card's move
  // within the bar glides.
  function placeIn(container, node) {
    const box = container.getBoundingClientRect();
    const rect = node.getBoundingClientRect();
    return { left: rect.left - box.left, top: rect.top - box.top };
  }

  function cardRects(container) {
    const rects = new Map();
    for (const node of container?.querySelectorAll(":scope > [data-dock-key]") ?? []) {
      rects.set(node.dataset.dockKey, placeIn(container, node));
    }
    return rects;
  }

  /** Cards that moved are translated back to their old place and released on the next frame. */
  function glide(container, before) {
    if (!container || before.size === 0) return;
    const scale = canvasScale();
    for (const node of container.querySelectorAll(":scope > [data-dock-key]")) {
      const old = before.get(node.dataset.dockKey);
      if (!old) continue;
      const rect = placeIn(container, node);
      const dx = (old.left - rect.left) / scale;
      const dy = (old.top - rect.top) / scale;
      if (Math.abs(dx) < 1 && Math.abs(dy) < 1) continue;
      node.style.transition = "none";
      node.style.transform = `translate(${dx}px, ${dy}px)`;
      node.classList.add("launcher-card--gliding");
      win.requestAnimationFrame(() => {
        node.style.transition = GLIDE;
        node.style.transform = "";
        win.setTimeout(() => {
          node.style.transition = "";
          node.classList.remove("launcher-card--gliding");
        }, GLIDE_CLEAR_MS);
      });
    }
  }

  // --- the launcher drag ---------------------------------------------------------

  function dataOf(event, type) {
    try {
      return event.dataTransfer?.getData(type) ?? "";
    } catch {
      return "";
    }
  }

  /** The dragged entry: from the drag data, or from the shared fields while the data is unreadable. */
  function draggedEntry(event) {
    const id = dataOf(event, LAUNCHER_FOLDER_TYPE) || drag.draggedLauncherFolderId;
    if (id) return { type: "folder", id, key: folderEntryKey(id) };
    const path = dataOf(event, LAUNCHER_PATH_TYPE) || drag.draggedLauncherPath;
    if (path) return { type: "app", path, key: appEntryKey(path) };
    return null;
  }

  const draggedDockKey = (event = null) => draggedEntry(event ?? {})?.key ?? "";

  function markDockSource(card, key) {
    const strip = allApps.strip();
    const inDock = (scopeOf() === "workspace" && body?.contains(card)) || !!strip?.contains(card);
    if (!inDock) return;
    st.activeDockKey = key;
    win.requestAnimationFrame(() => {
      if (st.activeDockKey === key) card.querySelector(".launcher-card__main")?.classList.add("launcher-card__main--dock-dragging");
    });
  }

  function clearMarks(scope = doc) {
    const nodes = scope.matches?.(".launcher-card") ? scope.querySelectorAll(".launcher-card__main")
      : scope.querySelectorAll(MARKS.map((c) => `.${c}`).join(", "));
    for (const node of nodes) node.classList.remove(...MARKS);
  }

  function mark(card, mode) {
    clearMarks();
    card.querySelector(".launcher-card__main")?.classList.add(MARK_OF[mode]);
  }

  function pointerX(event, card) {
    const rect = card.getBoundingClientRect();
    return { x: event.clientX - rect.left, width: rect.width };
  }

  function launcherMode(event, card, dragged, target) {
    const { x, width } = pointerX(event, card);
    const mode = launcherDropZone(x, width, { draggingFolder: dragged.type === "folder" });
    if (mode !== "merge") return mode;
    if (target.type === "folder" && !folders().some((f) => f.id === target.id)) return x < width / 2 ? "before" : "after";
    return mode;
  }

  function launcherDropOver(event, card, target) {
    const dragged = draggedEntry(event);
    if (!dragged || dragged.key === target.key) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "move";
    mark(card, launcherMode(event, card, dragged, target));
  }

  function launcherDrop(event, card, target) {
    const dragged = draggedEntry(event);
    if (!dragged || dragged.key === target.key) return;
    event.preventDefault();
    const mode = launcherMode(event, card, dragged, target);
    drag.suppressActivateUntil = now() + SUPPRESS_AFTER_DROP_MS;
    if (drag.folderDragSourceId) drag.folderDragHandled = true;
    clearMarks();
    const manager = options.folders();
    if (mode === "merge") {
      if (target.type === "folder") manager.moveItemToAppFolder(target.id, dragged.path);
      else manager.createFolderFromLauncherDrop(dragged.path, target.path);
    } else {
      if (dragged.type === "app") manager.removeItemFromAllAppFolders(dragged.path);
      reorderLauncher(dragged.key, target.key, mode);
      fst.openAppFolderId = "";
      renderPass();
    }
    finishDrop();
  }

  /**
   * A handled drop forgets the dragged entry at once: the render it caused may
   * have taken the source card out of the page, and then no drag end comes.
   */
  function finishDrop() {
    drag.draggedLauncherPath = "";
    drag.draggedLauncherFolderId = "";
    st.activeDockKey = "";
  }

  function endLauncherDrag() {
    drag.draggedLauncherPath = "";
    drag.draggedLauncherFolderId = "";
    drag.suppressActivateUntil = now() + SUPPRESS_AFTER_DRAG_END_MS;
    for (const node of doc.querySelectorAll(cards.DRAGGING_CLASSES.map((c) => `.${c}`).join(", "))) {
      node.classList.remove(...cards.DRAGGING_CLASSES);
    }
    st.activeDockKey = "";
    clearDockDragPreview();
    clearMarks();
  }

  /** Puts the dragged key before or after the target over the dock-candidate order and stores it. */
  function reorderLauncher(draggedKey, targetKey, mode) {
    const base = dockModel().candidates.map(launcherEntryKey);
    st.order = movedKey(base, draggedKey, targetKey, mode);
    store("order");
  }

  // --- dock edits --------------------------------------------------------------------

  function setDock(keys) {
    st.dock = keys.slice(0, DOCK_MAX_ENTRIES);
    store("dock");
  }

  function afterDockEdit() {
    renderPass();
    syncAllAppsPanel();
  }

  function pinEntryToDock(key) {
    const base = st.dock ?? currentDockPinnedKeys();
    if (!key || base.includes(key) || base.length >= DOCK_MAX_ENTRIES) return false;
    setDock([...base, key]);
    afterDockEdit();
    return true;
  }

  function removeDockPinnedKey(key) {
    const base = st.dock ?? currentDockPinnedKeys();
    if (!base.includes(key)) return false;
    setDock(base.filter((k) => k !== key));
    afterDockEdit();
    return true;
  }

  function moveDockPinnedKey(draggedKey, targetKey, mode) {
    const base = st.dock ?? currentDockPinnedKeys();
    const next = movedKey(base, draggedKey, targetKey, mode).slice(0, DOCK_MAX_ENTRIES);
    if (sameList(next, base)) return false;
    setDock(next);
    return true;
  }

  /** Drops a key from the edited dock and from the launcher order; true when either changed. */
  function removeDockPinnedReference(key) {
    let changed = false;
    if (Array.isArray(st.dock) && st.dock.includes(key)) {
      setDock(st.dock.filter((k) => k !== key));
      changed = true;
    }
    return removeLauncherOrderReference(key) || changed;
  }

  function removeLauncherOrderReference(key) {
    if (!st.order.includes(key)) return false;
    st.order = st.order.filter((k) => k !== key);
    store("order");
    return true;
  }

  function prependOrganizeFoldersToLauncherOrder(keys) {
    const front = [...new Set(keys)];
    st.order = [...front, ...st.order.filter((k) => !front.includes(k))];
    store("order");
  }

  /** Removes the app folder itself: its applications return to the launcher. */
  function removeDockFolder(id) {
    const before = fst.appFolders.length;
    fst.appFolders = fst.appFolders.filter((f) => f.id !== id);
    removeDockPinnedReference(folderEntryKey(id));
    if (fst.openAppFolderId === id) fst.openAppFolderId = "";
    if (fst.appFolders.length !== before) options.folders().persistAppFolders();
    afterDockEdit();
  }

  function removeDockEntry(key) {
    const { type, value } = parseEntryKey(key);
    if (type === "folder") removeDockFolder(value);
    else removeDockPinnedKey(key);
  }

  function hideAppFromLauncher(path) {
    if (!path || st.hidden.includes(path)) return false;
    st.hidden = [...st.hidden, path];
    store("hidden");
    renderPass();
    return true;
  }

  // --- the dock drag --------------------------------------------------------------------

  function commitDockDragPreview() {
    if (!st.preview) return false;
    const keys = st.preview;
    st.preview = null;
    setDock(keys);
    afterDockEdit();
    return true;
  }

  function clearDockDragPreview() {
    bar?.classList.remove(BAR_DROP_CLASS);
    if (!st.preview) return;
    st.preview = null;
    renderAppSidebar();
  }

  function dockActive(surface) {
    return surface !== bar || scopeOf() === "workspace";
  }

  function dockMode(event, card, key) {
    const { x, width } = pointerX(event, card);
    const mode = dockDropZone(x, width);
    if (mode === "merge" && parseEntryKey(key).type !== "app") return x < width / 2 ? "before" : "after";
    return mode;
  }

  /** Re-orders the cards of one surface to the preview, never moving the dragged card's own node. */
  function applyPreviewTo(container, keys, place, model) {
    if (!container) return;
    const before = cardRects(container);
    const nodes = new Map([...container.querySelectorAll(":scope > [data-dock-key]")].map((n) => [n.dataset.dockKey, n]));
    const wanted = keys.filter((key) => model.byKey.has(key));
    const ordered = wanted.map((key) => nodes.get(key) ??
      (place === "strip" ? allApps.stripEntry(model.byKey.get(key), key) : dockCard(model.byKey.get(key), "bar")));
    const dragged = draggedDockKey();
    for (const node of ordered) node.classList.toggle("launcher-card--drag-origin", node.dataset.dockKey === dragged);
    const source = ordered.find((node) => node.dataset.dockKey === st.activeDockKey && node.isConnected);
    for (const [key, node] of nodes) if (!wanted.includes(key) && node !== source) node.remove();
    if (source) {
      const at = ordered.indexOf(source);
      source.before(...ordered.slice(0, at));
      source.after(...ordered.slice(at + 1));
    } else {
      container.querySelector(".all-apps-panel__dock-empty")?.remove();
      container.append(...ordered);
    }
    glide(container, before);
  }

  function showPreview(model) {
    const limit = dockWidthLimit(panelWidth());
    const capacity = dockCapacity(limit);
    applyPreviewTo(body, st.preview.slice(0, capacity), "bar", model);
    syncDockWidth(Math.min(st.preview.length, capacity), limit);
    if (allApps.isOpen()) applyPreviewTo(allApps.strip(), st.preview, "strip", model);
  }

  function onDockDragOver(event, surface) {
    if (!dockActive(surface)) return;
    const key = draggedDockKey(event);
    if (!key) return;
    const model = dockModel();
    const pinned = model.pinned;
    const mayPin = canPin(key, pinRule(pinned));
    const card = event.target?.closest?.("[data-dock-key]");
    const accept = (effect) => {
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = effect;
    };
    if (!card || !surface.contains(card)) {
      clearMarks();
      if (!mayPin) return;
      accept(pinned.includes(key) ? "move" : "copy");
      if (surface === bar) bar.classList.add(BAR_DROP_CLASS);
      return;
    }
    const target = card.dataset.dockKey;
    if (target === key) {
      accept("move");
      return;
    }
    const mode = dockMode(event, card, key);
    if (!pinned.includes(key) && !mayPin && mode !== "merge") return;
    accept(pinned.includes(key) ? "move" : "copy");
    if (mode === "merge") {
      mark(card, "merge");
      return;
    }
    const shown = st.preview ?? pinned;
    const next = dockPreviewOrder(shown, key, target, mode, { mayAdd: mayPin });
    if (!next) return;
    if (sameList(next, shown)) {
      mark(card, mode);
      return;
    }
    clearMarks();
    st.preview = next;
    showPreview(model);
  }

  function onDockDrop(event, surface) {
    if (!dockActive(surface)) return;
    const key = draggedDockKey(event);
    if (!key) return;
    const model = dockModel();
    const card = event.target?.closest?.("[data-dock-key]");
    const onCard = card && surface.contains(card) && card.dataset.dockKey !== key;
    const mode = onCard ? dockMode(event, card, key) : "";
    if (!onCard && !st.preview && !canPin(key, pinRule(model.pinned))) return;
    event.preventDefault();
    drag.suppressActivateUntil = now() + SUPPRESS_AFTER_DROP_MS;
    clearMarks();
    bar?.classList.remove(BAR_DROP_CLASS);
    if (mode === "merge") {
      st.preview = null;
      mergeInDock(key, card.dataset.dockKey);
    } else if (st.preview) {
      commitDockDragPreview();
    } else if (!model.pinned.includes(key) && canPin(key, pinRule(model.pinned))) {
      const base = st.dock ?? model.pinned;
      const next = onCard ? movedKey([...base, key], key, card.dataset.dockKey, mode) : [...base, key];
      setDock(next);
      afterDockEdit();
    }
    settleFolderDragOntoDock(key);
    finishDrop();
  }

  /** An application dragged out of a folder's dialog onto the dock leaves that folder. */
  function settleFolderDragOntoDock(key) {
    const { folderDragSourceId: id, folderDragSourcePath: path } = drag;
    if (!id || key !== appEntryKey(path)) return;
    drag.folderDragHandled = true;
    options.folders().removeItemFromAppFolder(id, path);
  }

  /** Only an application merges: into a folder, or with another application into a new folder (not opened). */
  function mergeInDock(key, targetKey) {
    const dragged = parseEntryKey(key);
    const target = parseEntryKey(targetKey);
    if (dragged.type !== "app") return;
    const manager = options.folders();
    if (target.type === "folder") {
      manager.moveItemToAppFolder(target.value, dragged.value);
      const base = (st.dock ?? currentDockPinnedKeys()).filter((k) => k !== key);
      setDock(base.includes(targetKey) ? base : [...base, targetKey]);
    } else {
      const folder = manager.createFolderFromLauncherDrop(dragged.value, target.value, { openFolder: false });
      if (!folder) return;
      setDock(dockKeysAfterMerge(st.dock ?? currentDockPinnedKeys(), key, targetKey, folderEntryKey(folder.id)));
    }
    afterDockEdit();
  }

  function bindDockDrop(surface) {
    if (!surface) return;
    surface.addEventListener("dragover", (event) => onDockDragOver(event, surface), true);
    surface.addEventListener("drop", (event) => onDockDrop(event, surface), true);
    surface.addEventListener("dragleave", (event) => {
      if (!surface.contains(event.relatedTarget)) leaveDockSurface(surface);
    });
  }
  bindDockDrop(bar);
  // A drag that ends anywhere restores the order shown.
  doc.addEventListener("dragend", () => clearDockDragPreview(), true);

  function leaveDockSurface(surface) {
    if (surface === bar) bar.classList.remove(BAR_DROP_CLASS);
    clearMarks();
  }

  const pointerDrag = createLauncherPointerDrag({
    doc, win,
    sourceOf: (main) => cards.pointerSourceOf(main),
    start: (source) => cards.startPointerDrag(source),
    surfaces: () => [allApps.strip(), bar],
    over: onDockDragOver,
    leave: leaveDockSurface,
    drop: onDockDrop,
    end: endLauncherDrag,
  });

  // --- the all-apps panel ------------------------------------------------------------------

  const allApps = createAllAppsPanel({
    doc, t, overlayRoot: els.overlayRoot,
    handlers: {
      cardFor: (entry, place) => (place === "strip" ? dockCard(entry, "strip")
        : cards.renderEntryCard(entry, { enableDropTarget: false, pointerDrag: true })),
      removeDockEntry,
      createDockFolder: () => Promise.resolve(options.folders().createDockFolder()).catch(async (error) => {
        logger.error("create dock folder failed:", error);
        await dialogs.panelAlert(t("dialog.createFolder.title"), errorMessage(error));
      }),
      bindDockDrop,
    },
  });

  function allAppsContext(list = apps()) {
    const model = dockModel(list);
    return { keys: st.preview ?? model.pinned, pinnedCount: model.pinned.length, entryOf: (key) => model.byKey.get(key), apps: list };
  }

  function openAllAppsPanel() {
    allApps.open(allAppsContext());
  }

  function syncAllAppsPanel(list) {
    if (allApps.isOpen()) allApps.sync(allAppsContext(list));
  }

  // --- layout switch ---------------------------------------------------------------------

  /** Re-reads the three lists for the layout now current; the caller reloads the folders. */
  function reloadLists() {
    syncDockWidth(null);
    bar?.classList.remove(BAR_DROP_CLASS);
    loadLists();
    st.preview = null;
    st.activeDockKey = "";
  }

  return {
    renderAppSidebar, syncDockWidth, currentDockPinnedKeys, pinEntryToDock, removeDockPinnedKey, removeDockEntry,
    removeDockFolder, moveDockPinnedKey, reorderLauncher, removeDockPinnedReference, removeLauncherOrderReference,
    prependOrganizeFoldersToLauncherOrder, hideAppFromLauncher, commitDockDragPreview, clearDockDragPreview,
    openAllAppsPanel, closeAllAppsPanel: () => allApps.close(), syncAllAppsPanel, isAllAppsPanelOpen: () => allApps.isOpen(),
    isPointerDragging: () => pointerDrag.isDragging(), cancelPointerDrag: () => pointerDrag.cancel(),
    canPin: (key) => canPin(key, pinRule(currentDockPinnedKeys())),
    hiddenApplicationPaths: () => st.hidden,
    buildLauncherEntries: (list, q = "") => buildEntries({ apps: list, folders: folders(), order: st.order, query: q, matches: options.matches }),
    buildDockCandidateEntries: (list, q = "") => buildEntries({
      apps: list, folders: folders(), order: st.order, query: q, matches: options.matches, withFolderApps: true,
    }),
    reloadLists,
    lists: () => ({ scope: st.scope, hidden: [...st.hidden], order: [...st.order], dock: st.dock && [...st.dock], preview: st.preview }),
  };
}
