// The open app folder's dialog over the panel: its applications in a grid,
// renaming in the title, reordering by drag and dragging an application out
// of the folder.
import { displayName, typeBadge } from "./model.js";
import { el, button } from "./dom.js";
import { appEntryKey } from "./launcher-model.js";

export const LAUNCHER_PATH_TYPE = "application/x-vellomar-launcher-path";
const SUPPRESS_AFTER_DRAG_MS = 350;
const KEEP_OPEN = ".app-folder-dialog__app, .app-folder-dialog__empty, .app-folder-dialog__title-button, " +
  ".app-folder-dialog__title-input, button, input";

/**
 * Options: doc, win, t, overlayRoot, state (the folder state),
 * getApplicationItems(), shouldSuppressClick(key), openDesktopItem(path),
 * showAppFolderItemContextMenu(item, folderId, x, y), renameAppFolder,
 * reorderItemInAppFolder, removeItemFromAppFolder, renderItems(), drag
 * (the shared drag fields).
 */
export function createAppFolderDialogController({
  doc, win, t, overlayRoot, state: st, getApplicationItems, shouldSuppressClick, openDesktopItem,
  showAppFolderItemContextMenu, renameAppFolder, reorderItemInAppFolder, removeItemFromAppFolder, renderItems, drag,
}) {
  let backdrop = null;
  const now = () => win.performance?.now?.() ?? Date.now();

  function closeAppFolderDialog() {
    backdrop?.remove();
    backdrop = null;
  }

  function requestCloseAppFolderDialog() {
    st.openAppFolderId = "";
    // A drag out of the dialog keeps its source in the page until it ends.
    if (drag.folderDragSourceId) backdrop?.classList.add("app-folder-dialog-backdrop--closed");
    else closeAppFolderDialog();
  }

  const isOpen = () => !!backdrop && !backdrop.classList.contains("app-folder-dialog-backdrop--closed");

  // --- title and renaming in place ---------------------------------------------

  function titleButton(folder) {
    const title = el(doc, "div", "app-folder-dialog__title-button", { text: folder.name });
    restoreTitleRole(title);
    const start = () => beginInlineRenameAppFolder(folder.id, title);
    title.addEventListener("click", (event) => {
      if (title.dataset.editing !== "true" && event.target === title) start();
    });
    title.addEventListener("keydown", (event) => {
      if (title.dataset.editing === "true") return;
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        start();
      }
    });
    return title;
  }

  function restoreTitleRole(title) {
    title.setAttribute("role", "button");
    title.tabIndex = 0;
    title.setAttribute("aria-label", t("folder.dialogRename"));
    title.setAttribute("title", t("folder.dialogRename"));
  }

  function beginInlineRenameAppFolder(id, title) {
    const folder = st.appFolders.find((f) => f.id === id);
    if (!folder || !title || title.dataset.editing === "true") return;
    title.dataset.editing = "true";
    for (const name of ["role", "aria-label", "title"]) title.removeAttribute(name);
    title.removeAttribute("tabindex");
    const input = el(doc, "input", "app-folder-dialog__title-input", {
      attrs: { type: "text", maxlength: "24", "aria-label": t("dialog.renameFolder.title"), spellcheck: "false" },
    });
    input.value = folder.name;
    const save = button(doc, "app-folder-dialog__title-save", "✓", { "aria-label": t("common.save"), title: t("common.save") });
    title.replaceChildren(input, save);

    const restore = () => {
      delete title.dataset.editing;
      title.classList.remove("app-folder-dialog__title-button--invalid");
      title.replaceChildren(doc.createTextNode(folder.name));
      restoreTitleRole(title);
    };
    const clearInvalid = () => {
      title.classList.remove("app-folder-dialog__title-button--invalid");
      title.removeAttribute("title");
      input.removeAttribute("aria-invalid");
    };
    const commit = () => {
      const result = renameAppFolder(id, input.value, { render: false });
      if (!result.ok) {
        title.classList.add("app-folder-dialog__title-button--invalid");
        title.setAttribute("title", t("dialog.duplicateName.detail", { name: input.value.trim() || folder.name }));
        input.setAttribute("aria-invalid", "true");
        input.focus();
        return;
      }
      if (!result.changed) restore();
      else renderItems();
    };
    input.addEventListener("keydown", (event) => {
      event.stopPropagation();
      if (event.key === "Enter") {
        event.preventDefault();
        commit();
      } else if (event.key === "Escape") {
        event.preventDefault();
        restore();
      }
    });
    input.addEventListener("input", clearInvalid);
    save.addEventListener("click", (event) => {
      event.stopPropagation();
      commit();
    });
    input.focus();
    input.select();
  }

  // --- entries and drag ----------------------------------------------------------

  function clearDropMarks() {
    for (const node of backdrop?.querySelectorAll(".app-folder-dialog__app--drop-before, .app-folder-dialog__app--drop-after") ?? []) {
      node.classList.remove("app-folder-dialog__app--drop-before", "app-folder-dialog__app--drop-after");
    }
  }

  const leftOfCentre = (node, event) => {
    const rect = node.getBoundingClientRect();
    return event.clientX < rect.left + rect.width / 2;
  };

  function entryNode(folder, app) {
    const path = app.path;
    const name = displayName(app);
    const node = el(doc, "div", "app-folder-dialog__app", { dataset: { path } });
    const main = button(doc, "app-folder-dialog__app-main", undefined, { title: `${name}\n${path}`, draggable: "true" });
    if (app.iconDataURI) {
      main.append(el(doc, "img", "app-folder-dialog__app-icon", { attrs: { src: app.iconDataURI, alt: "", draggable: "false" } }));
    } else {
      main.append(el(doc, "span", "app-folder-dialog__app-icon app-folder-dialog__app-icon--badge", { text: typeBadge(app) }));
    }
    main.append(el(doc, "span", "app-folder-dialog__app-name", { text: name }));
    node.append(main);

    main.addEventListener("click", (event) => {
      event.stopPropagation();
      if (!shouldSuppressClick(appEntryKey(path))) openDesktopItem(path);
    });
    main.addEventListener("contextmenu", (event) => {
      event.preventDefault();
      event.stopPropagation();
      showAppFolderItemContextMenu(app, folder.id, event.clientX, event.clientY);
    });
    main.addEventListener("dragstart", (event) => {
      drag.suppressActivateUntil = now() + SUPPRESS_AFTER_DRAG_MS;
      main.classList.add("app-folder-dialog__app-main--dragging");
      Object.assign(drag, {
        draggedLauncherPath: path, folderDragSourceId: folder.id, folderDragSourcePath: path, folderDragHandled: false,
      });
      if (event.dataTransfer) {
        event.dataTransfer.setData(LAUNCHER_PATH_TYPE, path);
        event.dataTransfer.effectAllowed = "move";
      }
    });
    main.addEventListener("dragend", () => settleFolderDragOut());
    // The drag's data cannot be read while it moves: the shared drag fields tell the source.
    node.addEventListener("dragover", (event) => {
      if (drag.folderDragSourceId !== folder.id || drag.folderDragSourcePath === path) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = "move";
      clearDropMarks();
      node.classList.add(leftOfCentre(node, event) ? "app-folder-dialog__app--drop-before" : "app-folder-dialog__app--drop-after");
    });
    node.addEventListener("dragleave", () => {
      node.classList.remove("app-folder-dialog__app--drop-before", "app-folder-dialog__app--drop-after");
    });
    node.addEventListener("drop", (event) => {
      if (drag.folderDragSourceId !== folder.id || drag.folderDragSourcePath === path) return;
      event.preventDefault();
      drag.folderDragHandled = true;
      const source = drag.folderDragSourcePath;
      clearDropMarks();
      reorderItemInAppFolder(folder.id, source, path, leftOfCentre(node, event));
    });
    return node;
  }

  /** Ends a drag that started in the dialog: no target took it, so the application leaves the folder. */
  function settleFolderDragOut() {
    const { folderDragSourceId: id, folderDragSourcePath: path, folderDragHandled: handled } = drag;
    Object.assign(drag, { draggedLauncherPath: "", folderDragSourceId: "", folderDragSourcePath: "", folderDragHandled: false });
    for (const node of backdrop?.querySelectorAll(".app-folder-dialog__app-main--dragging") ?? []) {
      node.classList.remove("app-folder-dialog__app-main--dragging");
    }
    clearDropMarks();
    if (id && !handled) {
      const folder = st.appFolders.find((f) => f.id === id);
      if (folder?.itemPaths.includes(path)) removeItemFromAppFolder(id, path);
    }
    if (!st.openAppFolderId) closeAppFolderDialog();
  }

  // --- the dialog -------------------------------------------------------------------

  function renderAppFolderDialog() {
    const id = st.openAppFolderId;
    if (!id || !overlayRoot) {
      if (!drag.folderDragSourceId) closeAppFolderDialog();
      return false;
    }
    const folder = st.appFolders.find((f) => f.id === id);
    if (!folder) {
      st.openAppFolderId = "";
      closeAppFolderDialog();
      return false;
    }
    const byPath = new Map(getApplicationItems().map((app) => [app.path, app]));
    const apps = folder.itemPaths.map((path) => byPath.get(path)).filter(Boolean);

    const next = el(doc, "div", "app-folder-dialog-backdrop", { dataset: { folderId: folder.id } });
    const dialog = el(doc, "div", "app-folder-dialog", { attrs: { role: "dialog", "aria-label": folder.name } });
    const header = el(doc, "div", "app-folder-dialog__header");
    const rename = button(doc, "app-folder-dialog__rename", "✎", { "aria-label": t("folder.dialogRename"), title: t("folder.dialogRename") });
    const title = titleButton(folder);
    rename.addEventListener("click", (event) => {
      event.stopPropagation();
      beginInlineRenameAppFolder(folder.id, title);
    });
    header.append(title, rename);
    const body = el(doc, "div", "app-folder-dialog__body");
    if (apps.length === 0) {
      body.append(el(doc, "p", "app-folder-dialog__empty", { text: t("folder.empty") }));
    } else {
      const grid = el(doc, "div", "app-folder-dialog__grid");
      for (const app of apps) grid.append(entryNode(folder, app));
      body.append(grid);
    }
    dialog.append(header, body);
    next.append(dialog);

    next.addEventListener("click", (event) => {
      if (event.target !== next && event.target.closest?.(KEEP_OPEN)) return;
      requestCloseAppFolderDialog();
    });
    // Over the backdrop itself the dialog gives way to the launcher behind it.
    next.addEventListener("dragover", (event) => {
      if (event.target === next && drag.folderDragSourceId) requestCloseAppFolderDialog();
    });

    if (backdrop?.isConnected) backdrop.replaceWith(next);
    else overlayRoot.append(next);
    backdrop = next;
    return true;
  }

  return {
    renderAppFolderDialog, closeAppFolderDialog, requestCloseAppFolderDialog, settleFolderDragOut,
    beginInlineRenameAppFolder, isOpen,
  };
}
