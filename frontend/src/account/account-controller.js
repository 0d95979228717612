// The account: the signed-in session and its storage, the web-service
// client with the session's tokens, the account button and menu, the
// sign-in dialog, the profile panel, sign-out and the restore at start.
// Installs the account's members on the page's uiContext.
import { STORAGE_KEYS } from "../shared/themed-select.js";
import { createBackendClient, isRefusedRefresh, resolveBackendAssetURL } from "../shared/backend-client.js";
import { storedSession, mergeSession, displayInitials, defaultNickname } from "./account-rules.js";
import { createAuthDialog } from "./auth-dialog.js";
import { createProfilePanel } from "./profile-panel.js";
import { createBridgeTrace } from "../runtime/trace.js";

const MENU_GAP = 8;
const MENU_INSET = 4;
const WINDOW_MARGIN = 12;

/**
 * Options (the page's module options): win, doc, els, bridge, t, i18n,
 * logger, uiContext, appIconUrl, getLatestState; and sidebarHost() (the
 * sidebar host once built: clock and cloud sync), trace(topic, fields),
 * fetch.
 */
export function createAccountController({
  win = globalThis, doc = globalThis.document, els = {}, bridge = null, t, i18n = null, logger = console,
  uiContext = {}, appIconUrl = "", getLatestState = () => null, sidebarHost = () => null,
  trace = createBridgeTrace(logger, bridge), fetch: fetchFn,
} = {}) {
  const $ = (id) => doc.getElementById(id);
  const storage = (() => {
    try {
      return win.localStorage ?? null;
    } catch {
      return null;
    }
  })();

  let session = loadSession();
  let boundVersion = null;

  // --- session -------------------------------------------------------------

  function readStored() {
    const text = storage?.getItem(STORAGE_KEYS.authSession);
    return text ? storedSession(JSON.parse(text)) : null;
  }

  function loadSession() {
    try {
      return readStored();
    } catch (error) {
      logger.warn("failed to load auth session", error);
      return null;
    }
  }

  function readStoredQuietly() {
    try {
      return readStored();
    } catch {
      return null;
    }
  }

  const currentUser = () => session?.user ?? null;

  /** The one way the session changes: stores it, renders, refreshes what depends on it. */
  function setAuthSession(next) {
    const valid = next && typeof next === "object" && typeof next.accessToken === "string" && next.accessToken !== "";
    session = valid ? { ...next } : null;
    if (!session) {
      // Cloud sync needs a session: every switch goes off.
      uiContext.clearPluginCloudSyncSettings?.();
      toggleAccountMenu(false);
    }
    try {
      if (session) storage?.setItem(STORAGE_KEYS.authSession, JSON.stringify(session));
      else storage?.removeItem(STORAGE_KEYS.authSession);
    } catch (error) {
      logger.warn("failed to save auth session", error);
    }
    renderAccountSurface();
    try {
      uiContext.reapplyAfterSessionChange?.();
    } catch (error) {
      logger.error("session change refresh failed:", error);
    }
    trace("account", { signedIn: !!session });
  }

  function saveCurrentUserProfile(fields) {
    if (!session) return;
    setAuthSession({ ...session, user: { ...(session.user ?? {}), ...(fields ?? {}) } });
  }

  // --- client ----------------------------------------------------------------

  async function appVersion() {
    const version = String(getLatestState()?.version ?? "").trim();
    if (version) return version;
    if (boundVersion !== null) return boundVersion;
    if (!bridge?.has?.("GetAppVersion")) return "";
    try {
      boundVersion = String((await bridge.call("GetAppVersion")) ?? "");
    } catch (error) {
      logger.warn("GetAppVersion failed:", error);
      return "";
    }
    return boundVersion;
  }

  const client = createBackendClient({
    storage, t, has: i18n?.has ?? (() => true), fetch: fetchFn ?? win.fetch?.bind(win),
    getAccessToken: () => session?.accessToken ?? "",
    getRefreshToken: () => session?.refreshToken ?? "",
    getAppVersion: appVersion,
    readStoredSession: readStoredQuietly,
    onSessionRefreshed: (answer) => setAuthSession(mergeSession(session, answer)),
    onSessionAdopted: (stored) => setAuthSession(stored),
    onSessionExpired: () => setAuthSession(null),
  });
  const { backendRequest, backendBaseURL } = client;
  const assetURL = (value) => resolveBackendAssetURL(value, backendBaseURL());

  // --- surface ---------------------------------------------------------------

  function signedIn() {
    const user = currentUser();
    return !!user && !!(String(user.nickname ?? "").trim() || String(user.email ?? "").trim());
  }

  function displayName(user = currentUser()) {
    return String(user?.nickname ?? "").trim() || String(user?.email ?? "").trim() || "Vellomar";
  }

  function avatarSource(user = currentUser()) {
    return assetURL(user?.avatarUrl) || appIconUrl || $("sidebarAccountAvatar")?.getAttribute("src") || "";
  }

  function initialsElement(avatar) {
    let el = avatar.parentElement?.querySelector(".sidebar-account__initials") ?? null;
    if (!el) {
      el = doc.createElement("span");
      el.className = "sidebar-account__initials";
      el.setAttribute("aria-hidden", "true");
      el.hidden = true;
      avatar.after(el);
    }
    return el;
  }

  function renderAccountSurface() {
    const button = $("sidebarAccountButton");
    const on = signedIn();
    const user = currentUser();
    const name = on ? displayName(user) : "Vellomar";
    const nameEl = $("sidebarAccountName");
    const meta = $("sidebarAccountMeta");
    if (nameEl) nameEl.textContent = name;
    if (meta) meta.textContent = on ? String(user.email ?? "") : t("account.signInHint");
    if (button) {
      button.classList.toggle("sidebar-account--signed-in", on);
      syncButtonTooltip(button);
      button.setAttribute("aria-label", t(on ? "account.menu" : "account.signInHint"));
    }
    const avatar = $("sidebarAccountAvatar");
    if (avatar) {
      const hasAvatar = on && !!assetURL(user.avatarUrl);
      avatar.src = hasAvatar ? assetURL(user.avatarUrl) : appIconUrl || avatar.getAttribute("src") || "";
      avatar.alt = name;
      avatar.hidden = on && !hasAvatar;
      const initials = initialsElement(avatar);
      initials.textContent = on && !hasAvatar ? displayInitials(name) : "";
      initials.hidden = !on || hasAvatar;
    }
    try {
      const host = sidebarHost();
      (host?.updateClock ?? host?.updateSidebarClock)?.call(host);
    } catch (error) {
      logger.error("sidebar clock failed:", error);
    }
    const login = $("accountLoginButton");
    if (login) login.textContent = t(on ? "account.profile" : "account.signIn");
    const logout = $("accountLogoutButton");
    if (logout) logout.hidden = !on;
  }

  // --- menu ------------------------------------------------------------------

  const menu = () => $("accountMenu");
  const isMenuOpen = () => !!menu() && !menu().hidden;

  // The button's tooltip names the account; the open menu below it goes without (it would lie over the menu).
  function syncButtonTooltip(button) {
    if (isMenuOpen()) button.removeAttribute("title");
    else button.title = signedIn() ? displayName() : t("account.signInHint");
  }

  function placeMenu(el, button) {
    const canvas = els.panelCanvas ?? $("panelCanvas");
    const frame = els.panelWindow ?? $("panelWindow");
    if (!frame) return;
    const rendered = canvas?.getBoundingClientRect().width ?? 0;
    const layout = canvas?.offsetWidth ?? 0;
    const s = rendered > 0 && layout > 0 ? rendered / layout : 1;
    const b = button.getBoundingClientRect();
    const w = frame.getBoundingClientRect();
    const below = (w.bottom - b.bottom) / s;
    const above = (b.top - w.top) / s;
    el.classList.toggle("account-menu--above", el.offsetHeight + MENU_GAP > below && above > below);
    const brand = el.offsetParent ?? button.parentElement;
    if (!brand) return;
    const brandLeft = (brand.getBoundingClientRect().left - w.left) / s;
    const overflow = brandLeft + MENU_INSET + el.offsetWidth - (w.width / s - WINDOW_MARGIN);
    if (overflow > 0) el.style.left = `${Math.round(Math.max(WINDOW_MARGIN - brandLeft, MENU_INSET - overflow))}px`;
  }

  /** open: true, false, or undefined to toggle. */
  function toggleAccountMenu(open) {
    const el = menu();
    const button = $("sidebarAccountButton");
    if (!el) return;
    const next = open === undefined ? el.hidden : open === true;
    if (next === el.hidden) trace("account-menu", { open: next });
    if (next) {
      el.hidden = false;
      if (button) placeMenu(el, button);
      button?.setAttribute("aria-expanded", "true");
    } else {
      el.style.left = "";
      el.classList.remove("account-menu--above");
      el.hidden = true;
      button?.setAttribute("aria-expanded", "false");
    }
    if (button) syncButtonTooltip(button);
  }

  function menuContains(node) {
    return !!node && (!!menu()?.contains(node) || !!$("sidebarAccountButton")?.contains(node));
  }

  // --- sign-in, profile, sign-out, restore --------------------------------------

  async function refreshCloudSync() {
    await uiContext.refreshPluginCloudSyncFromBackend?.();
  }

  const dialog = createAuthDialog({
    doc, win, t, backendRequest, logger,
    onSession: (answer) => setAuthSession(answer),
    afterSignIn: refreshCloudSync,
  });

  const profile = createProfilePanel({
    doc, win, t, uiContext, backendRequest, currentUser, displayName, avatarSource,
    saveUser: saveCurrentUserProfile, avatarInput: $("accountAvatarInput"),
  });

  const signInWithBackend = () => dialog.openAuthDialog("login");

  function handleAccountPrimaryAction() {
    toggleAccountMenu(false);
    if (signedIn()) return profile.openAccountProfilePanel();
    return dialog.openAuthDialog("login");
  }

  async function logoutFromBackend() {
    const refreshToken = session?.refreshToken;
    if (refreshToken) {
      try {
        await backendRequest("/auth/logout", { method: "POST", body: { refreshToken } });
      } catch (error) {
        logger.warn("logout failed", error);
      }
    }
    setAuthSession(null);
  }

  async function confirmAccountLogout() {
    toggleAccountMenu(false);
    const user = currentUser();
    const title = String(user?.nickname ?? "").trim() || String(user?.email ?? "").trim() || t("account.signOut");
    const yes = await uiContext.panelConfirm?.(title, t("account.signOut"));
    if (yes === true) await logoutFromBackend();
    return yes === true;
  }

  function warnSyncFailure(error) {
    logger.warn("plugin cloud sync refresh failed", error);
  }

  /** The restore's outcome in the trace: "restored", "kept" (with the failure's text) or "ended". */
  function traceRestore(outcome, error) {
    trace("account", { signedIn: !!session, restore: outcome, ...(error ? { error: String(error.message ?? error) } : {}) });
  }

  async function restoreSessionFromBackend() {
    if (!session?.accessToken) {
      renderAccountSurface();
      return;
    }
    const started = session;
    try {
      const answer = await backendRequest("/me");
      if (answer?.user && session) setAuthSession({ ...session, user: answer.user });
      else renderAccountSurface();
      traceRestore("restored");
      await refreshCloudSync().catch(warnSyncFailure);
      return;
    } catch (error) {
      // The client's own refresh was refused and ended the session, or the
      // session changed meanwhile (sign-out, the other page).
      if (!session || session !== started && session.accessToken !== started.accessToken) {
        traceRestore(session ? "restored" : "ended", error);
        return;
      }
      if (!session.refreshToken) {
        if (isRefusedRefresh(error)) setAuthSession(null);
        traceRestore(session ? "kept" : "ended", error);
        return;
      }
    }
    try {
      if (await client.refreshSession()) {
        traceRestore("restored");
        await refreshCloudSync().catch(warnSyncFailure);
      }
    } catch (error) {
      // A refused refresh already ended the session; anything else keeps it.
      logger.warn("refresh session failed", error);
      traceRestore(session ? "kept" : "ended", error);
    }
  }

  // --- wiring ------------------------------------------------------------------

  function bindControls() {
    const button = $("sidebarAccountButton");
    button?.addEventListener("click", (event) => {
      event.stopPropagation();
      toggleAccountMenu();
    });
    $("accountLoginButton")?.addEventListener("click", () => { handleAccountPrimaryAction(); });
    $("accountLogoutButton")?.addEventListener("click", () => { confirmAccountLogout(); });
    dialog.bindControls();
    profile.bindControls();
  }

  function installOnContext() {
    const getters = { authSession: () => session, currentUser };
    for (const [name, get] of Object.entries(getters)) {
      Object.defineProperty(uiContext, name, { get, enumerable: true, configurable: true });
    }
    Object.assign(uiContext, {
      // The store reads the address as backendBaseUrl.
      backendRequest, backendBaseURL, backendBaseUrl: backendBaseURL, resolveBackendAssetURL: assetURL, setAuthSession,
      openAuthDialog: dialog.openAuthDialog, dismissAuthDialog: dialog.dismissAuthDialog, signInWithBackend,
      toggleAccountMenu,
    });
  }

  installOnContext();
  bindControls();

  return {
    // What the page runtime calls.
    render: renderAccountSurface,
    restoreSession: restoreSessionFromBackend,
    isMenuOpen,
    closeMenu: () => toggleAccountMenu(false),
    menuContains,
    isAuthDialogOpen: dialog.isOpen,
    // The account's own operations.
    bindControls, renderAccountSurface, saveCurrentUserProfile, setAuthSession, toggleAccountMenu,
    handleAccountPrimaryAction, signInWithBackend, confirmAccountLogout, logoutFromBackend,
    restoreSessionFromBackend, backendRequest, backendBaseURL, resolveBackendAssetURL: assetURL,
    defaultAccountNickname: (email) => defaultNickname(email, t("account.defaultNickname")),
    openAuthDialog: dialog.openAuthDialog, closeAuthDialog: dialog.closeAuthDialog,
    dismissAuthDialog: dialog.dismissAuthDialog, syncAuthDialog: dialog.syncAuthDialog,
    setAuthDialogMode: dialog.setAuthDialogMode, sendAuthCodeFromDialog: dialog.sendAuthCodeFromDialog,
    submitAuthDialog: dialog.submitAuthDialog,
    openAccountProfilePanel: profile.openAccountProfilePanel, syncAccountProfilePanel: profile.syncAccountProfilePanel,
    requestAccountAvatarUpload: profile.requestAccountAvatarUpload, uploadAccountAvatar: profile.uploadAccountAvatar,
  };
}
