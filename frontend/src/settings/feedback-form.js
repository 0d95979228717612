// The feedback form both settings views show: its markup, the counter and
// the length rule, and the submit flow. Each view puts the form into its
// own dialog and says what Cancel and a sent message do.
import { escapeHTML } from "../widgets/escape.js";

export const FEEDBACK_MIN = 10;
export const FEEDBACK_MAX = 4000;
export const FEEDBACK_SOURCE = "desktop-settings";
const CATEGORIES = Object.freeze([
  ["suggestion", "settings.feedbackCategorySuggestion"],
  ["issue", "settings.feedbackCategoryIssue"],
  ["other", "settings.feedbackCategoryOther"],
]);

/** The counter's state for a trimmed length. */
export function feedbackCounterState(length) {
  return length > FEEDBACK_MAX || (length >= 1 && length < FEEDBACK_MIN) ? "warning" : "neutral";
}

/** The form's markup, the contact prefilled with the trimmed e-mail. */
export function feedbackFormMarkup({ t, contactEmail = "" }) {
  const text = (key) => escapeHTML(t(key));
  const categories = CATEGORIES.map(([value, key]) =>
    `<button type="button" class="feedback-modal__category" data-feedback-category="${value}">${text(key)}</button>`).join("");
  return `<form class="feedback-modal">`
    + `<p class="feedback-modal__intro">${text("settings.feedbackIntro")}</p>`
    + `<div class="feedback-modal__categories" role="group" aria-label="${text("settings.feedbackCategoryLabel")}">${categories}</div>`
    + `<label class="feedback-modal__label">${text("settings.feedbackMessageLabel")}</label>`
    + `<textarea class="feedback-modal__message" rows="7" maxlength="${FEEDBACK_MAX}"`
    + ` aria-label="${text("settings.feedbackMessageLabel")}" placeholder="${text("settings.feedbackMessagePlaceholder")}"></textarea>`
    + `<label class="feedback-modal__label">${text("settings.feedbackContactLabel")}</label>`
    + `<input class="feedback-modal__contact" type="email" aria-label="${text("settings.feedbackContactLabel")}"`
    + ` placeholder="${text("settings.feedbackContactPlaceholder")}" value="${escapeHTML(String(contactEmail ?? "").trim())}">`
    + `<p class="feedback-modal__counter"></p>`
    + `<p class="feedback-modal__status" hidden></p>`
    + `<div class="feedback-modal__actions">`
    + `<button type="button" class="settings-button feedback-modal__cancel">${text("common.cancel")}</button>`
    + `<button type="submit" class="settings-button settings-button--primary feedback-modal__submit">${text("settings.feedbackSubmit")}</button>`
    + `</div></form>`;
}

/** The feedback request: the trimmed fields, the source and the language. */
export function sendFeedback(request, { category, message, contactEmail }, locale) {
  return request("/feedback", {
    method: "POST",
    body: { category, message, contactEmail, source: FEEDBACK_SOURCE, locale },
  });
}

/**
 * Attaches the handlers to a form of feedbackFormMarkup's and focuses its
 * text area on the next frame. submit({category, message, contactEmail})
 * resolves when sent or rejects with the error to show; onCancel() runs
 * for Cancel while nothing is being sent; onSent() after a sent message.
 * Returns {isSending()}.
 */
export function bindFeedbackForm(form, { win = globalThis, t, logger = console, submit, onCancel, onSent }) {
  const part = (cls) => form.querySelector(`.feedback-modal__${cls}`);
  const message = part("message");
  const contact = part("contact");
  const counter = part("counter");
  const status = part("status");
  const cancel = part("cancel");
  const send = part("submit");
  const buttons = [...form.querySelectorAll(".feedback-modal__category")];
  const state = { category: "suggestion", sending: false };

  const syncCategories = () => {
    for (const b of buttons) {
      const on = b.dataset.feedbackCategory === state.category;
      b.classList.toggle("feedback-modal__category--active", on);
      b.setAttribute("aria-pressed", on ? "true" : "false");
    }
  };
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
  const setSending = (on) => {
    state.sending = on;
    send.disabled = on;
    cancel.disabled = on;
    send.textContent = t(on ? "settings.feedbackSubmitting" : "settings.feedbackSubmit");
  };

  async function doSubmit() {
    if (state.sending) return;
    const text = message.value.trim();
    if (text.length < FEEDBACK_MIN || text.length > FEEDBACK_MAX) {
      setStatus(t("settings.feedbackValidation"), "error");
      message.focus();
      return;
    }
    setSending(true);
    setStatus("");
    try {
      await submit({ category: state.category, message: text, contactEmail: contact.value.trim() });
    } catch (error) {
      logger.warn("feedback failed:", error);
      setStatus(String(error?.message ?? "") || t("settings.updateUnknownError"), "error");
      return;
    } finally {
      setSending(false);
    }
    onSent?.();
  }

  for (const b of buttons) {
    b.addEventListener("click", () => {
      state.category = b.dataset.feedbackCategory;
      syncCategories();
    });
  }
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
    if (!state.sending) onCancel?.();
  });
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    doSubmit();
  });
  syncCategories();
  syncCounter();
  win.requestAnimationFrame(() => message.focus());
  return { isSending: () => state.sending };
}
