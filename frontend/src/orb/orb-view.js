// The orb in the shell window: boot ring and hint while the panel process
// gets ready, the idle fade, and the notification card with its actions.
import {
  BOOT_START_PROGRESS, BOOT_SLOW_AFTER_MS, BOOT_FINISH_MS, bootProgress, bootProgressProperties,
} from "./boot-progress.js";
import { createOrbMotion } from "./orb-motion.js";
import { normalizeAppMode, normalizeViewMode } from "../shared/themed-select.js";

export const IDLE_FADE_MS = 7000;
export const HINT_MS = 1600;
export const HINT_SLOW_MS = 2200;

function num(value) {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/**
 * Options: els {panel, orbButton, orbBootHint, orbNotification,
 * orbNotificationTitle, orbNotificationActions}, t, bridge, getLatestState,
 * getViewMode, getTuckedSide, applyState, logger, win.
 */
export function createOrbView({
  els, t, bridge, getLatestState, getViewMode, getTuckedSide, applyState, logger = console, win = globalThis,
}) {
  const { panel, orbButton, orbBootHint: hint } = els;
  const card = els.orbNotification;
  const cardTitle = els.orbNotificationTitle;
  const cardActions = els.orbNotificationActions;
  const now = () => win.performance.now();

  let booting = false;
  let bootStart = 0;
  let bootFrame = null;
  let finishTimer = null;
  let hintTimer = null;
  let idleTimer = null;
  let runningAction = null;
  const motion = createOrbMotion({ panel, orbButton, win });

  // --- boot ring ---------------------------------------------------------

  function writeProgress(progress) {
    for (const [name, value] of Object.entries(bootProgressProperties(progress))) panel?.style.setProperty(name, value);
  }

  function ringFrame() {
    bootFrame = null;
    if (!booting) return;
    const elapsed = Math.max(0, now() - bootStart);
    writeProgress(bootProgress(elapsed));
    if (elapsed > BOOT_SLOW_AFTER_MS) panel?.classList.add("panel--orb-boot-slow");
    bootFrame = win.requestAnimationFrame(ringFrame);
  }

  function setOrbBooting(on) {
    if (on) {
      if (finishTimer !== null) {
        win.clearTimeout(finishTimer);
        finishTimer = null;
      }
      panel?.classList.remove("panel--orb-boot-finishing");
      panel?.classList.add("panel--orb-booting");
      orbButton?.setAttribute("aria-busy", "true");
      if (!booting) {
        booting = true;
        bootStart = now();
        writeProgress(BOOT_START_PROGRESS);
        if (bootFrame === null) bootFrame = win.requestAnimationFrame(ringFrame);
      }
      return;
    }
    if (!booting && !panel?.classList.contains("panel--orb-booting")) return;
    booting = false;
    if (bootFrame !== null) {
      win.cancelAnimationFrame(bootFrame);
      bootFrame = null;
    }
    hideHint();
    writeProgress(1);
    panel?.classList.remove("panel--orb-boot-slow");
    panel?.classList.add("panel--orb-boot-finishing");
    orbButton?.removeAttribute("aria-busy");
    if (finishTimer !== null) win.clearTimeout(finishTimer);
    finishTimer = win.setTimeout(() => {
      finishTimer = null;
      panel?.classList.remove("panel--orb-booting", "panel--orb-boot-finishing");
      writeProgress(0);
    }, BOOT_FINISH_MS);
  }

  /** On every state: booting exactly while the shell's orb waits for a panel that is not ready. */
  function syncBootState(state) {
    const on = normalizeAppMode(state?.appMode) === "shell" && normalizeViewMode(state?.viewMode) === "orb" &&
      state?.panelReady === false;
    setOrbBooting(on);
  }

  // --- boot hint ---------------------------------------------------------

  function hideHint() {
    if (hintTimer !== null) {
      win.clearTimeout(hintTimer);
      hintTimer = null;
    }
    if (hint) hint.hidden = true;
  }

  function showBootHint() {
    if (!hint) return;
    if (!booting) setOrbBooting(true);
    const slow = !!panel?.classList.contains("panel--orb-boot-slow");
    hint.textContent = t(slow ? "orb.loadingSlowHint" : "orb.loadingHint");
    hint.hidden = false;
    if (hintTimer !== null) win.clearTimeout(hintTimer);
    hintTimer = win.setTimeout(() => {
      hintTimer = null;
      hint.hidden = true;
    }, slow ? HINT_SLOW_MS : HINT_MS);
  }

  // --- idle fade ---------------------------------------------------------

  const fadeAllowed = () => getViewMode() === "orb" && getTuckedSide() === "";

  function clearOrbIdleFadeTimer() {
    if (idleTimer !== null) {
      win.clearTimeout(idleTimer);
      idleTimer = null;
    }
  }

  function setOrbIdleFaded(flag) {
    orbButton?.classList.toggle("orb--idle", !!flag && fadeAllowed());
  }

  function scheduleOrbIdleFade() {
    clearOrbIdleFadeTimer();
    if (!fadeAllowed()) {
      setOrbIdleFaded(false);
      return;
    }
    idleTimer = win.setTimeout(() => {
      idleTimer = null;
      setOrbIdleFaded(true);
    }, IDLE_FADE_MS);
  }

  function resetOrbIdleFade() {
    setOrbIdleFaded(false);
    scheduleOrbIdleFade();
  }

  function syncOrbIdleFadeForView() {
    if (fadeAllowed()) {
      scheduleOrbIdleFade();
      return;
    }
    clearOrbIdleFadeTimer();
    setOrbIdleFaded(false);
  }

  function bindOrbActivity() {
    if (!orbButton) return;
    for (const type of ["pointerenter", "pointerdown", "mousemove", "focus"]) {
      orbButton.addEventListener(type, resetOrbIdleFade);
    }
    for (const type of ["pointerleave", "blur"]) orbButton.addEventListener(type, scheduleOrbIdleFade);
  }

  // --- notification card -------------------------------------------------

  function hideCard() {
    if (!card) return;
    card.classList.remove("orb-notification--visible");
    card.removeAttribute("data-notification-id");
    card.hidden = true;
  }

  function cardShows(state) {
    const n = state?.notification;
    return !!n && typeof n === "object" && typeof n.id === "string" && n.id !== "" &&
      num(n.width) > 0 && num(n.height) > 0 &&
      normalizeAppMode(state.appMode) === "shell" && normalizeViewMode(state.viewMode) === "orb" &&
      !state.orbTuckedSide;
  }

  function renderOrbNotification(state) {
    if (!card || !cardTitle || !cardActions) return;
    if (!cardShows(state)) {
      hideCard();
      return;
    }
    const n = state.notification;
    card.hidden = false;
    card.style.left = `${Math.max(0, num(n.left))}px`;
    card.style.top = `${Math.max(0, num(n.top))}px`;
    card.style.width = `${Math.max(1, num(n.width))}px`;
    card.style.minHeight = `${Math.max(1, num(n.height))}px`;
    const left = n.placement === "left";
    card.classList.toggle("orb-notification--left", left);
    card.classList.toggle("orb-notification--right", !left);
    card.setAttribute("data-notification-id", n.id);

    cardTitle.textContent = n.titleKey ? t(n.titleKey) : (typeof n.title === "string" ? n.title : "");
    cardActions.replaceChildren();
    for (const action of Array.isArray(n.actions) ? n.actions : []) {
      if (!action || typeof action !== "object") continue;
      const button = card.ownerDocument.createElement("button");
      button.type = "button";
      button.className = "orb-notification__action";
      if (action.primary === true) button.classList.add("orb-notification__action--primary");
      button.dataset.actionId = String(action.id ?? "");
      button.textContent = action.labelKey ? t(action.labelKey) : (typeof action.label === "string" ? action.label : "");
      button.addEventListener("click", (event) => {
        event.preventDefault();
        event.stopPropagation();
        runNotificationAction(n.id, String(action.id ?? ""));
      });
      cardActions.append(button);
    }
    const shownId = n.id;
    win.requestAnimationFrame(() => {
      if (!card.hidden && card.getAttribute("data-notification-id") === shownId) {
        card.classList.add("orb-notification--visible");
      }
    });
  }

  function setActionsDisabled(disabled) {
    for (const button of cardActions?.querySelectorAll("button") ?? []) button.disabled = disabled;
  }

  async function runNotificationAction(notificationId, actionId) {
    if (!bridge.has("HandleNotificationAction")) return;
    if (runningAction !== null) return;
    runningAction = notificationId;
    setActionsDisabled(true);
    hideCard();
    try {
      const next = await bridge.call("HandleNotificationAction", notificationId, actionId);
      if (next && typeof next === "object") applyState(next);
    } catch (error) {
      logger.error("HandleNotificationAction failed:", error);
      const latest = getLatestState();
      if (latest?.notification?.id === notificationId) renderOrbNotification(latest);
      else setActionsDisabled(false);
    } finally {
      runningAction = null;
    }
  }

  bindOrbActivity();

  return {
    setOrbBooting, syncBootState, showBootHint, renderOrbNotification, runNotificationAction,
    hideOrbNotification: hideCard,
    setOrbIdleFaded, scheduleOrbIdleFade, resetOrbIdleFade, syncOrbIdleFadeForView, clearOrbIdleFadeTimer,
    isBooting: () => booting,
    startMotion: motion.start,
    stopMotion: motion.stop,
  };
}
