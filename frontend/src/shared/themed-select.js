// Constants, storage keys and small normalisers shared by the panel page
// and the settings page. Served on its own as assets/themed-select.js.

export const ORB_BASE_SIZE = 76;
export const PANEL_BASE_WIDTH = 1584;
export const PANEL_BASE_HEIGHT = 920;
// Shell base: panel width + 14 + orb + 44.
export const SHELL_BASE_WIDTH = PANEL_BASE_WIDTH + 14 + ORB_BASE_SIZE + 44;
export const SHELL_BASE_HEIGHT = 920;
export const SETTINGS_BASE_WIDTH = 860;
export const SETTINGS_BASE_HEIGHT = 720;

/* global __VELLOMAR_SITE_URL__ */
// The maker's web site (help pages); a build setting.
export const SITE_URL = typeof __VELLOMAR_SITE_URL__ === "string" ? __VELLOMAR_SITE_URL__ : "https://vellomar.app";

/* global __VELLOMAR_SERVICE_URL__ */
// The maker's web service (accounts, sync, store); a build setting shared
// with the native side.
export const SERVICE_URL = typeof __VELLOMAR_SERVICE_URL__ === "string"
  ? __VELLOMAR_SERVICE_URL__ : "https://api.vellomar.app";

/** The help page of the site for a locale: "/en/help/" in English, else "/help/". */
export function helpPageUrl(locale, site = SITE_URL) {
  const base = String(site).replace(/\/+$/, "");
  return `${base}${locale === "en-US" ? "/en/help/" : "/help/"}`;
}

export const DEFAULT_GLOBAL_HOTKEY = "Ctrl+Alt+Space";
export const DEFAULT_DESKTOP_PANEL_IDLE_OPACITY = 14;

export const STORAGE_KEYS = Object.freeze({
  authSession: "vellomar.authSession.v1",
  backendBaseUrl: "vellomar.backendBaseUrl.v1",
  orbStyle: "vellomar.orbStyle.v1",
  panelTint: "vellomar.panelTint.v1",
  sidebarPlugins: "vellomar.sidebarPlugins.v1",
  sidebarPluginsSchema: "vellomar.sidebarPlugins.schema.v1",
  sidebarAgenda: "vellomar.sidebarAgenda.v1",
  sidebarAgendaView: "vellomar.sidebarAgendaView.v1",
  sidebarActiveNewsCategory: "vellomar.sidebar.activeNewsCategory",
  pluginCloudSync: "vellomar.pluginCloudSync.v1",
  pluginInstalledVersions: "vellomar.pluginInstalledVersions.v1",
  storeInstalls: "vellomar.storeInstalls.v1",
  storeRemovedPlugins: "vellomar.storeRemovedPlugins.v1",
  fileSortByTab: "vellomar.fileSortByTab.v1",
  fileSort: "vellomar.fileSort.v1",
  fileCustomGroups: "vellomar.fileCustomGroups.v1",
  fileGroupCollapse: "vellomar.fileGroupCollapse.v1",
  fileCollections: "vellomar.fileCollections.v1",
  launcherOrder: "vellomar.launcherOrder.v1",
  launcherOrderWorkspace: "vellomar.launcherOrder.workspace.v1",
  dockPinned: "vellomar.dockPinned.v1",
  dockPinnedWorkspace: "vellomar.dockPinned.workspace.v1",
  hiddenApps: "vellomar.hiddenApps.v1",
  hiddenAppsWorkspace: "vellomar.hiddenApps.workspace.v1",
  // Older copies of the app folders, only ever removed.
  appFoldersLegacy: "vellomar.appFolders.v2",
  appFoldersLegacySavedAt: "vellomar.appFolders.savedAt.v1",
  appFoldersLegacyWorkspace: "vellomar.appFolders.workspace.v1",
  appFoldersLegacyWorkspaceSavedAt: "vellomar.appFolders.workspace.savedAt.v1",
});

export const CHANNELS = Object.freeze({
  orbStyle: "vellomar.orbStyle.v1.sync",
  panelTint: "vellomar.panelTint.v1.sync",
});

export const EVENTS = Object.freeze({
  state: "vellomar:state",
  settingsIntent: "vellomar:settings-intent",
  galleryDownloadProgress: "vellomar:gallery-download-progress",
  storePackageDownloadProgress: "vellomar:store-package-download-progress",
  updateDownloadProgress: "vellomar:update-download-progress",
  frameReady: "vellomar:frame-ready",
  panelReady: "vellomar:panel-ready",
});

export const APP_MODES = Object.freeze(["shell", "panel", "settings"]);
export const VIEW_MODES = Object.freeze(["orb", "panel", "settings"]);
export const PRESENTATIONS = Object.freeze(["spotlight", "desktop", "desktop-search"]);
export const PLACEMENTS = Object.freeze(["left", "right", "center", "desktop"]);

/** "panel" and "settings" are kept, anything else is the shell. */
export function normalizeAppMode(value) {
  return value === "panel" || value === "settings" ? value : "shell";
}

/** "panel" and "settings" are kept, anything else is the orb. */
export function normalizeViewMode(value) {
  return value === "panel" || value === "settings" ? value : "orb";
}

/** One of the presentations, or "" for none. */
export function normalizePresentation(value) {
  return PRESENTATIONS.includes(value) ? value : "";
}

/** One of the placements; "left" when empty or unknown. */
export function normalizePlacement(value) {
  return PLACEMENTS.includes(value) ? value : "left";
}

/** "left" and "right" are kept, anything else means not tucked (""). */
export function normalizeTuckedSide(value) {
  return value === "left" || value === "right" ? value : "";
}

/** A finite number above zero. */
export function isPositiveNumber(value) {
  return typeof value === "number" && Number.isFinite(value) && value > 0;
}

/** The value when it is a finite number, else the fallback. */
export function finiteOr(value, fallback) {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

/** Idle opacity in percent: rounded, clamped to 0..100, 14 when not a finite number. */
export function normalizeIdleOpacity(value) {
  if (typeof value !== "number" || !Number.isFinite(value)) return DEFAULT_DESKTOP_PANEL_IDLE_OPACITY;
  return Math.min(100, Math.max(0, Math.round(value)));
}

export const THEME_MODES = Object.freeze(["system", "light", "dark"]);
export const PANEL_OPACITY_MODES = Object.freeze(["low", "standard", "high"]);
export const DEFAULT_UI_SIZE = 180;

/** "system", "light" or "dark"; anything else is "system". */
export function normalizeThemeMode(value) {
  return THEME_MODES.includes(value) ? value : "system";
}

/** "low", "standard" or "high"; anything else is "standard". */
export function normalizePanelOpacityMode(value) {
  return PANEL_OPACITY_MODES.includes(value) ? value : "standard";
}

/** "workspace" when the trimmed, lower-cased text is that, else "classic". */
export function normalizeLayoutMode(value) {
  return typeof value === "string" && value.trim().toLowerCase() === "workspace" ? "workspace" : "classic";
}

/** UI size in percent: rounded, clamped to 50..300, 180 when not a finite number. */
export function normalizeUISize(value) {
  if (typeof value !== "number" || !Number.isFinite(value)) return DEFAULT_UI_SIZE;
  return Math.min(300, Math.max(50, Math.round(value)));
}
