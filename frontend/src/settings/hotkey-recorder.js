// The hot-key recorder of both settings views: a button that records the
// next key combination, a reset button and a hint line. The two members
// differ in how they listen (capture phase or not), whether losing the
// window's focus stops recording, and how they save and report a refusal.
import {
  DEFAULT_HOTKEY, readHotkeyPress, displayBinding, bindingToSave, hotkeyRefusalReason,
} from "./hotkey-keys.js";

/**
 * Options: win, button, resetButton, hint, t, save(binding) -> Promise
 * (the saved state is the caller's to apply), refused(title, reason, error),
 * capture (listen in the capture phase), stopOnBlur.
 */
export function createHotkeyRecorder({
  win = globalThis, button, resetButton, hint, t, save, refused, capture = false, stopOnBlur = false,
}) {
  const state = { binding: DEFAULT_HOTKEY, recording: false, saving: false, messageKey: "", focusOnly: false };

  function render() {
    if (button) {
      button.classList.toggle("shortcut-display--recording", state.recording);
      button.setAttribute("aria-pressed", state.recording ? "true" : "false");
      button.textContent = state.recording ? t("settings.hotkeyRecording") : displayBinding(state.binding);
      button.disabled = state.saving;
    }
    if (resetButton) resetButton.disabled = state.saving;
    if (hint) {
      hint.textContent = state.recording
        ? t(state.messageKey || "settings.hotkeyListening")
        : t(state.focusOnly ? "settings.hotkeyFocusOnly" : "settings.hotkeyHint");
    }
  }

  // focusOnly: the desktop gives no session-wide key (left as it was when
  // not given).
  function show(binding, focusOnly) {
    state.binding = String(binding ?? "").trim() || DEFAULT_HOTKEY;
    if (focusOnly !== undefined) state.focusOnly = focusOnly === true;
    render();
  }

  function stop() {
    if (!state.recording) return;
    state.recording = false;
    state.messageKey = "";
    render();
  }

  function start() {
    if (state.saving) return;
    state.recording = true;
    state.messageKey = "";
    render();
    button?.focus?.();
  }

  async function commit(binding) {
    const value = bindingToSave(binding);
    state.saving = true;
    render();
    try {
      await save(value);
    } catch (error) {
      refused?.(t("settings.hotkeyErrorTitle"), hotkeyRefusalReason(error, t), error);
    } finally {
      state.saving = false;
      render();
    }
  }

  function onKeyDown(event) {
    if (!state.recording) return;
    event.preventDefault();
    event.stopPropagation();
    const press = readHotkeyPress(event);
    if (press.kind === "ignore") return;
    if (press.kind === "stop") {
      stop();
      return;
    }
    if (press.kind === "modifier" || press.kind === "unsupported") {
      state.messageKey = press.kind === "modifier" ? "settings.hotkeyErrorModifierOnly" : "settings.hotkeyErrorUnsupported";
      render();
      return;
    }
    stop();
    commit(press.binding);
  }

  button?.addEventListener("click", () => (state.recording ? stop() : start()));
  resetButton?.addEventListener("click", () => {
    stop();
    commit(DEFAULT_HOTKEY);
  });
  win.addEventListener("keydown", onKeyDown, capture);
  if (stopOnBlur) win.addEventListener("blur", stop);
  render();

  return {
    show, stop, render,
    isCapturing: () => state.recording,
    isSaving: () => state.saving,
    binding: () => state.binding,
  };
}
