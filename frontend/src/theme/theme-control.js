// The theme control of both settings views: locked while the gallery
// decides the surface (hidden buttons and the hint), else the mode marked.
import { normalizeThemeMode } from "../shared/themed-select.js";

function themeControl(doc) {
  return {
    setting: doc.getElementById("themeSetting"),
    control: doc.getElementById("themeModeControl"),
    hint: doc.getElementById("themeGalleryHint"),
    buttons: [...doc.querySelectorAll("[data-theme-option]")],
  };
}

export function lockThemeControl(doc, t) {
  const c = themeControl(doc);
  c.setting?.classList.add("theme-setting--gallery-driven");
  if (c.control) c.control.hidden = true;
  if (c.hint) {
    c.hint.hidden = false;
    c.hint.textContent = t("settings.appearanceGalleryHint");
  }
  for (const b of c.buttons) {
    b.disabled = true;
    b.classList.remove("segmented-control__button--active");
    b.setAttribute("aria-pressed", "false");
  }
}

export function unlockThemeControl(doc, mode) {
  const c = themeControl(doc);
  const m = normalizeThemeMode(mode);
  c.setting?.classList.remove("theme-setting--gallery-driven");
  if (c.control) c.control.hidden = false;
  if (c.hint) c.hint.hidden = true;
  for (const b of c.buttons) {
    const on = b.dataset.themeOption === m;
    b.disabled = false;
    b.classList.toggle("segmented-control__button--active", on);
    b.setAttribute("aria-pressed", on ? "true" : "false");
  }
}
