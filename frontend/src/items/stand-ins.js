// Stand-ins inside the items controller for the app folders and the
// launcher, which other parts of the page build: an empty, ready folder
// list and a launcher that draws nothing.

export function createAppFolderManagerStandIn() {
  const loaded = Promise.resolve();
  return {
    folders: () => [],
    load: () => loaded,
    whenLoaded: () => loaded,
    reconcile: () => {},
    removeItemFromAllAppFolders: () => Promise.resolve(false),
    removeItemFromAppFolder: () => Promise.resolve(false),
    dissolveAppFolder: () => Promise.resolve(false),
    /** Draws the open folder's dialog; false when there is no dialog renderer. */
    renderDialog: () => false,
    closeDialog: () => {},
  };
}

export function createLauncherStandIn() {
  return {
    renderAppSidebar: () => {},
    hideApp: () => {},
  };
}
