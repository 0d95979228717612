// The page's one dialog: alerts, confirmations, text prompts and rich
// dialogs, one open at a time, the others waiting first in, first out.

export const NEXT_DIALOG_DELAY_MS = 60;

const DISMISSED = Object.freeze({ prompt: null, confirm: false, alert: undefined });

function kindOf(options) {
  return options?.kind === "prompt" || options?.kind === "confirm" ? options.kind : "alert";
}

/**
 * Options: els {panelModal, panelModalBackdrop, panelModalTitle,
 * panelModalBody, panelModalField, panelModalInput, panelModalCancel,
 * panelModalConfirm, panelModalClose}, t, win, doc, onOpen(options) (told of
 * each dialog as it opens).
 */
export function createPanelModalQueue({ els, t, win = globalThis, doc = globalThis.document, onOpen = null }) {
  const modal = els.panelModal ?? null;
  const backdrop = els.panelModalBackdrop;
  const titleEl = els.panelModalTitle;
  const body = els.panelModalBody;
  const field = els.panelModalField;
  const input = els.panelModalInput;
  const cancelButton = els.panelModalCancel;
  const confirmButton = els.panelModalConfirm;
  const closeButton = els.panelModalClose;

  let current = null;
  const waiting = [];
  let nextTimer = null;

  function showPanelModal(options = {}) {
    const kind = kindOf(options);
    if (!modal) return Promise.resolve(DISMISSED[kind]);
    return new Promise((resolve) => {
      const request = { options: { ...options, kind }, resolve };
      if (current || nextTimer !== null || waiting.length > 0) waiting.push(request);
      else open(request);
    });
  }

  function open(request) {
    current = request;
    const o = request.options;
    try {
      onOpen?.(o);
    } catch {
      // an observer never stops a dialog
    }
    const title = o.title == null ? "" : String(o.title);
    if (titleEl) {
      titleEl.textContent = title;
      titleEl.hidden = title === "";
    }
    if (body) {
      if (o.htmlMessage != null && o.htmlMessage !== "") {
        body.innerHTML = String(o.htmlMessage);
        body.classList.add("panel-modal__body--rich");
      } else {
        body.textContent = o.message == null ? "" : String(o.message);
        body.classList.remove("panel-modal__body--rich");
      }
    }
    const prompt = o.kind === "prompt";
    if (field) field.hidden = !prompt;
    if (input) {
      input.value = prompt ? String(o.defaultValue ?? "") : "";
      input.placeholder = prompt && o.placeholder != null ? String(o.placeholder) : "";
      input.classList.toggle("panel-modal__input--multiline", prompt && !!o.multiline);
    }
    if (cancelButton) {
      cancelButton.textContent = o.cancelLabel || t("common.cancel");
      cancelButton.hidden = o.kind === "alert";
    }
    if (confirmButton) {
      confirmButton.textContent = o.confirmLabel || t(o.kind === "alert" ? "common.ok" : "common.confirm");
      confirmButton.classList.toggle("panel-modal__action--danger", !!o.danger);
      confirmButton.classList.toggle("panel-modal__action--primary", !o.danger);
      confirmButton.hidden = !!o.hideConfirmAction;
    }
    if (closeButton) closeButton.hidden = !o.showCloseButton;
    const actions = modal.querySelector(".panel-modal__actions");
    if (actions) actions.hidden = !!o.hideActions;
    modal.hidden = false;

    win.requestAnimationFrame(() => {
      if (current !== request) return;
      try {
        o.onOpen?.();
      } catch (error) {
        console.error("panel modal onOpen failed:", error);
      }
      if (current !== request) return;
      if (prompt && input) {
        input.focus({ preventScroll: true });
        input.select();
      } else if (closeButton && !closeButton.hidden) {
        closeButton.focus({ preventScroll: true });
      } else {
        confirmButton?.focus({ preventScroll: true });
      }
    });
  }

  function resolvePanelModal(value) {
    const request = current;
    if (!request) return;
    current = null;
    modal.hidden = true;
    request.resolve(value);
    if (waiting.length > 0 && nextTimer === null) {
      nextTimer = win.setTimeout(() => {
        nextTimer = null;
        const next = waiting.shift();
        if (next) open(next);
      }, NEXT_DIALOG_DELAY_MS);
    }
  }

  function panelModalAcceptCurrent() {
    if (!current) return;
    const kind = current.options.kind;
    if (kind === "prompt") resolvePanelModal(input ? input.value : "");
    else if (kind === "confirm") resolvePanelModal(true);
    else resolvePanelModal(undefined);
  }

  function panelModalDismissCurrent() {
    if (!current) return;
    resolvePanelModal(DISMISSED[current.options.kind]);
  }

  const isOpen = () => current !== null;

  function panelAlert(title, message, options = {}) {
    return showPanelModal({ ...options, kind: "alert", title, message });
  }

  function panelConfirm(title, message, options = {}) {
    return showPanelModal({ ...options, kind: "confirm", title, message });
  }

  function panelPrompt(title, message, defaultValue = "", options = {}) {
    return showPanelModal({ ...options, kind: "prompt", title, message, defaultValue: defaultValue ?? "" });
  }

  // --- controls and keys ---------------------------------------------------

  // The later clicks of a double-click belong to the press that came before:
  // a dialog opened by the first click (or shown after the one it closed) is
  // not answered by the second, which lands on the dialog that now covers the page.
  const repeatedClick = (event) => event.detail > 1;
  confirmButton?.addEventListener("click", (event) => {
    event.preventDefault();
    if (!repeatedClick(event)) panelModalAcceptCurrent();
  });
  for (const button of [cancelButton, closeButton, backdrop]) {
    button?.addEventListener("click", (event) => {
      event.preventDefault();
      if (!repeatedClick(event)) panelModalDismissCurrent();
    });
  }

  input?.addEventListener("keydown", (event) => {
    if (!current) return;
    if (event.key === "Escape") {
      event.preventDefault();
      panelModalDismissCurrent();
      return;
    }
    if (event.key !== "Enter" || event.isComposing) return;
    const multiline = input.classList.contains("panel-modal__input--multiline");
    if (multiline && !(event.ctrlKey || event.metaKey)) return;
    event.preventDefault();
    panelModalAcceptCurrent();
  });

  doc?.addEventListener("keydown", (event) => {
    if (!current) return;
    if (input && event.target === input) return;
    if (event.key === "Escape") {
      event.preventDefault();
      panelModalDismissCurrent();
    } else if (event.key === "Enter" && !event.isComposing) {
      const form = event.target instanceof win.Element ? event.target.closest("form") : null;
      if (form && body?.contains(form)) return;
      event.preventDefault();
      panelModalAcceptCurrent();
    }
  });

  return {
    showPanelModal, resolvePanelModal, panelModalAcceptCurrent, panelModalDismissCurrent,
    panelAlert, panelConfirm, panelPrompt, isOpen,
  };
}
