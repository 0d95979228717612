// The page's face: view mode, app mode, presentation, placement and tucked
// side, carried by classes on `panel` and `panelShell`, plus the orb offset
// and the desktop panel's idle opacity as custom properties.
import {
  normalizeAppMode, normalizeViewMode, normalizePresentation, normalizePlacement, normalizeTuckedSide,
  normalizeIdleOpacity,
} from "../shared/themed-select.js";

const VIEW_CLASSES = { orb: "panel--orb", panel: "panel--panel", settings: "panel--settings" };
const APP_CLASSES = { shell: "panel--app-shell", panel: "panel--app-panel", settings: "panel--app-settings" };
const PRESENTATION_CLASSES = {
  spotlight: "panel--spotlight", desktop: "panel--desktop-widget", "desktop-search": "panel--desktop-search",
};

function finite(value) {
  return typeof value === "number" && Number.isFinite(value);
}

/**
 * Options: els, t, and onViewChange(view) / onTuckChange(side) callbacks for
 * the side effects other modules own.
 */
export function createPageFace({ els, t, onViewChange = () => {}, onTuckChange = () => {} }) {
  const { panel, panelShell, root } = els;
  const face = { appMode: "shell", viewMode: "orb", presentation: "", placement: "left", tuckedSide: "" };

  function toggleOne(map, active) {
    for (const [key, cls] of Object.entries(map)) panel?.classList.toggle(cls, key === active);
  }

  function setAppMode(mode) {
    face.appMode = normalizeAppMode(mode);
    toggleOne(APP_CLASSES, face.appMode);
  }

  function setViewMode(view) {
    face.viewMode = normalizeViewMode(view);
    if (face.viewMode === "orb") setAppMode("shell");
    if (els.orbView) els.orbView.hidden = face.viewMode !== "orb";
    if (els.panelView) els.panelView.hidden = face.viewMode !== "panel";
    if (els.settingsView) els.settingsView.hidden = face.viewMode !== "settings";
    toggleOne(VIEW_CLASSES, face.viewMode);
    onViewChange(face.viewMode);
  }

  function refreshOrbLabels() {
    const button = els.orbButton;
    if (!button) return;
    button.setAttribute("aria-label", t(face.tuckedSide ? "orb.tuckedAria" : "orb.aria"));
    button.title = face.tuckedSide ? t("orb.tuckedAria") : "";
  }

  function setOrbTuckedSide(side) {
    face.tuckedSide = normalizeTuckedSide(side);
    panel?.classList.toggle("panel--orb-tucked", face.tuckedSide !== "");
    panel?.classList.toggle("panel--orb-tucked-left", face.tuckedSide === "left");
    panel?.classList.toggle("panel--orb-tucked-right", face.tuckedSide === "right");
    refreshOrbLabels();
    onTuckChange(face.tuckedSide);
  }

  function syncShellClasses() {
    const p = face.placement;
    const pres = face.presentation;
    panelShell?.classList.toggle("panel-shell--left", p !== "right" && p !== "center");
    panelShell?.classList.toggle("panel-shell--right", p === "right");
    panelShell?.classList.toggle("panel-shell--center", p === "center");
    panelShell?.classList.toggle("panel-shell--desktop", p === "desktop" || pres === "desktop");
    panelShell?.classList.toggle("panel-shell--spotlight", pres === "spotlight");
    panelShell?.classList.toggle("panel-shell--desktop-search", pres === "desktop-search");
  }

  function setPanelPresentation(presentation) {
    face.presentation = normalizePresentation(presentation);
    toggleOne(PRESENTATION_CLASSES, face.presentation);
    if (face.presentation !== "desktop") panel?.classList.remove("panel--desktop-idle");
    syncShellClasses();
  }

  function setPanelPlacement(placement) {
    face.placement = normalizePlacement(placement);
    syncShellClasses();
  }

  function setDesktopIdleLook(idle) {
    panel?.classList.toggle("panel--desktop-idle", !!idle && face.presentation === "desktop");
  }

  function setOrbOffset(left, top) {
    if (!finite(left) || !finite(top)) return;
    for (const el of [root, panelShell]) {
      el?.style.setProperty("--orb-left", `${Math.max(0, left)}px`);
      el?.style.setProperty("--orb-top", `${Math.max(0, top)}px`);
    }
  }

  function applyDesktopPanelIdleOpacity(value) {
    const percent = normalizeIdleOpacity(value);
    root?.style.setProperty("--desktop-panel-idle-opacity", (percent / 100).toFixed(2));
    if (root) root.dataset.desktopPanelIdleOpacity = String(percent);
    return percent;
  }

  function setPreparing(on) {
    panel?.classList.toggle("panel--preparing", on);
  }

  return {
    face, setAppMode, setViewMode, setOrbTuckedSide, setPanelPresentation, setPanelPlacement,
    setDesktopIdleLook, setOrbOffset, applyDesktopPanelIdleOpacity, setPreparing, refreshOrbLabels,
  };
}
