// The sign-in dialog `authModal`: sign-in, registration and password reset,
// the send-code button with its resend countdown, and the keys of the
// dialog.
import { isValidEmail, passesPasswordRule, mapAuthError } from "./account-rules.js";

const MODES = Object.freeze(["login", "register", "reset_password"]);
const DEFAULT_CODE_SECONDS = 120;
const COUNTDOWN_TICK_MS = 250;

const SUBMIT = Object.freeze({
  login: { path: "/auth/password-login", action: "account.loginAction", body: "account.loginBody" },
  register: { path: "/auth/register", action: "account.registerAction", body: "account.registerBody" },
  reset_password: { path: "/auth/reset-password", action: "account.resetAction", body: "account.resetBody" },
});
const TAB_LABELS = Object.freeze({
  login: "account.loginTab", register: "account.registerTab", reset_password: "account.resetTab",
});

export function normalizeAuthMode(mode) {
  return MODES.includes(mode) ? mode : "login";
}

/**
 * Options: doc, win, t, backendRequest, onSession(answer) (the answer
 * becomes the session; may return a promise), afterSignIn() (the cloud
 * sync refresh; may return a promise), logger.
 */
export function createAuthDialog({ doc, win, t, backendRequest, onSession, afterSignIn, logger = console }) {
  const $ = (id) => doc.getElementById(id);
  const modal = $("authModal");
  const email = $("authEmailInput");
  const password = $("authPasswordInput");
  const code = $("authCodeInput");
  const codeRow = $("authCodeRow");
  const sendButton = $("authSendCodeButton");
  const submitButton = $("authModalSubmit");
  const cancelButton = $("authModalCancel");
  const statusLine = $("authModalStatus");
  const errorLine = $("authModalError");
  const tabs = () => [...(modal?.querySelectorAll("[data-auth-mode]") ?? [])];

  // The open dialog's state; null while closed.
  let dialog = null;
  let countdownTimer = null;

  const isOpen = () => dialog !== null;
  const busy = () => !!dialog && (dialog.sendingCode || dialog.submitting);

  function showLine(el, text) {
    if (!el) return;
    el.textContent = text ?? "";
    el.hidden = !text;
  }

  function clearFields() {
    for (const input of [email, password, code]) if (input) input.value = "";
    showLine(statusLine, "");
    showLine(errorLine, "");
  }

  function secondsLeft() {
    if (!dialog || !dialog.codeUntil) return 0;
    return Math.max(0, Math.ceil((dialog.codeUntil - Date.now()) / 1000));
  }

  function stopCountdown() {
    if (countdownTimer !== null) win.clearInterval(countdownTimer);
    countdownTimer = null;
  }

  function startCountdown(seconds) {
    stopCountdown();
    dialog.codeUntil = Date.now() + seconds * 1000;
    countdownTimer = win.setInterval(() => {
      if (secondsLeft() === 0) stopCountdown();
      syncAuthDialog();
    }, COUNTDOWN_TICK_MS);
  }

  function syncAuthDialog() {
    if (!modal || !dialog) return;
    const mode = dialog.mode;
    const isBusy = busy();
    const needsCode = mode !== "login";
    $("authModalTitle").textContent = t("account.signInTitle");
    $("authModalBody").textContent = t(SUBMIT[mode].body);
    for (const tab of tabs()) {
      const active = tab.dataset.authMode === mode;
      tab.classList.toggle("auth-modal__tab--active", active);
      tab.setAttribute("aria-selected", String(active));
      tab.textContent = t(TAB_LABELS[tab.dataset.authMode] ?? "account.loginTab");
      tab.disabled = isBusy;
    }
    email.placeholder = t("account.emailPlaceholder");
    password.placeholder = t(mode === "reset_password" ? "account.newPasswordPlaceholder" : "account.passwordPlaceholder");
    password.autocomplete = mode === "login" ? "current-password" : "new-password";
    codeRow.hidden = !needsCode;
    code.disabled = isBusy || !needsCode;
    code.placeholder = t("account.codePlaceholder");
    submitButton.textContent = t(SUBMIT[mode].action);
    for (const el of [email, password, submitButton, cancelButton]) el.disabled = isBusy;
    const seconds = secondsLeft();
    sendButton.textContent = dialog.sendingCode ? t("account.sendingCode")
      : seconds > 0 ? t("account.sendCodeRetry", { seconds }) : t("account.sendCode");
    sendButton.disabled = !needsCode || isBusy || seconds > 0 || !isValidEmail(email.value);
  }

  function openAuthDialog(mode) {
    if (!modal) return Promise.resolve(false);
    if (dialog) {
      setAuthDialogMode(mode);
      return dialog.promise;
    }
    let resolve;
    const promise = new Promise((r) => { resolve = r; });
    dialog = { mode: normalizeAuthMode(mode), sendingCode: false, submitting: false, codeUntil: 0, resolve, promise };
    clearFields();
    modal.hidden = false;
    syncAuthDialog();
    const opened = dialog;
    win.requestAnimationFrame(() => {
      if (dialog !== opened) return;
      email.focus({ preventScroll: true });
      email.select();
    });
    return promise;
  }

  function closeAuthDialog(success) {
    if (!dialog) return;
    const { resolve } = dialog;
    stopCountdown();
    dialog = null;
    if (modal) modal.hidden = true;
    clearFields();
    resolve(success === true);
  }

  function dismissAuthDialog() {
    closeAuthDialog(false);
  }

  function setAuthDialogMode(mode) {
    if (!dialog) return;
    const next = normalizeAuthMode(mode);
    showLine(statusLine, "");
    showLine(errorLine, "");
    if (next === "login") code.value = "";
    dialog.mode = next;
    syncAuthDialog();
  }

  function refuse(key, input) {
    showLine(errorLine, t(key));
    input.focus({ preventScroll: true });
    return false;
  }

  async function sendAuthCodeFromDialog() {
    const current = dialog;
    if (!current || current.mode === "login" || busy()) return false;
    const address = email.value.trim();
    if (!isValidEmail(address)) return refuse("account.invalidEmail", email);
    current.sendingCode = true;
    showLine(errorLine, "");
    syncAuthDialog();
    try {
      const answer = await backendRequest("/auth/send-code", {
        method: "POST", auth: false, body: { email: address, purpose: current.mode },
      });
      if (dialog !== current) return false;
      if (typeof answer?.devCode === "string" && answer.devCode !== "") code.value = answer.devCode;
      showLine(statusLine, t("account.codeSent", { email: address }));
      const seconds = Number(answer?.expiresIn);
      current.sendingCode = false;
      startCountdown(Number.isFinite(seconds) && seconds > 0 ? seconds : DEFAULT_CODE_SECONDS);
      syncAuthDialog();
      code.focus({ preventScroll: true });
      return true;
    } catch (error) {
      if (dialog !== current) return false;
      current.sendingCode = false;
      showLine(errorLine, mapAuthError(error, { t }));
      syncAuthDialog();
      return false;
    }
  }

  async function submitAuthDialog() {
    const current = dialog;
    if (!current || busy()) return false;
    const address = email.value.trim();
    if (!isValidEmail(address)) return refuse("account.invalidEmail", email);
    if (!passesPasswordRule(password.value)) return refuse("account.passwordRule", password);
    const mode = current.mode;
    const codeText = code.value.trim();
    if (mode !== "login" && codeText === "") return refuse("account.codeRequired", code);
    const body = mode === "login" ? { email: address, password: password.value }
      : { email: address, code: codeText, password: password.value };
    current.submitting = true;
    showLine(errorLine, "");
    syncAuthDialog();
    try {
      const answer = await backendRequest(SUBMIT[mode].path, { method: "POST", auth: false, body });
      await onSession(answer);
      try {
        await afterSignIn?.();
      } catch (error) {
        logger.warn("plugin cloud sync refresh failed", error);
      }
      if (dialog === current) closeAuthDialog(true);
      return true;
    } catch (error) {
      if (dialog !== current) return false;
      current.submitting = false;
      showLine(errorLine, mapAuthError(error, { t }));
      syncAuthDialog();
      return false;
    }
  }

  function bindControls() {
    if (!modal) return;
    for (const tab of tabs()) tab.addEventListener("click", () => setAuthDialogMode(tab.dataset.authMode));
    sendButton.addEventListener("click", () => { sendAuthCodeFromDialog(); });
    submitButton.addEventListener("click", () => { submitAuthDialog(); });
    cancelButton.addEventListener("click", dismissAuthDialog);
    $("authModalBackdrop")?.addEventListener("click", dismissAuthDialog);
    for (const input of [email, password, code]) {
      input.addEventListener("input", () => {
        showLine(errorLine, "");
        syncAuthDialog();
      });
    }
    doc.addEventListener("keydown", (event) => {
      if (!dialog) return;
      if (event.key === "Escape") {
        event.preventDefault();
        dismissAuthDialog();
      } else if (event.key === "Enter" && !event.isComposing && event.target !== sendButton) {
        event.preventDefault();
        submitAuthDialog();
      }
    });
  }

  return {
    isOpen, openAuthDialog, closeAuthDialog, dismissAuthDialog, syncAuthDialog, setAuthDialogMode,
    sendAuthCodeFromDialog, submitAuthDialog, bindControls,
  };
}
