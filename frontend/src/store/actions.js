// The store card's actions: download, switch, apply, enable and delete.
// Gallery themes install through the native gallery; plugins, orb styles
// and panel tints through the installed-package functions.
import { DEFAULT_THEME_ID } from "./catalogue.js";

const NEWS_PLUGIN_ID = "vellomar.plugin.news";
const PROGRESS_CLEAR_MS = 350;
const PACKAGE_KINDS = Object.freeze({ orb: "orb", panel: "panel", plugins: "plugin" });
const REPORT_KINDS = Object.freeze({ gallery: "gallery", plugins: "plugin", orb: "orb", panel: "panel" });

const text = (value) => (typeof value === "string" ? value.trim() : "");

/**
 * ctx: { win, t, logger, services, updateState, panelAlert, panelConfirm,
 * cardState(card), library(), saveLibrary(list, options), officialPluginIds,
 * setProgress(id, percent, label), clearProgress(id), render(),
 * refreshCatalogue() }.
 */
export function createStoreActions(ctx) {
  const { t, services } = ctx;
  const titleOf = (card) => card.title || card.id;

  function clearLater(id) {
    ctx.win.setTimeout(() => ctx.clearProgress(id), PROGRESS_CLEAR_MS);
  }

  async function fail(card, error) {
    ctx.clearProgress(card.id);
    ctx.render();
    await ctx.panelAlert(titleOf(card), error?.message || String(error));
  }

  /** Shows the sign-in notice and dialog; true once a user is signed in. */
  async function ensureSignedIn() {
    if (services.signedIn()) return true;
    await ctx.panelAlert(t("store.loginRequiredTitle"), t("store.loginRequiredBody"));
    let signedIn = false;
    try {
      signedIn = await services.signIn();
    } catch (error) {
      ctx.logger.warn("store sign-in failed", error);
    }
    ctx.render();
    return signedIn || services.signedIn();
  }

  async function downloadLink(card) {
    const answer = await services.request(`/store/items/${encodeURIComponent(card.id)}/download-token`,
      { method: "POST", body: {} });
    const url = text(answer?.downloadUrl);
    if (url === "") throw services.unavailable();
    return { url, versionId: text(answer?.versionId) };
  }

  /** Reports a finished download; reloads the catalogue so the count updates. */
  function reportComplete(card, versionId) {
    if (!versionId) return;
    services.request(`/store/downloads/${encodeURIComponent(card.id)}/complete`, { method: "POST", body: { versionId } })
      .then(() => ctx.refreshCatalogue())
      .catch((error) => ctx.logger.warn(`failed to report ${REPORT_KINDS[card.tab] ?? "gallery"} download complete`, error));
  }

  /** Preparing 3 %, the link, 8 % while `install(address)` runs, then 100 %. */
  async function download(card, install) {
    ctx.setProgress(card.id, 3, t("store.downloadPreparing"));
    const link = await downloadLink(card);
    ctx.setProgress(card.id, 8, t("store.downloading"));
    const result = await install(link.url);
    ctx.setProgress(card.id, 100, t("store.downloadInstalling"));
    return { link, result };
  }

  function joinLibrary(card, options = {}) {
    const library = ctx.library();
    ctx.saveLibrary(library.includes(card.id) ? library : [...library, card.id], options);
  }

  function applyState(state) {
    if (state && typeof state === "object") ctx.updateState(state);
  }

  // --- gallery themes ----------------------------------------------------------

  async function galleryAction(card, state) {
    if (state.active && state.ready) return;
    // Switching to a theme whose files are here needs neither an account nor the network.
    if (card.id === DEFAULT_THEME_ID || (state.inLibrary && state.ready)) {
      try {
        applyState(await services.gallery("InstallGalleryTheme", card.id, ""));
        joinLibrary(card);
      } catch (error) {
        await fail(card, error);
      }
      return;
    }
    if (!(await ensureSignedIn())) return;
    try {
      const { link, result } = await download(card, (url) => services.gallery("InstallGalleryTheme", card.id, url));
      reportComplete(card, link.versionId);
      applyState(result);
      joinLibrary(card);
    } catch (error) {
      await fail(card, error);
    } finally {
      clearLater(card.id);
    }
  }

  // --- plugins -------------------------------------------------------------------

  async function pluginAction(card, state) {
    const official = ctx.officialPluginIds.includes(card.id);
    if (state.inLibrary && (state.ready || official)) return;
    if (card.id === NEWS_PLUGIN_ID && services.layoutMode() === "classic") {
      await ctx.panelAlert(t("store.newsRequiresWorkspaceTitle"), t("store.newsRequiresWorkspaceBody"));
      return;
    }
    if (official) {
      joinLibrary(card, { installPluginId: card.id });
      ctx.render();
      await ctx.panelAlert(t("plugins.installSuccessTitle"), t("plugins.installSuccessBody", { title: titleOf(card) }));
      return;
    }
    if (!(await ensureSignedIn())) return;
    try {
      const { link } = await download(card, (url) => services.installPackage(card.id, "plugin", url));
      const version = text(card.backend?.latest?.version);
      if (version) services.savePluginVersion(card.id, version);
      joinLibrary(card);
      services.refreshSidebarLayout({ force: true });
      reportComplete(card, link.versionId);
      ctx.render();
    } catch (error) {
      await fail(card, error);
    } finally {
      clearLater(card.id);
    }
  }

  // --- orb styles and panel tints ---------------------------------------------

  async function packageAction(card, state) {
    if (state.active && state.ready) return;
    const kind = PACKAGE_KINDS[card.tab];
    try {
      if (!card.includedByDefault && !(state.inLibrary && state.ready)) {
        if (!(await ensureSignedIn())) return;
        const { link } = await download(card, (url) => services.installPackage(card.id, kind, url));
        joinLibrary(card);
        reportComplete(card, link.versionId);
      }
      await (kind === "orb" ? services.applyOrbStyle(card.id) : services.applyPanelTint(card.id));
      ctx.render();
    } catch (error) {
      await fail(card, error);
    } finally {
      clearLater(card.id);
    }
  }

  /** The card's main action. */
  function handleStoreItemAction(card) {
    const state = ctx.cardState(card);
    if (card.tab === "gallery") return galleryAction(card, state);
    if (card.tab === "plugins") return pluginAction(card, state);
    return packageAction(card, state);
  }

  // --- delete --------------------------------------------------------------------

  async function handleDeleteStoreItem(card) {
    const confirmed = await ctx.panelConfirm(t("store.deleteThemeTitle"), t("store.deleteThemeBody", { title: titleOf(card) }),
      { danger: true });
    if (confirmed !== true) return;
    try {
      if (card.tab === "gallery") {
        applyState(await services.gallery("DeleteGalleryTheme", card.id));
        ctx.saveLibrary(ctx.library().filter((id) => id !== card.id));
        return;
      }
      const kind = PACKAGE_KINDS[card.tab];
      const wasActive = (kind === "orb" && services.activeOrbStyle() === card.id) ||
        (kind === "panel" && services.activePanelTint() === card.id);
      await services.deletePackage(card.id, kind);
      ctx.saveLibrary(ctx.library().filter((id) => id !== card.id));
      if (wasActive) await (kind === "orb" ? services.applyOrbStyle("") : services.applyPanelTint(""));
      if (kind === "plugin") services.refreshSidebarLayout({ force: true });
      ctx.render();
    } catch (error) {
      ctx.render();
      await ctx.panelAlert(titleOf(card), error?.message || String(error));
    }
  }

  return { handleStoreItemAction, handleDeleteStoreItem };
}
