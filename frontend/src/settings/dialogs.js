// The settings window's own dialogs: the alert and confirm dialogs and the
// feedback form (the page never opens the browser's alert or confirm).
// Each closes the one open before it, remembers the focused element and
// gives the focus back when that element is still in the page. While one
// is open the focus stays inside it: Tab goes round its controls, and focus
// that moves to the page behind comes back.
import { bindFeedbackForm, feedbackFormMarkup } from "./feedback-form.js";

const FOCUSABLE = "button, [href], input, select, textarea, [tabindex]";

/** The controls of `root` that take the focus, in document order. */
function focusables(root) {
  return [...root.querySelectorAll(FOCUSABLE)]
    .filter((node) => !node.disabled && node.tabIndex >= 0 && node.getClientRects().length > 0);
}

/** Tab and Shift+Tab go round the controls of `overlay`; returns false for other keys. */
function cycleFocus(event, overlay, doc) {
  if (event.key !== "Tab") return false;
  const list = focusables(overlay);
  event.preventDefault();
  if (list.length === 0) return true;
  const at = list.indexOf(doc.activeElement);
  const step = event.shiftKey ? -1 : 1;
  const next = at === -1 ? (event.shiftKey ? list.length - 1 : 0) : (at + step + list.length) % list.length;
  list[next].focus();
  return true;
}

export function createSettingsDialogs({ win = globalThis, doc = globalThis.document, t, logger = console }) {
  let open = null; // { overlay, close }

  function el(tag, cls, attrs = {}) {
    const node = doc.createElement(tag);
    if (cls) node.className = cls;
    for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, value);
    return node;
  }

  function closeOpen() {
    open?.close({ restoreFocus: false });
  }

  /** The overlay, backdrop and dialog frame; keys caught before other handlers. */
  function frame({ cls, title, onKey }) {
    closeOpen();
    const previous = doc.activeElement;
    const id = `settings-dialog-${Date.now()}`;
    const overlay = el("div", `settings-dialog-overlay ${cls}`);
    const backdrop = el("button", "settings-dialog__backdrop", { type: "button", "aria-label": t("common.cancel") });
    const dialog = el("div", "settings-dialog", {
      role: "dialog", "aria-modal": "true", "aria-labelledby": `${id}-title`, "aria-describedby": `${id}-body`,
    });
    const header = el("header", "settings-dialog__header");
    const heading = el("h2", "settings-dialog__title", { id: `${id}-title` });
    heading.textContent = title;
    const closeButton = el("button", "settings-dialog__close", { type: "button", "aria-label": t("settings.closeAria") });
    closeButton.textContent = "×";
    const body = el("div", "settings-dialog__body", { id: `${id}-body` });
    dialog.append(header, body);
    overlay.append(backdrop, dialog);
    const entry = { overlay, header, heading, body, closeButton, dialog, canClose: () => true };
    const keys = (event) => {
      if (open !== entry) return;
      if (cycleFocus(event, overlay, doc)) return;
      onKey?.(event, entry);
    };
    // The control that last had the focus inside; focus that leaves for the page behind returns to it.
    let lastInside = null;
    const keepFocus = (event) => {
      if (open !== entry) return;
      if (overlay.contains(event.target)) {
        lastInside = event.target;
        return;
      }
      const back = lastInside && overlay.contains(lastInside) ? lastInside : focusables(dialog)[0];
      back?.focus();
    };
    entry.close = ({ restoreFocus = true } = {}) => {
      if (open !== entry) return;
      open = null;
      win.removeEventListener("keydown", keys, true);
      doc.removeEventListener("focusin", keepFocus, true);
      overlay.remove();
      if (restoreFocus && previous && doc.contains(previous)) previous.focus?.();
    };
    const tryClose = () => {
      if (entry.canClose()) entry.close();
    };
    backdrop.addEventListener("click", tryClose);
    closeButton.addEventListener("click", tryClose);
    win.addEventListener("keydown", keys, true);
    doc.addEventListener("focusin", keepFocus, true);
    entry.tryClose = tryClose;
    open = entry;
    doc.body.append(overlay);
    return entry;
  }

  /** The alert dialog: mark, eyebrow, title, body and one confirm button. */
  function showAlert({ title, body, mark = "", eyebrow = "", confirmLabel = "" }) {
    const entry = frame({
      cls: "settings-dialog-overlay--alert", title,
      onKey: (event, e) => {
        if (event.key !== "Enter" && event.key !== "Escape") return;
        event.preventDefault();
        event.stopImmediatePropagation();
        e.close();
      },
    });
    const markEl = el("span", "settings-dialog__mark");
    markEl.textContent = mark;
    const eyebrowEl = el("p", "settings-dialog__eyebrow");
    eyebrowEl.textContent = eyebrow;
    entry.header.append(markEl, eyebrowEl, entry.heading, entry.closeButton);
    const text = el("p", "settings-dialog__text");
    text.textContent = body;
    const confirm = el("button", "settings-button settings-button--primary settings-dialog__confirm", { type: "button" });
    confirm.textContent = confirmLabel || t("common.confirm");
    confirm.addEventListener("click", () => entry.close());
    entry.body.append(text, confirm);
    win.requestAnimationFrame(() => confirm.focus());
    return entry;
  }

  /**
   * The confirm dialog: title, body, a cancel and a confirm button. Resolves
   * true for the confirm button only, false for everything else that closes
   * it. Enter does what the focused control does (nothing when none has the
   * focus); Escape cancels.
   */
  function showConfirm({ title, body, confirmLabel = "", cancelLabel = "" }) {
    return new Promise((resolve) => {
      let answer = false;
      const entry = frame({
        cls: "settings-dialog-overlay--confirm", title,
        onKey: (event, e) => {
          if (event.key !== "Enter" && event.key !== "Escape") return;
          event.preventDefault();
          event.stopImmediatePropagation();
          if (event.key === "Escape") {
            e.close();
            return;
          }
          const focused = doc.activeElement;
          if (focused?.tagName === "BUTTON" && e.overlay.contains(focused)) focused.click();
        },
      });
      const close = entry.close;
      entry.close = (options) => {
        close(options);
        resolve(answer);
      };
      entry.header.append(entry.heading, entry.closeButton);
      const text = el("p", "settings-dialog__text");
      text.textContent = body;
      const actions = el("div", "settings-dialog__actions");
      const cancel = el("button", "settings-button settings-dialog__cancel", { type: "button" });
      cancel.textContent = cancelLabel || t("common.cancel");
      cancel.addEventListener("click", () => entry.close());
      const confirm = el("button", "settings-button settings-button--primary settings-dialog__confirm", { type: "button" });
      confirm.textContent = confirmLabel || t("common.confirm");
      confirm.addEventListener("click", () => {
        answer = true;
        entry.close();
      });
      actions.append(cancel, confirm);
      entry.body.append(text, actions);
      win.requestAnimationFrame(() => confirm.focus());
    });
  }

  /**
   * The feedback form. submit({category, message, contactEmail}) sends it
   * and resolves, or rejects with the error to show.
   */
  function showFeedback({ contactEmail = "", submit, onSent }) {
    let form = null;
    const entry = frame({
      cls: "settings-dialog-overlay--feedback", title: t("settings.feedbackTitle"),
      onKey: (event, e) => {
        if (event.key !== "Escape") return;
        event.preventDefault();
        event.stopImmediatePropagation();
        if (!form?.isSending()) e.close();
      },
    });
    entry.canClose = () => !form?.isSending();
    entry.header.append(entry.heading, entry.closeButton);
    entry.body.innerHTML = feedbackFormMarkup({ t, contactEmail });
    form = bindFeedbackForm(entry.body.querySelector(".feedback-modal"), {
      win, t, logger, submit,
      onCancel: () => entry.close(),
      onSent: () => {
        entry.close();
        onSent?.();
      },
    });
    return entry;
  }

  return { showAlert, showConfirm, showFeedback, close: closeOpen, isOpen: () => open !== null };
}
