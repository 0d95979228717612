// The updates block of the settings views: check the release feed, download
// the installer through the native side with progress, and start it.
import {
  RELEASE_CHECK_PATH, FALLBACK_VERSION, releaseFromManifest, releaseNotes, formatMegabytes, installerFileName,
} from "./release.js";

const STATUS_KEYS = Object.freeze({
  checking: "settings.updateChecking",
  downloading: "settings.updateDownloading",
  downloaded: "settings.updateDownloaded",
  installing: "settings.updateInstalling",
  latest: "settings.updateStatusLatest",
  available: "settings.updateStatusAvailable",
  failed: "settings.updateStatusFailed",
});

const clampPercent = (value) => {
  const n = Number(value);
  return Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : 0;
};
const positive = (value) => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0);
const messageOf = (error, t) => String(error?.message ?? "") || t("settings.updateUnknownError");

/**
 * Options: doc, t, i18n, logger, withNotes, adapter:
 *   client() -> the web-service client or null; baseUrl();
 *   currentVersion() -> Promise<string|"">; call(name, ...args);
 *   ready(name) -> Promise<bool> (the bound method is there, perhaps after a wait);
 *   alert(title, body); trace(fields) (optional: each status change).
 */
export function createUpdateFlow({ doc, t, i18n, logger = console, withNotes = true, adapter }) {
  const $ = (id) => doc.getElementById(id);
  const u = {
    status: "idle", statusVersion: "", checking: false, downloading: false, release: null, result: null,
    progress: { received: 0, total: 0, percent: 0 },
  };

  function setStatus(status, version = "") {
    u.status = status;
    u.statusVersion = String(version ?? "");
    render();
    adapter.trace?.({ status, version: u.statusVersion, line: $("updateStatusLine")?.textContent ?? "" });
  }

  function buttonLabel() {
    if (u.status === "installing") return "settings.updateInstallingButton";
    if (u.checking) return "settings.updateCheckingButton";
    if (u.downloading) return "settings.updateDownloadingButton";
    if (u.result) return "settings.updateInstall";
    if (u.release?.updateAvailable) return "settings.updateDownload";
    return "settings.checkUpdates";
  }

  function render() {
    const button = $("checkUpdatesButton");
    if (button) {
      const key = buttonLabel();
      button.dataset.i18n = key;
      button.textContent = t(key);
      button.disabled = u.checking || u.downloading || u.status === "installing";
    }
    const line = $("updateStatusLine");
    if (line) {
      line.textContent = t(STATUS_KEYS[u.status] ?? "settings.updateDescription", { version: u.statusVersion || "--" });
      line.dataset.state = u.status;
    }
    const showProgress = u.status === "downloading" || u.status === "downloaded";
    const percent = clampPercent(u.progress.percent);
    const bar = $("updateProgress");
    if (bar) bar.hidden = !showProgress;
    const fill = $("updateProgressBar");
    if (fill) fill.style.width = `${percent}%`;
    const textEl = $("updateProgressText");
    if (textEl) {
      textEl.hidden = !showProgress;
      const received = formatMegabytes(u.progress.received);
      const total = formatMegabytes(u.progress.total);
      const shown = Math.round(percent);
      textEl.textContent = received && total
        ? t("settings.updateProgressDetail", { percent: shown, received, total })
        : t("settings.updateProgressPercent", { percent: shown });
    }
    const hint = $("updateDownloadHint");
    if (hint) hint.hidden = u.status !== "downloading";
    if (withNotes) renderNotes();
  }

  function renderNotes() {
    const block = $("updateNotes");
    const list = $("updateNotesList");
    if (!block || !list) return;
    const notes = u.release?.updateAvailable ? releaseNotes(u.release.notes, i18n.getActiveLocale()) : [];
    list.replaceChildren(...notes.map((note) => {
      const item = doc.createElement("li");
      item.textContent = note;
      return item;
    }));
    block.hidden = notes.length === 0;
  }

  async function currentVersion() {
    try {
      return String((await adapter.currentVersion()) ?? "").trim() || FALLBACK_VERSION;
    } catch (error) {
      logger.warn("GetAppVersion failed:", error);
      return FALLBACK_VERSION;
    }
  }

  async function check() {
    if (u.checking) return null;
    const client = adapter.client();
    if (!client) {
      setStatus("failed");
      adapter.alert(t("settings.updateCheckFailedTitle"), t("settings.updateUnavailableBody"));
      return null;
    }
    u.checking = true;
    u.release = null;
    u.result = null;
    u.progress = { received: 0, total: 0, percent: 0 };
    setStatus("checking");
    try {
      const current = await currentVersion();
      const manifest = await client.request(RELEASE_CHECK_PATH, { auth: false });
      u.release = releaseFromManifest(manifest ?? {}, current, adapter.baseUrl());
      u.checking = false;
      if (u.release.updateAvailable) setStatus("available", u.release.latestVersion);
      else setStatus("latest", u.release.latestVersion || current);
      return u.release;
    } catch (error) {
      logger.error("update check failed:", error);
      u.checking = false;
      setStatus("failed");
      adapter.alert(t("settings.updateCheckFailedTitle"), t("settings.updateCheckFailedBody", { message: messageOf(error, t) }));
      return null;
    }
  }

  async function download() {
    if (u.downloading) return false;
    const release = u.release;
    if (!release?.downloadUrl) {
      setStatus("failed");
      adapter.alert(t("settings.updateDownloadFailedTitle"), t("settings.updateUnavailableBody"));
      return false;
    }
    u.downloading = true;
    render();
    if (!(await adapter.ready("DownloadAppUpdate"))) {
      u.downloading = false;
      render();
      adapter.alert(t("settings.updateDownloadFailedTitle"), t("settings.updateUnavailableBody"));
      return false;
    }
    const version = release.latestVersion;
    u.result = null;
    u.progress = { received: 0, total: positive(release.sizeBytes), percent: 0 };
    setStatus("downloading", version);
    try {
      const result = await adapter.call("DownloadAppUpdate", {
        downloadUrl: release.downloadUrl, version, sha256: release.sha256 || "", fileName: installerFileName(version),
      });
      u.result = result && typeof result === "object" ? result : { path: "" };
      const size = positive(u.result.sizeBytes);
      const total = positive(u.progress.total);
      u.progress = { received: size || total, total: total || size, percent: 100 };
      u.downloading = false;
      setStatus("downloaded", version);
      return true;
    } catch (error) {
      logger.error("update download failed:", error);
      u.downloading = false;
      setStatus("failed");
      adapter.alert(t("settings.updateDownloadFailedTitle"), t("settings.updateCheckFailedBody", { message: messageOf(error, t) }));
      return false;
    }
  }

  async function install() {
    const version = u.statusVersion || u.release?.latestVersion || "";
    if (!(await adapter.ready("InstallAppUpdate"))) {
      adapter.alert(t("settings.updateInstallFailedTitle"), t("settings.updateUnavailableBody"));
      return false;
    }
    setStatus("installing", version);
    try {
      await adapter.call("InstallAppUpdate", u.result?.path ?? "");
      return true;
    } catch (error) {
      logger.error("update install failed:", error);
      setStatus("downloaded", version);
      adapter.alert(t("settings.updateInstallFailedTitle"), t("settings.updateCheckFailedBody", { message: messageOf(error, t) }));
      return false;
    }
  }

  function onButton() {
    if (u.checking || u.downloading || u.status === "installing") return Promise.resolve(null);
    if (u.result) return install();
    if (u.release?.updateAvailable) return download();
    return check();
  }

  function handleUpdateDownloadProgress(payload) {
    const total = positive(Number(payload?.total));
    u.progress = {
      received: Math.max(0, Number(payload?.received) || 0),
      total: total || u.progress.total,
      percent: clampPercent(payload?.percent),
    };
    if (u.downloading) setStatus("downloading", u.release?.latestVersion || String(payload?.version ?? ""));
    else render();
  }

  /** Starts an update a launch intent asks for; the intent's release when it names one. */
  async function startFromIntent(intent, { fetchNotes = true } = {}) {
    if (u.checking || u.downloading || u.status === "installing" || u.result) return;
    if (intent.version && intent.downloadUrl) {
      const current = await currentVersion();
      u.release = {
        currentVersion: current, latestVersion: intent.version, updateAvailable: true,
        downloadUrl: intent.downloadUrl, sha256: intent.sha256, sizeBytes: positive(intent.sizeBytes),
        releasedAt: "", notes: null,
      };
      setStatus("available", intent.version);
      if (fetchNotes) await fetchNotesFor(intent.version);
      await download();
      return;
    }
    if (u.release?.updateAvailable) {
      await download();
      return;
    }
    const release = await check();
    if (release?.updateAvailable) await download();
  }

  async function fetchNotesFor(version) {
    const client = adapter.client();
    if (!client) return;
    try {
      const manifest = await client.request(RELEASE_CHECK_PATH, { auth: false });
      const named = String(manifest?.latestVersion ?? manifest?.version ?? "").trim();
      if (!manifest?.notes || u.release?.latestVersion !== version || (named && named !== version)) return;
      u.release.releasedAt = String(manifest.releasedAt ?? "");
      u.release.notes = manifest.notes;
      render();
    } catch (error) {
      logger.warn("failed to fetch release notes", error);
    }
  }

  $("checkUpdatesButton")?.addEventListener("click", () => {
    onButton().catch((error) => logger.error("update action failed:", error));
  });

  return {
    render, check, download, install, onButton, handleUpdateDownloadProgress, startFromIntent,
    state: () => ({ ...u, progress: { ...u.progress } }),
  };
}
