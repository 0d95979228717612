// The settings window's own dialogs: the alert dialog and the feedback form.
// Each closes the one open before it, remembers the focused element and
// gives the focus back when that element is still in the page.

const FEEDBACK_MIN = 10;
const FEEDBACK_MAX = 4000;
const CATEGORIES = Object.freeze([
  ["suggestion", "settings.feedbackCategorySuggestion"],
  ["issue", "settings.feedbackCategoryIssue"],
  ["other", "settings.feedbackCategoryOther"],
]);

/** The counter's state for a trimmed length. */
export function feedbackCounterState(length) {
  return length > FEEDBACK_MAX || (length >= 1 && length < FEEDBACK_MIN) ? "warning" : "neutral";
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
      onKey?.(event, entry);
    };
    entry.close = ({ restoreFocus = true } = {}) => {
      if (open !== entry) return;
      open = null;
      win.removeEventListener("keydown", keys, true);
      overlay.remove();
      if (restoreFocus && previous && doc.contains(previous)) previous.focus?.();
    };
    const tryClose = () => {
      if (entry.canClose()) entry.close();
    };
    backdrop.addEventListener("click", tryClose);
    closeButton.addEventListener("click", tryClose);
    win.addEventListener("keydown", keys, true);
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
   * The feedback form. submit({category, message, contactEmail}) sends it
   * and resolves, or rejects with the error to show.
   */
  function showFeedback({ contactEmail = "", submit, onSent }) {
    const state = { category: "suggestion", sending: false };
    const entry = frame({
      cls: "settings-dialog-overlay--feedback", title: t("settings.feedbackTitle"),
      onKey: (event, e) => {
        if (event.key !== "Escape") return;
        event.preventDefault();
        event.stopImmediatePropagation();
        if (!state.sending) e.close();
      },
    });
    entry.canClose = () => !state.sending;
    entry.header.append(entry.heading, entry.closeButton);
    const form = el("form", "feedback-modal");
    const intro = el("p", "feedback-modal__intro");
    intro.textContent = t("settings.feedbackIntro");
    const group = el("div", "feedback-modal__categories", { role: "group", "aria-label": t("settings.feedbackCategoryLabel") });
    const buttons = CATEGORIES.map(([value, key]) => {
      const b = el("button", "feedback-modal__category", { type: "button", "data-feedback-category": value });
      b.textContent = t(key);
      b.addEventListener("click", () => {
        state.category = value;
        syncCategories();
      });
      return b;
    });
    group.append(...buttons);
    const syncCategories = () => {
      for (const b of buttons) {
        const on = b.dataset.feedbackCategory === state.category;
        b.classList.toggle("feedback-modal__category--active", on);
        b.setAttribute("aria-pressed", on ? "true" : "false");
      }
    };
    syncCategories();
    const message = el("textarea", "feedback-modal__message", {
      rows: "7", maxlength: String(FEEDBACK_MAX), "aria-label": t("settings.feedbackMessageLabel"),
      placeholder: t("settings.feedbackMessagePlaceholder"),
    });
    const contact = el("input", "feedback-modal__contact", {
      type: "email", "aria-label": t("settings.feedbackContactLabel"), placeholder: t("settings.feedbackContactPlaceholder"),
    });
    contact.value = String(contactEmail ?? "").trim();
    const messageLabel = el("label", "feedback-modal__label");
    messageLabel.textContent = t("settings.feedbackMessageLabel");
    const contactLabel = el("label", "feedback-modal__label");
    contactLabel.textContent = t("settings.feedbackContactLabel");
    const counter = el("p", "feedback-modal__counter");
    const status = el("p", "feedback-modal__status");
    status.hidden = true;
    const actions = el("div", "feedback-modal__actions");
    const cancel = el("button", "settings-button feedback-modal__cancel", { type: "button" });
    cancel.textContent = t("common.cancel");
    const send = el("button", "settings-button settings-button--primary feedback-modal__submit", { type: "submit" });
    send.textContent = t("settings.feedbackSubmit");
    actions.append(cancel, send);
    form.append(intro, group, messageLabel, message, contactLabel, contact, counter, status, actions);
    entry.body.append(form);

    const setStatus = (text, kind = "neutral") => {
      status.textContent = text;
      status.dataset.state = kind;
      status.hidden = text === "";
    };
    const syncCounter = () => {
      const length = message.value.trim().length;
      counter.textContent = `${length} / ${FEEDBACK_MAX}`;
      counter.dataset.state = feedbackCounterState(length);
    };
    syncCounter();
    message.addEventListener("input", () => {
      setStatus("");
      syncCounter();
    });
    message.addEventListener("keydown", (event) => {
      if (event.key === "Enter" && event.ctrlKey) {
        event.preventDefault();
        doSubmit();
      }
    });
    cancel.addEventListener("click", () => {
      if (!state.sending) entry.close();
    });
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      doSubmit();
    });

    async function doSubmit() {
      if (state.sending) return;
      const text = message.value.trim();
      if (text.length < FEEDBACK_MIN || text.length > FEEDBACK_MAX) {
        setStatus(t("settings.feedbackValidation"), "error");
        message.focus();
        return;
      }
      state.sending = true;
      send.disabled = true;
      cancel.disabled = true;
      send.textContent = t("settings.feedbackSubmitting");
      setStatus("");
      try {
        await submit({ category: state.category, message: text, contactEmail: contact.value.trim() });
        entry.close();
        onSent?.();
      } catch (error) {
        logger.warn("feedback failed:", error);
        setStatus(String(error?.message ?? "") || t("settings.updateUnknownError"), "error");
      } finally {
        state.sending = false;
        send.disabled = false;
        cancel.disabled = false;
        send.textContent = t("settings.feedbackSubmit");
      }
    }
    win.requestAnimationFrame(() => message.focus());
    return entry;
  }

  return { showAlert, showFeedback, close: closeOpen, isOpen: () => open !== null };
}
