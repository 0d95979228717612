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

// The bridge's named events, as the native side declares them
// (backend/app/bridge_events.h; a unit test keeps the two lists equal).
export const EVENTS = Object.freeze({
  state: "vellomar:state",
  settingsIntent: "vellomar:settings-intent",
  galleryDownloadProgress: "vellomar:gallery-download-progress",
  storePackageDownloadProgress: "vellomar:store-package-download-progress",
  updateDownloadProgress: "vellomar:update-download-progress",
  pluginFailed: "vellomar:plugin-failed",
  frameReady: "vellomar:frame-ready",
  panelReady: "vellomar:panel-ready",
  trace: "vellomar:trace",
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

// --- the themed dropdown -------------------------------------------------------
// Shows a native <select> as a themed list; the select stays the source of
// the value and its change event. One counter numbers the instances of the
// page, and one list is open at a time.

const themedSelectPage = { counter: 0, open: null };
const INSTANCE = Symbol("themedSelect");

function themedSelectInstance(select) {
  if (select[INSTANCE]) return select[INSTANCE];
  const doc = select.ownerDocument;
  const win = doc.defaultView;
  themedSelectPage.counter += 1;
  const id = `settings-themed-select-${themedSelectPage.counter}`;
  select.classList.add("settings-select--native");
  select.setAttribute("aria-hidden", "true");
  select.tabIndex = -1;
  const field = doc.createElement("div");
  field.className = "settings-select-field";
  const button = doc.createElement("button");
  button.type = "button";
  button.id = id;
  button.className = "settings-select-button";
  button.setAttribute("role", "combobox");
  button.setAttribute("aria-haspopup", "listbox");
  button.setAttribute("aria-expanded", "false");
  button.setAttribute("aria-controls", `${id}-list`);
  const buttonText = doc.createElement("span");
  buttonText.className = "settings-select-button__text";
  const chevron = doc.createElement("span");
  chevron.className = "settings-select-button__chevron";
  chevron.setAttribute("aria-hidden", "true");
  button.append(buttonText, chevron);
  const list = doc.createElement("div");
  list.id = `${id}-list`;
  list.className = "settings-select-list";
  list.setAttribute("role", "listbox");
  list.hidden = true;
  field.append(button, list);
  select.after(field);

  const inst = { select, field, button, buttonText, list, prefix: `${id}-option-`, options: [], value: "",
    active: -1, disabled: false, isOpen: false };
  const indexOf = (value) => inst.options.findIndex((o) => o.value === value);

  function render() {
    const selected = inst.options[indexOf(inst.value)];
    buttonText.textContent = selected?.label ?? "";
    button.title = selected?.label ?? "";
    button.disabled = inst.disabled;
    field.classList.toggle("settings-select-field--disabled", inst.disabled);
    field.classList.toggle("settings-select-field--open", inst.isOpen);
    button.setAttribute("aria-expanded", inst.isOpen ? "true" : "false");
    list.hidden = !inst.isOpen;
    list.replaceChildren(...inst.options.map((option, index) => {
      const item = doc.createElement("button");
      item.type = "button";
      item.id = `${inst.prefix}${index}`;
      item.className = "settings-select-option";
      item.setAttribute("role", "option");
      const isSelected = option.value === inst.value;
      item.setAttribute("aria-selected", isSelected ? "true" : "false");
      item.classList.toggle("settings-select-option--selected", isSelected);
      item.classList.toggle("settings-select-option--active", inst.isOpen && index === inst.active);
      item.textContent = option.label;
      item.tabIndex = -1;
      item.addEventListener("pointerenter", () => setActive(index));
      item.addEventListener("click", () => choose(option.value));
      return item;
    }));
    if (inst.isOpen && inst.active >= 0) {
      button.setAttribute("aria-activedescendant", `${inst.prefix}${inst.active}`);
      list.children[inst.active]?.scrollIntoView?.({ block: "nearest" });
    } else {
      button.removeAttribute("aria-activedescendant");
    }
  }

  function setActive(index) {
    if (!inst.isOpen || index === inst.active) return;
    inst.active = index;
    for (const [i, item] of [...list.children].entries()) {
      item.classList.toggle("settings-select-option--active", i === index);
    }
    button.setAttribute("aria-activedescendant", `${inst.prefix}${index}`);
    list.children[index]?.scrollIntoView?.({ block: "nearest" });
  }

  function open() {
    if (inst.disabled || inst.options.length === 0 || inst.isOpen) return;
    if (themedSelectPage.open && themedSelectPage.open !== inst) themedSelectPage.open.close();
    themedSelectPage.open = inst;
    inst.isOpen = true;
    inst.active = Math.max(0, indexOf(inst.value));
    render();
  }

  function close() {
    if (!inst.isOpen) return;
    inst.isOpen = false;
    if (themedSelectPage.open === inst) themedSelectPage.open = null;
    render();
  }

  function choose(value) {
    inst.value = indexOf(value) >= 0 ? value : (inst.options[0]?.value ?? "");
    const changed = select.value !== inst.value;
    if (changed) select.value = inst.value;
    inst.isOpen = false;
    if (themedSelectPage.open === inst) themedSelectPage.open = null;
    render();
    if (changed) select.dispatchEvent(new Event("change", { bubbles: true }));
  }

  function move(step) {
    const count = inst.options.length;
    setActive((((inst.active + step) % count) + count) % count);
  }

  button.addEventListener("click", () => (inst.isOpen ? close() : open()));
  button.addEventListener("keydown", (event) => {
    const key = event.key;
    if (key === "ArrowDown" || key === "ArrowUp") {
      event.preventDefault();
      if (!inst.isOpen) open();
      else move(key === "ArrowDown" ? 1 : -1);
    } else if (key === "Enter" || key === " " || key === "Spacebar") {
      event.preventDefault();
      if (inst.isOpen && inst.active >= 0) choose(inst.options[inst.active].value);
      else open();
    } else if (key === "Escape" && inst.isOpen) {
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  });
  doc.addEventListener("pointerdown", (event) => {
    if (inst.isOpen && !field.contains(event.target)) close();
  }, true);
  win?.addEventListener("blur", close);

  Object.assign(inst, { render, open, close, choose });
  select[INSTANCE] = inst;
  return inst;
}

/**
 * Shows `select` with the options [{value, label}], the value (the given
 * one when listed, else the first, else "") and the disabled flag. It
 * writes the native select and never dispatches a change event.
 */
export function themedSelect(select, options, value, disabled = false) {
  if (!select) return null;
  const inst = themedSelectInstance(select);
  inst.options = (Array.isArray(options) ? options : []).map((o) => ({ value: String(o.value), label: String(o.label) }));
  const wanted = String(value ?? "");
  inst.value = inst.options.some((o) => o.value === wanted) ? wanted : (inst.options[0]?.value ?? "");
  inst.disabled = disabled === true;
  select.replaceChildren(...inst.options.map((o) => {
    const option = select.ownerDocument.createElement("option");
    option.value = o.value;
    option.textContent = o.label;
    return option;
  }));
  select.value = inst.value;
  select.disabled = inst.disabled;
  if (inst.disabled) inst.close();
  inst.render();
  return inst;
}
