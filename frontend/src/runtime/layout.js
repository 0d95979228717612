// The adaptive layout: from a state and the viewport, the orb diameter, the
// panel and settings scales and the orb's offset, as the custom properties
// the style sheets read.
import {
  ORB_BASE_SIZE, PANEL_BASE_WIDTH, PANEL_BASE_HEIGHT, SHELL_BASE_WIDTH, SHELL_BASE_HEIGHT,
  SETTINGS_BASE_WIDTH, SETTINGS_BASE_HEIGHT, normalizeAppMode, normalizeViewMode, normalizePresentation,
  isPositiveNumber,
} from "../shared/themed-select.js";

const ORB_LAYOUT_MAX_SIDE = 6 * ORB_BASE_SIZE;

function finite(value) {
  return typeof value === "number" && Number.isFinite(value);
}

function saneScale(scale) {
  return Number.isFinite(scale) && scale > 0 ? scale : 1;
}

/** A notification card takes part in the layout when it has a width and a height above 0. */
export function hasNotificationCard(state) {
  const n = state?.notification;
  return !!n && typeof n === "object" && isPositiveNumber(n.width) && isPositiveNumber(n.height);
}

/**
 * state: the fields read are appMode, viewMode, panelPresentation, orbLeft,
 * orbTop, orbWidth, orbHeight, panelFrameWidth, panelFrameHeight and
 * notification. viewport: {width, height}. frameOverride: {width, height} or null.
 * Returns { properties, orbOffset } where orbOffset is {x, y} or null.
 */
export function computeAdaptiveLayout(state, viewport, frameOverride = null) {
  const s = state ?? {};
  const appMode = normalizeAppMode(s.appMode);
  const view = normalizeViewMode(s.viewMode);
  const presentation = normalizePresentation(s.panelPresentation);
  const v = viewport;

  const orbLayout = view === "orb" &&
    (appMode === "shell" || (v.width <= ORB_LAYOUT_MAX_SIDE && v.height <= ORB_LAYOUT_MAX_SIDE));
  const withCard = hasNotificationCard(s);

  const limit = Math.max(0, Math.floor(Math.min(v.width, v.height) / 4));
  const offsetOf = (value) => {
    const raw = finite(value) ? value : 0;
    if (orbLayout && !withCard) return Math.min(limit, Math.max(0, raw));
    return Math.max(0, raw);
  };
  const offsetX = offsetOf(s.orbLeft);
  const offsetY = offsetOf(s.orbTop);

  const diameter = withCard && isPositiveNumber(s.orbWidth) && isPositiveNumber(s.orbHeight)
    ? Math.min(s.orbWidth, s.orbHeight)
    : Math.max(1, Math.min(v.width - 2 * offsetX, v.height - 2 * offsetY));

  const frameWidth = frameOverride ? frameOverride.width : (finite(s.panelFrameWidth) ? s.panelFrameWidth : 0);
  const frameHeight = frameOverride ? frameOverride.height : (finite(s.panelFrameHeight) ? s.panelFrameHeight : 0);
  const panelFit = frameWidth > 0 && frameHeight > 0
    ? Math.min(Math.min(frameWidth, v.width) / PANEL_BASE_WIDTH, Math.min(frameHeight, v.height) / PANEL_BASE_HEIGHT)
    : Math.min(v.width / PANEL_BASE_WIDTH, v.height / PANEL_BASE_HEIGHT);

  let scale;
  if (orbLayout) scale = diameter / ORB_BASE_SIZE;
  else if ((appMode === "panel" && view === "panel") || presentation === "spotlight") scale = panelFit;
  else scale = Math.min(v.width / SHELL_BASE_WIDTH, v.height / SHELL_BASE_HEIGHT);
  scale = saneScale(scale);
  const settingsScale = saneScale(Math.min(v.width / SETTINGS_BASE_WIDTH, v.height / SETTINGS_BASE_HEIGHT));

  const properties = {
    "--orb-size": `${(ORB_BASE_SIZE * scale).toFixed(2)}px`,
    "--panel-scale": scale.toFixed(4),
    "--panel-frame-width": `${(PANEL_BASE_WIDTH * scale).toFixed(2)}px`,
    "--panel-frame-height": `${(PANEL_BASE_HEIGHT * scale).toFixed(2)}px`,
    "--settings-scale": settingsScale.toFixed(4),
    "--settings-frame-width": `${v.width}px`,
    "--settings-frame-height": `${v.height}px`,
  };

  let orbOffset = null;
  if (orbLayout) orbOffset = { x: offsetX, y: offsetY };
  else if (finite(s.orbLeft) && finite(s.orbTop)) orbOffset = { x: s.orbLeft, y: s.orbTop };
  else if (view === "settings") orbOffset = { x: 0, y: 0 };
  return { properties, orbOffset };
}
