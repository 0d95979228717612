// Stand-in for the launcher inside the items controller until the launcher
// with its dock and all-apps panel is built: it draws the app folders as
// cards in the app sidebar with the two folder actions, and keeps the dock
// and launcher-order operations the folders call as no-ops.
import { el, button, errorMessage } from "./dom.js";
import { typeBadge } from "./model.js";

const PREVIEW_ICONS = 9;

/**
 * Options: doc, t, logger, container (the app sidebar's body), dialogs,
 * getFolders(), getApplicationItems(), openAppFolder(id),
 * showAppFolderContextMenu(id, x, y), createAppFolder(), organize().
 */
export function createLauncherStandIn({
  doc, t, logger = console, container, dialogs, getFolders, getApplicationItems, openAppFolder, showAppFolderContextMenu,
  createAppFolder, organize,
} = {}) {
  async function runOrganize() {
    try {
      await organize();
    } catch (error) {
      logger.error("organize app folders failed:", error);
      await dialogs.panelAlert(t("dialog.organize.failed"), errorMessage(error));
    }
  }

  function folderCard(folder, byPath) {
    const card = button(doc, "launcher-folder", undefined, { title: folder.name });
    card.dataset.folderId = folder.id;
    const preview = el(doc, "span", "launcher-folder__preview", { attrs: { "aria-hidden": "true" } });
    for (const path of folder.itemPaths.slice(0, PREVIEW_ICONS)) {
      const app = byPath.get(path);
      if (app?.iconDataURI) preview.append(el(doc, "img", "launcher-folder__icon", { attrs: { src: app.iconDataURI, alt: "" } }));
      else preview.append(el(doc, "span", "launcher-folder__icon launcher-folder__icon--badge", { text: typeBadge(app ?? { path }) }));
    }
    card.append(preview, el(doc, "span", "launcher-folder__name", { text: folder.name }));
    card.addEventListener("click", () => openAppFolder(folder.id));
    card.addEventListener("contextmenu", (event) => {
      event.preventDefault();
      showAppFolderContextMenu(folder.id, event.clientX, event.clientY);
    });
    return card;
  }

  function renderAppSidebar() {
    if (!container || !getFolders) return;
    const byPath = new Map(getApplicationItems().map((app) => [app.path, app]));
    const actions = el(doc, "div", "launcher-folders__actions");
    const create = button(doc, "launcher-folders__action", t("dialog.createFolder.title"));
    create.addEventListener("click", () => {
      Promise.resolve(createAppFolder()).catch((error) => logger.error("create app folder failed:", error));
    });
    const sort = button(doc, "launcher-folders__action", t("dialog.organize.title"));
    sort.addEventListener("click", () => runOrganize());
    actions.append(create, sort);
    const list = el(doc, "div", "launcher-folders");
    for (const folder of getFolders()) list.append(folderCard(folder, byPath));
    container.replaceChildren(actions, list);
  }

  return {
    renderAppSidebar,
    hideApp: () => {},
    currentDockPinnedKeys: () => [],
    removeDockPinnedReference: () => {},
    pinEntryToDock: () => {},
    syncAllAppsPanel: () => {},
    removeLauncherOrderReference: () => {},
    prependOrganizeFoldersToLauncherOrder: () => {},
    hiddenApplicationPaths: () => [],
    reloadLayoutStorageForMode: () => {},
  };
}
