// The plugin host: turns the installed store packages (widgets, orb styles,
// panel tints) into live parts of the page, installs and deletes them
// through the native side, and keeps downloaded widgets up to date.
import { orbStyleEntry, panelTintEntry, styleSheetPaths } from "./package-rules.js";
import { createPackageSheets, packageStyleSheet } from "./package-sheets.js";
import { createMarkupSanitizer } from "./sanitize.js";
import { createSandboxWidgets } from "./sandbox-widgets.js";
import { createPluginAutoUpdate } from "./plugin-auto-update.js";
import { EVENTS } from "../shared/themed-select.js";

export const PACKAGE_KINDS = Object.freeze(["plugin", "orb", "panel"]);
const START_DELAY_MS = 1200;
const FAILED_TO_LOAD = { plugin: "failed to load downloaded plugin", orb: "failed to load downloaded orb style",
  panel: "failed to load downloaded panel tint" };
const STATE_LISTS = { plugin: "pluginInstalls", orb: "orbStyleInstalls", panel: "panelTintInstalls" };

/**
 * Options: win, doc, bridge, t, logger, uiContext, getLatestState,
 * storage (localStorage), trace, getSidebarHost, getStore and getTheme
 * (the built modules and theme layers, looked up at call time), sanitize
 * (tests), showsWidgets (false: a page without the sidebar, which loads no
 * widget code).
 */
export function createStorePackageLoader({
  win = globalThis, doc = globalThis.document, bridge, t = (k) => k, logger = console, uiContext = {},
  getLatestState = () => null, storage = win.localStorage, trace = () => {},
  getSidebarHost = () => null, getStore = () => null, getTheme = () => null, sanitize = null,
  showsWidgets = () => true,
}) {
  const lists = { plugin: [], orb: [], panel: [] };
  const sheets = createPackageSheets(doc);
  let listed = false;
  const widgets = createSandboxWidgets({
    bridge, doc, logger, trace, t, sanitize: sanitize ?? createMarkupSanitizer(win),
  });
  bridge.on?.(EVENTS.pluginFailed, (payload) => {
    if (payload && typeof payload === "object" && payload.id) widgets.markFailed(payload.id, payload.error);
  });

  function has(name) {
    return bridge.has(name);
  }

  async function listKind(kind) {
    if (!has("ListStorePackages")) return [];
    const list = await bridge.call("ListStorePackages", kind);
    return Array.isArray(list) ? list.filter((p) => p && typeof p === "object") : [];
  }

  function readFile(kind, id, path) {
    if (!has("ReadStorePackageFile")) return Promise.reject(new Error("Store package API is unavailable."));
    return bridge.call("ReadStorePackageFile", kind, id, path);
  }

  // ---- style sheets ------------------------------------------------------

  // Every sheet is read and checked before any goes in: a package with one
  // bad sheet adds none.
  async function injectStyles(kind, id, manifest, kept) {
    const parsed = [];
    for (const path of styleSheetPaths(kind, manifest)) {
      const text = await readFile(kind, id, path);
      parsed.push([`${kind}:${id}:${path}`, packageStyleSheet(win, { kind, id, path, text })]);
    }
    sheets.put(parsed);
    for (const [mark] of parsed) kept.add(mark);
  }

  // ---- one package -------------------------------------------------------

  async function loadPackage(kind, install, kept) {
    const id = String(install.id ?? "").trim();
    const manifest = install.manifest ?? {};
    if (kind === "plugin") {
      const definition = widgets.loadDefinition({ ...install, id });
      await injectStyles(kind, id, manifest, kept);
      return definition;
    }
    if (kind === "orb") {
      const entry = orbStyleEntry({ ...install, id });
      await injectStyles(kind, id, manifest, kept);
      return entry;
    }
    const entry = panelTintEntry({ ...install, id });
    await injectStyles(kind, id, manifest, kept);
    return entry;
  }

  // ---- the reload --------------------------------------------------------

  async function loadAll() {
    const loaded = { plugin: [], orb: [], panel: [] };
    const failed = [];
    const kept = new Set();
    for (const kind of PACKAGE_KINDS) {
      try {
        lists[kind] = await listKind(kind);
      } catch (error) {
        logger.warn("failed to list store packages", kind, error);
      }
      if (kind === "plugin" && !showsWidgets()) continue;
      for (const install of lists[kind]) {
        const id = String(install.id ?? "").trim();
        if (!id || install.ready !== true) continue;
        try {
          loaded[kind].push(await loadPackage(kind, install, kept));
        } catch (error) {
          failed.push(id);
          logger.warn(FAILED_TO_LOAD[kind], id, error);
        }
      }
    }
    listed = true;
    sheets.keepOnly(kept);
    return { loaded, failed };
  }

  function register(loaded) {
    for (const definition of loaded.plugin) {
      try {
        uiContext.registerSidebarPluginDefinition?.(definition);
      } catch (error) {
        logger.warn("failed to register downloaded plugin", definition.id, error);
      }
    }
    if (loaded.orb.length) uiContext.registerOrbStyles?.(loaded.orb);
    if (loaded.panel.length) uiContext.registerPanelTints?.(loaded.panel);
  }

  function reapply(renderStore) {
    const step = (label, fn) => {
      try {
        fn();
      } catch (error) {
        logger.warn(label, error);
      }
    };
    // The active choices again, now that their packages may be registered
    // (shown only: neither saved nor sent to the other pages).
    const theme = getTheme();
    step("orb style failed:", () => theme?.setOrbStyleAttribute?.());
    step("panel tint failed:", () => theme?.applyActivePanelTint?.({ renderStore: false }));
    const host = getSidebarHost();
    const refresh = host?.refresh ?? host?.refreshSidebarPluginLayout ?? uiContext.refreshSidebarPluginLayout;
    if (typeof refresh === "function") {
      Promise.resolve(refresh.call(host, { force: true })).catch((e) => logger.warn("renderSidebar failed:", e));
    } else if (typeof host?.render === "function") {
      step("renderSidebar failed:", () => host.render(getLatestState(), { force: true }));
    }
    if (renderStore !== false) step("store render failed:", () => getStore()?.render?.());
  }

  /** Loads every kind, registers the results and refreshes the page. */
  async function refreshInstalledStorePackages({ renderStore = true } = {}) {
    if (!has("ReadStorePackageFile")) throw new Error("Store package API is unavailable.");
    const { loaded, failed } = await loadAll();
    register(loaded);
    trace("plugins", { loaded: loaded.plugin.map((d) => d.id), failed });
    reapply(renderStore);
    return { lists: { ...lists }, loaded };
  }

  // ---- queries, install and delete ---------------------------------------

  function installedList(kind) {
    if (listed) return lists[kind] ?? [];
    const fromState = getLatestState()?.[STATE_LISTS[kind]];
    return Array.isArray(fromState) ? fromState : [];
  }

  function isStorePackageReady(kind, id) {
    const wanted = String(id ?? "").trim();
    return installedList(kind).some((p) => String(p?.id ?? "").trim() === wanted && p.ready === true);
  }

  function reloadQuietly() {
    return refreshInstalledStorePackages({ renderStore: false })
      .catch((error) => logger.warn("load installed store packages failed", error));
  }

  async function installStorePackage(id, kind, url) {
    if (!has("InstallStorePackage")) throw new Error(t("account.backendUnavailable"));
    const result = await bridge.call("InstallStorePackage", id, kind, url);
    await reloadQuietly();
    return result;
  }

  const autoUpdate = createPluginAutoUpdate({
    storage, logger, uiContext,
    listPlugins: () => listKind("plugin"),
    install: (id, url) => bridge.has("InstallStorePackage")
      ? bridge.call("InstallStorePackage", id, "plugin", url)
      : Promise.reject(new Error(t("account.backendUnavailable"))),
    reload: () => refreshInstalledStorePackages({ renderStore: false }),
  });

  async function deleteStorePackage(id, kind) {
    if (!has("DeleteStorePackage")) throw new Error(t("account.backendUnavailable"));
    const result = await bridge.call("DeleteStorePackage", kind, id);
    if (kind === "plugin") autoUpdate.forgetInstalledVersion(id);
    await reloadQuietly();
    return result;
  }

  function start() {
    win.setTimeout(() => {
      refreshInstalledStorePackages({ renderStore: false })
        .catch((error) => logger.warn("load installed store packages failed", error));
    }, START_DELAY_MS);
  }

  const api = {
    start, refreshInstalledStorePackages, isStorePackageReady, installStorePackage, deleteStorePackage,
    checkAndApplyPluginUpdates: autoUpdate.checkAndApplyPluginUpdates,
    saveInstalledPluginVersion: autoUpdate.saveInstalledPluginVersion,
    installedStorePackages: (kind) => [...installedList(kind)],
    /** [[kind:id:path, text]] of the package sheets in the page. */
    packageStyleSheets: () => sheets.list(),
  };
  // The store overlay and the sidebar reach these through the shared context.
  uiContext.storePackages = api;
  for (const name of ["refreshInstalledStorePackages", "isStorePackageReady", "installStorePackage",
    "deleteStorePackage", "checkAndApplyPluginUpdates", "saveInstalledPluginVersion"]) {
    if (!(name in uiContext)) uiContext[name] = api[name];
  }
  return api;
}
