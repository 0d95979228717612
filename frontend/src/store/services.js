// What the store reaches through the page's shared context, read at call
// time: the web-service client and the signed-in user (account), the
// installed-package functions (plugin host), the theme choices and the
// sidebar's layout refresh. A missing piece reads as signed out or
// "Backend unavailable".
import { resolveServiceBaseUrl } from "../shared/service-address.js";

export function createStoreServices({ uiContext, bridge, t, storage }) {
  const unavailable = () => new Error(t("account.backendUnavailable"));
  const packages = () => uiContext.storePackages ?? null;

  function packageCall(name) {
    const fn = packages()?.[name];
    if (typeof fn !== "function") throw unavailable();
    return fn;
  }

  return {
    unavailable,
    /** The web-service request; rejects with "Backend unavailable" without a client. */
    async request(path, options) {
      if (typeof uiContext.backendRequest !== "function") throw unavailable();
      return uiContext.backendRequest(path, options);
    },
    baseUrl() {
      if (typeof uiContext.backendBaseUrl === "function") return uiContext.backendBaseUrl();
      return resolveServiceBaseUrl({ storage: storage() });
    },
    signedIn: () => !!uiContext.currentUser,
    /** Opens the sign-in dialog; true once signed in. */
    async signIn() {
      if (typeof uiContext.signInWithBackend === "function") return (await uiContext.signInWithBackend()) === true;
      if (typeof uiContext.openAuthDialog === "function") return (await uiContext.openAuthDialog("login")) === true;
      return false;
    },
    /** The sign-in dialog closes when the store opens (the menu entry closes its menu itself). */
    dismissAccountSurfaces() {
      uiContext.dismissAuthDialog?.();
    },
    isPackageReady(kind, id) {
      const ready = packages()?.isStorePackageReady ?? uiContext.isStorePackageReady;
      try {
        return typeof ready === "function" && ready(kind, id) === true;
      } catch {
        return false;
      }
    },
    installPackage: (id, kind, url) => packageCall("installStorePackage")(id, kind, url),
    deletePackage: (id, kind) => packageCall("deleteStorePackage")(id, kind),
    savePluginVersion(id, version) {
      packages()?.saveInstalledPluginVersion?.(id, version);
    },
    refreshSidebarLayout(options) {
      const refresh = uiContext.refreshSidebarPluginLayout ?? uiContext.sidebarHost?.refreshSidebarPluginLayout;
      if (typeof refresh === "function") return refresh(options);
      return undefined;
    },
    /** A bound gallery operation; "Backend unavailable" when it is not bound. */
    async gallery(name, ...args) {
      if (!bridge.has(name)) throw unavailable();
      return bridge.call(name, ...args);
    },
    activeOrbStyle: () => uiContext.activeOrbStyle?.() ?? "",
    activePanelTint: () => uiContext.activePanelTint?.() ?? "",
    applyOrbStyle: (id) => uiContext.applyOrbStyle?.(id),
    applyPanelTint: (id) => uiContext.applyPanelTint?.(id),
    layoutMode: () => uiContext.effectiveLayoutMode?.() ?? "classic",
  };
}
