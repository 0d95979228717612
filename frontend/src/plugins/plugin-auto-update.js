// The automatic update of downloaded widgets: the store catalogue's latest
// versions against the versions recorded at install, one run at a time.
import { compareVersions } from "./package-rules.js";

export const INSTALLED_VERSIONS_KEY = "vellomar.pluginInstalledVersions.v1";

function trimmed(value) {
  return typeof value === "string" ? value.trim() : "";
}

/**
 * Options: storage, logger, uiContext (backendRequest at call time),
 * listPlugins () → installed widget packages, install (id, url),
 * reload () → the package reload.
 */
export function createPluginAutoUpdate({ storage, logger = console, uiContext = {}, listPlugins, install, reload }) {
  let running = null;

  /** The recorded versions; throws when the stored list cannot be read. */
  function readVersions() {
    const raw = storage?.getItem(INSTALLED_VERSIONS_KEY);
    if (raw === null || raw === undefined || raw === "") return {};
    const parsed = JSON.parse(raw);
    if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) {
      throw new Error("installed plugin versions are not an object");
    }
    return parsed;
  }

  function writeVersions(change) {
    let versions = {};
    try {
      versions = readVersions();
    } catch {
      // an unreadable list is replaced
    }
    change(versions);
    storage.setItem(INSTALLED_VERSIONS_KEY, JSON.stringify(versions));
  }

  function saveInstalledPluginVersion(id, version) {
    const key = trimmed(id);
    const value = trimmed(version);
    if (!key || !value) return;
    try {
      writeVersions((v) => {
        v[key] = value;
      });
    } catch (error) {
      logger.warn("plugin auto-update: failed to save installed version", error);
    }
  }

  function forgetInstalledVersion(id) {
    try {
      writeVersions((v) => {
        delete v[trimmed(id)];
      });
    } catch (error) {
      logger.warn("plugin auto-update: failed to clear installed version", error);
    }
  }

  function request(path, options) {
    const call = uiContext.backendRequest;
    if (typeof call !== "function") return Promise.reject(new Error("web-service client is unavailable"));
    return call(path, options);
  }

  async function catalogueVersions() {
    const answer = await request("/store/items?type=plugin", { method: "GET", auth: false });
    const map = new Map();
    for (const item of Array.isArray(answer?.items) ? answer.items : []) {
      const id = trimmed(item?.id);
      const version = trimmed(item?.latest?.version);
      if (id && version) map.set(id, { version, hasAsset: !!item.latest.assetUrl });
    }
    return map;
  }

  async function updateOne(id, version) {
    try {
      const answer = await request(`/store/items/${encodeURIComponent(id)}/download-token`,
        { method: "POST", body: {} });
      const url = trimmed(answer?.downloadUrl);
      if (!url) {
        logger.warn("plugin auto-update: no download url for", id);
        return false;
      }
      await install(id, url);
      saveInstalledPluginVersion(id, version);
      logger.info("plugin auto-update: updated", id, "to", version);
      return true;
    } catch (error) {
      logger.warn("plugin auto-update: failed to update", id, error);
      return false;
    }
  }

  async function run() {
    const installed = (await listPlugins()).filter((p) => trimmed(p?.id));
    if (!installed.length) return { checked: 0, updated: 0 };
    const checked = installed.length;
    let versions;
    let catalogue;
    try {
      versions = readVersions();
      catalogue = await catalogueVersions();
    } catch (error) {
      logger.warn("plugin auto-update: failed to fetch version map", error);
      return { checked, updated: 0, error: true };
    }
    let updated = 0;
    for (const pkg of installed) {
      const id = trimmed(pkg.id);
      const latest = catalogue.get(id);
      if (pkg.ready !== true || !latest?.hasAsset) continue;
      const recorded = trimmed(versions[id]);
      if (recorded && compareVersions(recorded, latest.version) >= 0) continue;
      if (await updateOne(id, latest.version)) updated += 1;
    }
    if (updated > 0) {
      await Promise.resolve(reload()).catch((error) => logger.warn("plugin auto-update: refresh failed", error));
    }
    return { checked, updated };
  }

  function checkAndApplyPluginUpdates() {
    running ??= run().finally(() => {
      running = null;
    });
    return running;
  }

  return { checkAndApplyPluginUpdates, saveInstalledPluginVersion, forgetInstalledVersion };
}
