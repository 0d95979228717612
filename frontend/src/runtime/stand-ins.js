// Minimal stand-ins for the page modules a page may leave out (account,
// store, settings view, search overlay, app folders). Each keeps
// the operation names the page runtime calls, so a real module can take its
// place without changes to the runtime. They draw nothing of their own.

const noop = () => {};
const resolved = () => Promise.resolve();

function visible(el) {
  return !!el && !el.hidden;
}

/** Account surface: the menu `accountMenu` beside its button `sidebarAccountButton`. */
export function createAccountStandIn({ doc }) {
  const menu = () => doc.getElementById("accountMenu");
  return {
    render: noop,
    restoreSession: resolved,
    isMenuOpen: () => visible(menu()),
    closeMenu: () => {
      const el = menu();
      if (el) el.hidden = true;
    },
    menuContains: (node) => !!menu()?.contains(node) || !!doc.getElementById("sidebarAccountButton")?.contains(node),
  };
}

/** Store overlay: open while `storeOverlay` is not hidden. */
export function createStoreStandIn({ els }) {
  return {
    render: noop,
    refreshCatalogue: resolved,
    isOpen: () => visible(els.storeOverlay),
    close: () => {
      if (els.storeOverlay) els.storeOverlay.hidden = true;
    },
    showDownloadProgress: noop,
    openTab: () => {
      if (els.storeOverlay) els.storeOverlay.hidden = false;
    },
  };
}

/** Settings view: fields and switches are drawn by the settings view module. */
export function createSettingsViewStandIn() {
  return { apply: noop, syncLanguageControl: noop, handleUpdateDownloadProgress: noop, showHotkey: noop };
}

/** Search overlay on `itemFilterOverlay`: shows, hides and focuses its field. */
export function createSearchOverlayStandIn({ els }) {
  const overlay = els.itemFilterOverlay;
  const field = () => overlay?.querySelector("input, textarea");
  return {
    isOpen: () => visible(overlay),
    open({ spotlight = false, desktopSearch = false } = {}) {
      if (!overlay) return;
      overlay.hidden = false;
      overlay.classList.add("panel-search-overlay--open");
      overlay.classList.toggle("panel-search-overlay--spotlight", spotlight === true);
      overlay.classList.toggle("panel-search-overlay--desktop-search", desktopSearch === true);
    },
    close() {
      if (!overlay) return;
      const input = field();
      if (input) input.value = "";
      overlay.hidden = true;
      overlay.classList.remove("panel-search-overlay--open", "panel-search-overlay--spotlight",
        "panel-search-overlay--desktop-search");
    },
    focus() {
      const input = field();
      input?.focus({ preventScroll: true });
      input?.select?.();
    },
    renderResults: noop,
  };
}

/**
 * Floating surfaces of the app folders and the launcher, found by their
 * classes: the context menu, the all-apps panel and the app-folder dialog.
 */
export function createFloatingSurfacesStandIn({ doc, overlayRoot }) {
  const hide = (el) => {
    if (el) el.hidden = true;
  };
  const contextMenu = () => doc.querySelector(".app-folder-context-menu");
  const allApps = () => doc.getElementById("allAppsPanel");
  const folderDialog = () => overlayRoot?.querySelector(".app-folder-dialog") ?? null;
  return {
    contextMenu: {
      isOpen: () => visible(contextMenu()),
      close: () => hide(contextMenu()),
      handleOutsidePress: (target) => {
        const menu = contextMenu();
        if (visible(menu) && !menu.contains(target)) hide(menu);
      },
    },
    allAppsPanel: { isOpen: () => visible(allApps()), close: () => hide(allApps()) },
    appFolderDialog: { isOpen: () => visible(folderDialog()), close: () => hide(folderDialog()) },
  };
}
