// Every element the page runtime and its modules use, looked up once.

const IDS = [
  "panel", "orbButton", "orbBootHint", "orbNotification", "orbNotificationTitle", "orbNotificationActions",
  "orbView", "panelView", "settingsView", "storeOverlay", "authModal",
  "panelModal", "panelModalBackdrop", "panelModalTitle", "panelModalClose", "panelModalBody",
  "panelModalField", "panelModalInput", "panelModalCancel", "panelModalConfirm",
  "panelShell", "panelWrap", "panelCanvas", "panelWindow", "itemFilterOverlay",
  "appSidebar", "tabBar", "contentScroll", "tabContent", "quickCreateButton",
];

/** An object of the elements by id; a missing element is null. */
export function pageElements(doc) {
  const els = {};
  for (const id of IDS) els[id] = doc.getElementById(id);
  els.root = doc.documentElement;
  // Floating dialogs of the modules open inside the canvas.
  els.overlayRoot = els.panelCanvas ?? els.panelWrap;
  return els;
}
