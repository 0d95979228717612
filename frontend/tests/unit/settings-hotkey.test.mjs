// Key presses as the hot-key recorder reads them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readHotkeyPress, hotkeyRefusalReason, displayBinding } from "../../src/settings/hotkey-keys.js";

const press = (code, mods = {}, key = "") => readHotkeyPress({ code, key, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });

test("key presses give bindings, errors or nothing", () => {
  const cases = [
    [press("KeyK", { ctrlKey: true, shiftKey: true }), { kind: "binding", binding: "Ctrl+Shift+K" }],
    [press("KeyK", { ctrlKey: true, metaKey: true }), { kind: "binding", binding: "Ctrl+K" }],
    [press("Numpad5", { altKey: true }), { kind: "binding", binding: "Alt+5" }],
    [press("Digit0", { shiftKey: true, altKey: true, ctrlKey: true }), { kind: "binding", binding: "Ctrl+Alt+Shift+0" }],
    [press("F12", { ctrlKey: true }), { kind: "binding", binding: "Ctrl+F12" }],
    [press("ArrowLeft", { altKey: true }), { kind: "binding", binding: "Alt+Left" }],
    [press("Space", { ctrlKey: true, altKey: true }), { kind: "binding", binding: "Ctrl+Alt+Space" }],
    [press("Backspace", { ctrlKey: true }), { kind: "binding", binding: "Ctrl+Backspace" }],
    [press("KeyK"), { kind: "modifier" }],
    [press("KeyK", { metaKey: true }), { kind: "modifier" }],
    [press("F13", { ctrlKey: true }), { kind: "unsupported" }],
    [press("NumpadEnter", { ctrlKey: true }), { kind: "unsupported" }],
    [press("Minus", { ctrlKey: true }), { kind: "unsupported" }],
    [press("Escape", {}, "Escape"), { kind: "stop" }],
    [press("Escape", { ctrlKey: true }, "Escape"), { kind: "unsupported" }],
    [press("ControlLeft", { ctrlKey: true }, "Control"), { kind: "ignore" }],
    [press("MetaLeft", { metaKey: true }, "Meta"), { kind: "ignore" }],
    [press("AltRight", {}, "AltGraph"), { kind: "ignore" }],
    [press("", { ctrlKey: true }, "AltGraph"), { kind: "ignore" }],
  ];
  for (const [got, want] of cases) assert.deepEqual(got, want, JSON.stringify(want));
});

test("refusals: the in-use text for the native wording, else the error's own", () => {
  const t = (key) => key;
  assert.equal(hotkeyRefusalReason(new Error("global hotkey is already in use by another application"), t), "settings.hotkeyErrorInUse");
  assert.equal(hotkeyRefusalReason(new Error("Already Registered"), t), "settings.hotkeyErrorInUse");
  assert.equal(hotkeyRefusalReason(new Error("invalid hotkey key \"Q9\""), t), "invalid hotkey key \"Q9\"");
  assert.equal(hotkeyRefusalReason(new Error(""), t), "settings.hotkeyErrorUnsupported");
  assert.equal(displayBinding(""), "Ctrl + Alt + Space");
  assert.equal(displayBinding("Ctrl+Shift+K"), "Ctrl + Shift + K");
});

test("the hint says so where the desktop gives no session-wide key, and keeps saying it", async () => {
  const { createHotkeyRecorder } = await import("../../src/settings/hotkey-recorder.js");
  const hint = { textContent: "" };
  const recorder = createHotkeyRecorder({ win: { addEventListener() {}, removeEventListener() {} }, hint, t: (key) => key, save: async () => {} });
  recorder.show("Ctrl+Alt+Space", true);
  assert.equal(hint.textContent, "settings.hotkeyFocusOnly");
  recorder.show("Ctrl+Alt+J");  // a new binding alone leaves the note
  assert.equal(hint.textContent, "settings.hotkeyFocusOnly");
  recorder.show("Ctrl+Alt+J", false);
  assert.equal(hint.textContent, "settings.hotkeyHint");
});
