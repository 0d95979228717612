// The profile panel inside the page's dialog: the avatar button, the
// nickname with its editor, the e-mail line; and the avatar upload.
import { avatarRefusal, defaultNickname } from "./account-rules.js";

const NICKNAME_MAX = 24;
const PICKER_DELAY_MS = 80;

function escapeHTML(text) {
  return String(text ?? "").replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/**
 * Options: doc, win, t, uiContext (the dialog queue), backendRequest,
 * currentUser(), displayName(user), avatarSource(user), saveUser(fields)
 * (merges into the session's user and stores it), avatarInput.
 */
export function createProfilePanel({
  doc, win, t, uiContext, backendRequest, currentUser, displayName, avatarSource, saveUser, avatarInput,
}) {
  // The open panel's body element, or null.
  let panelBody = null;

  const part = (selector) => panelBody?.querySelector(selector) ?? null;

  function fallbackNickname(user) {
    return String(user?.nickname ?? "").trim() || defaultNickname(user?.email, t("account.defaultNickname"));
  }

  function markup(user) {
    const name = displayName(user);
    const upload = escapeHTML(t("account.uploadAvatar"));
    return `<form class="account-profile-panel" data-account-profile-form novalidate>
  <button class="account-profile-panel__avatar" type="button" data-account-panel-action="avatar"
          aria-label="${upload}" title="${upload}"><img data-account-profile-avatar alt="${escapeHTML(name)}"
          src="${escapeHTML(avatarSource(user))}"></button>
  <div class="account-profile-panel__identity">
    <div class="account-profile-panel__name-row">
      <span class="account-profile-panel__name" data-account-profile-name>${escapeHTML(name)}</span>
      <input class="account-profile-panel__name-input" data-account-profile-name-input type="text"
             maxlength="${NICKNAME_MAX}" value="${escapeHTML(fallbackNickname(user))}"
             placeholder="${escapeHTML(t("account.nicknamePlaceholder"))}" hidden>
      <button class="account-profile-panel__edit" type="button" data-account-panel-action="nickname"
              aria-label="${escapeHTML(t("account.editNickname"))}">✎</button>
    </div>
    <div class="account-profile-panel__meta">${escapeHTML(user?.email || t("account.profilePanelBody"))}</div>
  </div>
</form>`;
  }

  function editing() {
    return !!part("[data-account-profile-name-input]") && !part("[data-account-profile-name-input]").hidden;
  }

  function setEditing(on) {
    const name = part("[data-account-profile-name]");
    const input = part("[data-account-profile-name-input]");
    const button = part('[data-account-panel-action="nickname"]');
    if (!name || !input || !button) return;
    name.hidden = on;
    input.hidden = !on;
    button.textContent = on ? "✓" : "✎";
    button.setAttribute("aria-label", t(on ? "common.confirm" : "account.editNickname"));
    if (on) {
      input.focus({ preventScroll: true });
      input.select();
    }
  }

  async function commitNickname() {
    const input = part("[data-account-profile-name-input]");
    const button = part('[data-account-panel-action="nickname"]');
    if (!input) return;
    const nickname = input.value.trim();
    if (nickname === "") {
      input.focus({ preventScroll: true });
      return;
    }
    const user = currentUser();
    if (nickname === String(user?.nickname ?? "").trim()) {
      setEditing(false);
      return;
    }
    const body = panelBody;
    if (button) button.disabled = true;
    try {
      const answer = await backendRequest("/me/profile", { method: "POST", body: { nickname } });
      if (!answer?.user) throw new Error(t("account.backendUnavailable"));
      if (!String(answer.user.nickname ?? "").trim()) throw new Error(t("account.nicknamePlaceholder"));
      saveUser(answer.user);
      if (panelBody !== body) return;
      syncAccountProfilePanel();
      setEditing(false);
    } catch (error) {
      // One dialog at a time: the alert takes the panel's place, which then
      // comes back with the typed name selected.
      const typed = input.value;
      if (panelBody === body) uiContext.panelModalDismissCurrent?.();
      await uiContext.panelAlert?.(t("account.editNicknameTitle"), error?.message ?? String(error));
      if (currentUser()) openAccountProfilePanel({ editing: typed });
    } finally {
      if (button) button.disabled = false;
    }
  }

  function onPanelClick(event) {
    if (!panelBody) return;
    const action = event.target?.closest?.("[data-account-panel-action]")?.dataset.accountPanelAction;
    if (action === "avatar") requestAccountAvatarUpload();
    else if (action === "nickname") {
      if (editing()) commitNickname();
      else setEditing(true);
    }
  }

  function bindPanel(body) {
    const input = part("[data-account-profile-name-input]");
    body.querySelector("form")?.addEventListener("submit", (event) => event.preventDefault());
    input?.addEventListener("keydown", (event) => {
      if (event.key === "Enter" && !event.isComposing) {
        event.preventDefault();
        event.stopPropagation();
        commitNickname();
      } else if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        input.value = fallbackNickname(currentUser());
        setEditing(false);
      }
    });
  }

  const modalBody = () => doc.getElementById("panelModalBody");

  /** options.editing: a name to show in the editor, opened and selected. */
  function openAccountProfilePanel(options = {}) {
    const user = currentUser();
    if (!user) return Promise.resolve();
    const body = modalBody();
    const shown = uiContext.showPanelModal({
      kind: "alert", title: t("account.profilePanelTitle"), htmlMessage: markup(user),
      hideActions: true, showCloseButton: true,
      onOpen: () => {
        panelBody = body;
        bindPanel(body);
        if (typeof options?.editing === "string") {
          const input = part("[data-account-profile-name-input]");
          if (input) input.value = options.editing;
          // After the dialog has placed its own focus.
          queueMicrotask(() => setEditing(true));
        }
      },
    });
    return Promise.resolve(shown).finally(() => {
      if (panelBody === body) panelBody = null;
    });
  }

  /** Shows the current user in an open panel. */
  function syncAccountProfilePanel() {
    if (!panelBody) return;
    const user = currentUser();
    const name = part("[data-account-profile-name]");
    const image = part("[data-account-profile-avatar]");
    if (name) name.textContent = displayName(user);
    if (image) {
      image.src = avatarSource(user);
      image.alt = displayName(user);
    }
  }

  function requestAccountAvatarUpload() {
    if (panelBody) uiContext.panelModalDismissCurrent?.();
    win.setTimeout(() => {
      if (!avatarInput) return;
      avatarInput.value = "";
      avatarInput.click();
    }, PICKER_DELAY_MS);
  }

  async function uploadAccountAvatar(file) {
    if (!file || !currentUser()) return false;
    const title = t("account.avatarUploadFailed");
    const refusal = avatarRefusal(file);
    if (refusal) {
      await uiContext.panelAlert?.(title, t(refusal));
      return false;
    }
    const form = new FormData();
    form.append("avatar", file, file.name || "avatar");
    try {
      const answer = await backendRequest("/me/avatar", { method: "POST", body: form });
      if (!answer?.user) throw new Error(t("account.backendUnavailable"));
      saveUser(answer.user);
      syncAccountProfilePanel();
      return true;
    } catch (error) {
      await uiContext.panelAlert?.(title, error?.message ?? String(error));
      return false;
    }
  }

  function bindControls() {
    modalBody()?.addEventListener("click", onPanelClick);
    avatarInput?.addEventListener("change", () => {
      const file = avatarInput.files?.[0];
      if (file) uploadAccountAvatar(file);
    });
  }

  return {
    openAccountProfilePanel, syncAccountProfilePanel, requestAccountAvatarUpload, uploadAccountAvatar, bindControls,
    isOpen: () => panelBody !== null,
  };
}
