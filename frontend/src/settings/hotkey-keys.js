// The key combinations the global hot key accepts, read from a key press by
// its physical code: letters, digits (main row and number pad), F1-F12,
// Space, Enter, Tab, Backspace, Delete and the arrows, with Ctrl, Alt and
// Shift in that order. The Meta (Super) key is never part of a binding.

export const DEFAULT_HOTKEY = "Ctrl+Alt+Space";

const NAMED_CODES = Object.freeze({
  Space: "Space", Enter: "Enter", Tab: "Tab", Backspace: "Backspace", Delete: "Delete",
  ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right",
});
const MODIFIER_CODES = new Set([
  "ControlLeft", "ControlRight", "ShiftLeft", "ShiftRight", "AltLeft", "AltRight",
  "MetaLeft", "MetaRight", "OSLeft", "OSRight",
]);
const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "Meta", "OS", "AltGraph", "Super", "Hyper"]);

/** The binding's key for a physical code, or "" when it is not supported. */
export function keyOfCode(code) {
  const text = String(code ?? "");
  let m = /^Key([A-Z])$/.exec(text);
  if (m) return m[1];
  m = /^(?:Digit|Numpad)([0-9])$/.exec(text);
  if (m) return m[1];
  m = /^F([1-9]|1[0-2])$/.exec(text);
  if (m) return `F${m[1]}`;
  return NAMED_CODES[text] ?? "";
}

/**
 * What a key press means while recording:
 * {kind: "ignore"} a lone modifier (AltGr included), {kind: "stop"} Escape
 * alone, {kind: "modifier"} no Ctrl, Alt or Shift held, {kind: "unsupported"},
 * or {kind: "binding", binding}.
 */
export function readHotkeyPress(event) {
  const key = String(event?.key ?? "");
  const code = String(event?.code ?? "");
  if (MODIFIER_KEYS.has(key) || MODIFIER_CODES.has(code)) return { kind: "ignore" };
  const ctrl = event.ctrlKey === true;
  const alt = event.altKey === true;
  const shift = event.shiftKey === true;
  if (code === "Escape" || key === "Escape") {
    return ctrl || alt || shift ? { kind: "unsupported" } : { kind: "stop" };
  }
  if (!ctrl && !alt && !shift) return { kind: "modifier" };
  const name = keyOfCode(code);
  if (!name) return { kind: "unsupported" };
  const parts = [];
  if (ctrl) parts.push("Ctrl");
  if (alt) parts.push("Alt");
  if (shift) parts.push("Shift");
  parts.push(name);
  return { kind: "binding", binding: parts.join("+") };
}

/** The binding as shown: its parts joined with " + ", the default when blank. */
export function displayBinding(binding) {
  const text = String(binding ?? "").trim() || DEFAULT_HOTKEY;
  return text.split("+").map((part) => part.trim()).filter(Boolean).join(" + ");
}

/** The binding to save: trimmed, the default when blank. */
export function bindingToSave(binding) {
  return String(binding ?? "").trim() || DEFAULT_HOTKEY;
}

const IN_USE = /already in use|already registered|another application/i;

/** The reason shown for a refused binding. */
export function hotkeyRefusalReason(error, t) {
  const text = String(error?.message ?? error ?? "").trim();
  if (IN_USE.test(text)) return t("settings.hotkeyErrorInUse");
  return text || t("settings.hotkeyErrorUnsupported");
}
