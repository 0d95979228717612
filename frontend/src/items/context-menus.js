// The one floating context menu of the panel and the menus built on it;
// the reveal, rename and delete flows of a desktop item.
import { displayName } from "./model.js";
import { el, button, errorMessage } from "./dom.js";
import { holdTooltip, hoveredElement } from "../runtime/tooltip-hold.js";

export const MENU_MARGIN = 12;

/** Where a menu goes inside a root scaled by `scale`: layout pixels, clamped with the margin. */
export function placeMenu({ clientX, clientY, rootRect, scale, rootWidth, rootHeight, menuWidth, menuHeight }) {
  const s = scale > 0 && Number.isFinite(scale) ? scale : 1;
  const x = Math.round((clientX - rootRect.left) / s);
  const y = Math.round((clientY - rootRect.top) / s);
  const clamp = (v, room) => Math.max(MENU_MARGIN, Math.min(v, room - MENU_MARGIN));
  return { left: clamp(x, rootWidth - menuWidth), top: clamp(y, rootHeight - menuHeight) };
}

/**
 * Options: doc, win, t, bridge, logger, overlayRoot, dialogs {panelAlert,
 * panelConfirm, panelPrompt}, ops (openDesktopItemAsAdmin, appFolders,
 * hideLauncherApp, renderItems).
 */
export function createContextMenus({ doc, t, bridge, logger = console, overlayRoot, dialogs, ops }) {
  let menu = null;
  let releaseTooltip = () => {};
  let openFolderId = "";

  function closeAppFolderContextMenu() {
    if (!menu) return false;
    menu.remove();
    menu = null;
    releaseTooltip();
    releaseTooltip = () => {};
    return true;
  }

  function presentContextMenu(entries, clientX, clientY) {
    if (!overlayRoot || !Array.isArray(entries) || entries.length === 0) return null;
    closeAppFolderContextMenu();
    const node = el(doc, "div", "app-folder-context-menu", { attrs: { role: "menu" } });
    for (const entry of entries) {
      if (typeof entry?.onClick !== "function") continue;
      const item = button(doc, `app-folder-context-menu__item${entry.danger ? " app-folder-context-menu__item--danger" : ""}`,
        entry.label, { role: "menuitem" });
      item.addEventListener("click", (event) => {
        event.preventDefault();
        event.stopPropagation();
        closeAppFolderContextMenu();
        try {
          const result = entry.onClick();
          if (result && typeof result.catch === "function") result.catch((error) => logger.error("menu action failed:", error));
        } catch (error) {
          logger.error("menu action failed:", error);
        }
      });
      node.append(item);
    }
    if (!node.firstChild) return null;
    const rootRect = overlayRoot.getBoundingClientRect();
    const rootWidth = overlayRoot.offsetWidth || rootRect.width;
    const rootHeight = overlayRoot.offsetHeight || rootRect.height;
    const scale = rootWidth > 0 ? rootRect.width / rootWidth : 1;
    const first = placeMenu({ clientX, clientY, rootRect, scale, rootWidth: Infinity, rootHeight: Infinity, menuWidth: 0, menuHeight: 0 });
    node.style.left = `${first.left}px`;
    node.style.top = `${first.top}px`;
    overlayRoot.append(node);
    const placed = placeMenu({
      clientX, clientY, rootRect, scale, rootWidth, rootHeight, menuWidth: node.offsetWidth, menuHeight: node.offsetHeight,
    });
    node.style.left = `${placed.left}px`;
    node.style.top = `${placed.top}px`;
    menu = node;
    // The menu opens at the pointer, over the element it came from.
    releaseTooltip = holdTooltip(hoveredElement(doc));
    return node;
  }

  function handleAppFolderContextMenuPointerDown(eventOrTarget) {
    const target = eventOrTarget?.target ?? eventOrTarget;
    if (menu && !menu.contains(target)) closeAppFolderContextMenu();
  }

  // --- flows -----------------------------------------------------------------

  function revealInExplorer(path) {
    if (!bridge.has("RevealInExplorer")) {
      logger.error("RevealInExplorer binding is not available");
      return Promise.resolve();
    }
    return bridge.call("RevealInExplorer", path).catch((error) => logger.error("RevealInExplorer failed:", errorMessage(error)));
  }

  async function deleteDesktopItemWithConfirm(item) {
    const label = displayName(item) || String(item?.path ?? "");
    const yes = await dialogs.panelConfirm(t("dialog.deleteItem.title"), t("dialog.deleteItem.body", { label }),
      { confirmLabel: t("dialog.deleteItem.confirm"), danger: true });
    if (!yes) return;
    if (!bridge.has("DeleteDesktopItem")) {
      logger.error("DeleteDesktopItem binding is not available");
      return;
    }
    try {
      await bridge.call("DeleteDesktopItem", item.path);
    } catch (error) {
      logger.error("DeleteDesktopItem failed:", errorMessage(error));
      await dialogs.panelAlert(t("dialog.deleteFailed.title"), errorMessage(error));
      return;
    }
    // Only a file that is gone leaves the app folders.
    try {
      await ops.appFolders().removeItemFromAllAppFolders(item.path);
    } catch (error) {
      logger.error("failed to update the app folders after a delete:", error);
    }
  }

  async function renameDesktopItemWithPrompt(item) {
    const current = displayName(item);
    const answer = await dialogs.panelPrompt(t("dialog.renameItem.title"), t("dialog.renameItem.body"), current,
      { placeholder: t("dialog.renameItem.placeholder"), confirmLabel: t("common.rename") });
    if (answer == null) return;
    const name = String(answer).trim();
    if (name === "" || name === current) return;
    if (!bridge.has("RenameDesktopItem")) {
      logger.error("RenameDesktopItem binding is not available");
      return;
    }
    try {
      await bridge.call("RenameDesktopItem", item.path, name);
    } catch (error) {
      logger.error("RenameDesktopItem failed:", errorMessage(error));
      await dialogs.panelAlert(t("dialog.renameFailed.title"), errorMessage(error));
    }
  }

  // --- menus -------------------------------------------------------------------

  function showDesktopItemContextMenu(item, x, y) {
    return presentContextMenu([
      { label: t("common.revealInExplorer"), onClick: () => revealInExplorer(item.path) },
      { label: t("common.rename"), onClick: () => renameDesktopItemWithPrompt(item) },
      { label: t("common.delete"), danger: true, onClick: () => deleteDesktopItemWithConfirm(item) },
    ], x, y);
  }

  function showLauncherAppContextMenu(item, x, y) {
    return presentContextMenu([
      { label: t("common.runAsAdministrator"), onClick: () => ops.openDesktopItemAsAdmin(item.path) },
      { label: t("common.delete"), danger: true, onClick: () => ops.hideLauncherApp(item) },
    ], x, y);
  }

  function showAppFolderItemContextMenu(item, folderId, x, y) {
    return presentContextMenu([
      { label: t("common.runAsAdministrator"), onClick: () => ops.openDesktopItemAsAdmin(item.path) },
      { label: t("common.delete"), danger: true, onClick: () => ops.appFolders().removeItemFromAppFolder(folderId, item.path) },
    ], x, y);
  }

  function showAppFolderContextMenu(folderId, x, y) {
    return presentContextMenu([
      { label: t("folder.dialogDissolve"), danger: true, onClick: () => ops.appFolders().dissolveAppFolder(folderId) },
    ], x, y);
  }

  async function openAppFolder(folderId) {
    closeAppFolderContextMenu();
    try {
      await ops.appFolders().whenLoaded();
    } catch {
      // a failed load still opens the folder
    }
    openFolderId = String(folderId ?? "");
    ops.renderOpenAppFolder(openFolderId);
  }

  function resetOpenAppFolderState() {
    openFolderId = "";
    closeAppFolderContextMenu();
    ops.appFolders().closeDialog?.();
  }

  return {
    presentContextMenu, closeAppFolderContextMenu, handleAppFolderContextMenuPointerDown,
    showDesktopItemContextMenu, showLauncherAppContextMenu, showAppFolderItemContextMenu, showAppFolderContextMenu,
    deleteDesktopItemWithConfirm, renameDesktopItemWithPrompt, revealInExplorer, openAppFolder, resetOpenAppFolderState,
    isOpen: () => !!menu,
    openFolderId: () => openFolderId,
  };
}
