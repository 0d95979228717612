// The feedback form of the panel's settings view, shown in the panel's
// dialog queue and sent through the panel's web-service client.
import { bindFeedbackForm, feedbackFormMarkup, sendFeedback } from "./feedback-form.js";

/**
 * Options: win, doc, t, i18n (the page language), logger, uiContext (the
 * dialog queue, currentUser) and client() (the web-service client or null).
 * Returns open(), the feedback button's action.
 */
export function createPanelFeedback({ win = globalThis, doc = globalThis.document, t, i18n, logger = console, uiContext = {}, client }) {
  const alert = (title, body) => Promise.resolve(uiContext.panelAlert?.(title, body))
    .catch((error) => logger.error("alert failed:", error));

  function submit(fields) {
    const service = client();
    if (!service) return Promise.reject(new Error(t("settings.updateUnavailableBody")));
    return sendFeedback(service.request, fields, i18n?.getActiveLocale?.() ?? "");
  }

  function open() {
    if (typeof uiContext.showPanelModal !== "function") {
      return alert(t("settings.feedbackTitle"), t("settings.updateUnavailableBody"));
    }
    // Set once the form's dialog has closed, however it closed: a late answer
    // must not dismiss the dialog that took its place.
    let closed = false;
    const dismiss = () => {
      if (!closed) uiContext.panelModalDismissCurrent?.();
    };
    const shown = uiContext.showPanelModal({
      kind: "alert", title: t("settings.feedbackTitle"),
      htmlMessage: feedbackFormMarkup({ t, contactEmail: uiContext.currentUser?.email ?? "" }),
      showCloseButton: true, hideActions: true,
      onOpen: () => {
        const form = doc.getElementById("panelModalBody")?.querySelector(".feedback-modal");
        if (!form) return;
        bindFeedbackForm(form, {
          win, t, logger, submit,
          onCancel: dismiss,
          onSent: () => {
            dismiss();
            alert(t("settings.feedbackSuccessTitle"), t("settings.feedbackSuccessBody"));
          },
        });
      },
    });
    return Promise.resolve(shown).finally(() => {
      closed = true;
    });
  }

  return { open };
}
