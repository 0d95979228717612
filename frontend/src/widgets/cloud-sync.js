// Cloud sync of the notes and agenda widgets through the maker's web
// service: the switches, push, pull, applying pulled data and the switch in
// a widget's settings dialog.
import { mergeNotes, newestNoteTime, normalizeNotes } from "./notes-rules.js";
import { mergeAgendaItems, normalizeAgendaItems } from "./agenda-rules.js";
import { readStoredJSON, writeStoredJSON } from "./storage.js";
import { escapeHTML } from "./escape.js";

export const NOTES_PLUGIN_ID = "vellomar.plugin.notes";
export const AGENDA_PLUGIN_ID = "vellomar.plugin.agenda";
export const CLOUD_SYNC_SETTINGS_KEY = "vellomar.pluginCloudSync.v1";
// The sync ids switched off here (a widget's removal) that the service has
// not confirmed yet: its "enabled" is not taken back for them.
export const CLOUD_SYNC_PENDING_OFF_KEY = "vellomar.pluginCloudSyncPendingOff.v1";
const SYNC_IDS = Object.freeze([NOTES_PLUGIN_ID, AGENDA_PLUGIN_ID]);

export function cloudSyncId(pluginId) {
  return SYNC_IDS.includes(pluginId) ? pluginId : "";
}

/** The switches record: exactly the two sync ids, missing or non-true ones off. */
export function normalizeCloudSyncSettings(value) {
  const source = value && typeof value === "object" && !Array.isArray(value) ? value : {};
  return Object.fromEntries(SYNC_IDS.map((id) => [id, source[id] === true]));
}

const dataPath = (id) => `/me/plugin-sync/data/${encodeURIComponent(id)}`;

/**
 * Options: t, logger, uiContext (authSession and currentUser getters,
 * backendRequest, the notes operations of the sidebar host:
 * ensureSidebarNotesLoaded, loadSidebarNotes, saveSidebarNoteText),
 * client ({ backendRequest }, preferred over uiContext's), storage,
 * agenda ({ items(), save(items) }: the local agenda), host ({ renderCard(id) }).
 */
export function createCloudSync({ t, logger, uiContext, client, storage, agenda, host }) {
  let settings = normalizeCloudSyncSettings(
    readStoredJSON(storage, CLOUD_SYNC_SETTINGS_KEY, { logger, warning: "failed to load plugin cloud sync settings" }));
  let applying = false;
  let notesChangedAt = 0; // Unix ms of the last local notes change this page made

  function request(path, options) {
    const send = client?.backendRequest ?? uiContext.backendRequest;
    if (typeof send !== "function") return Promise.reject(new Error("the web service client is not available"));
    return Promise.resolve().then(() => send(path, options));
  }

  function savePluginCloudSyncSettings(next = settings) {
    settings = normalizeCloudSyncSettings(next);
    writeStoredJSON(storage, CLOUD_SYNC_SETTINGS_KEY, settings, { logger, warning: "failed to save plugin cloud sync settings" });
  }

  // Read at each use: another page of the program may have changed it.
  function pendingSwitchOffs() {
    const list = readStoredJSON(storage, CLOUD_SYNC_PENDING_OFF_KEY,
      { logger, warning: "failed to load plugin cloud sync switch-offs", fallback: [] });
    return new Set((Array.isArray(list) ? list : []).map(cloudSyncId).filter(Boolean));
  }

  function holdSwitchOff(id, held) {
    const pending = pendingSwitchOffs();
    if (pending.has(id) === held) return;
    if (held) pending.add(id);
    else pending.delete(id);
    writeStoredJSON(storage, CLOUD_SYNC_PENDING_OFF_KEY, [...pending],
      { logger, warning: "failed to save plugin cloud sync switch-offs" });
  }

  /** Tells the service a switch-off; it holds until the service answers it is off. */
  async function confirmSwitchOff(id) {
    try {
      const response = await request(`/me/plugin-sync/settings/${encodeURIComponent(id)}`,
        { method: "PATCH", body: { enabled: false } });
      if (response?.setting?.enabled !== true) holdSwitchOff(id, false);
    } catch (error) {
      logger.warn("failed to switch plugin cloud sync off", error);
    }
  }

  function pluginCloudSyncAccess(pluginId) {
    if (!cloudSyncId(pluginId)) return { allowed: false, reason: "" };
    if (uiContext.currentUser) return { allowed: true, reason: "" };
    return { allowed: false, reason: t("plugins.cloudSyncSignIn") };
  }

  function isPluginCloudSyncEnabled(pluginId) {
    const id = cloudSyncId(pluginId);
    return id !== "" && settings[id] === true && pluginCloudSyncAccess(id).allowed;
  }

  // --- notes, through the sidebar host's operations ------------------------

  const localNotes = () => normalizeNotes(uiContext.sidebarNotes);

  async function ensureNotesLoaded() {
    await uiContext.ensureSidebarNotesLoaded?.();
  }

  async function reloadNotes() {
    await uiContext.loadSidebarNotes?.();
    return localNotes();
  }

  function saveNotesText(text) {
    if (typeof uiContext.saveSidebarNoteText !== "function") {
      logger.warn("plugin cloud sync: the notes cannot be saved here");
      return Promise.resolve();
    }
    return uiContext.saveSidebarNoteText(text, { skipCloudPush: true, allowEmptyPush: text === "" });
  }

  /** The data that goes up for a plugin. */
  function pluginCloudSyncSnapshot(pluginId) {
    if (pluginId === NOTES_PLUGIN_ID) {
      const notes = localNotes();
      // 0 when no local change is known: an empty list then clears nothing elsewhere.
      return { notes, updatedAt: notesChangedAt || newestNoteTime(notes) };
    }
    if (pluginId === AGENDA_PLUGIN_ID) return { items: normalizeAgendaItems(agenda.items()) };
    return null;
  }

  async function pushPluginCloudSyncData(pluginId, { allowEmpty = false } = {}) {
    if (!isPluginCloudSyncEnabled(pluginId) || applying) return false;
    try {
      if (pluginId === NOTES_PLUGIN_ID) {
        await ensureNotesLoaded();
        if (localNotes().length === 0 && !allowEmpty && (await reloadNotes()).length === 0) return false;
      }
      await request(dataPath(pluginId), { method: "PUT", body: { data: pluginCloudSyncSnapshot(pluginId) } });
      return true;
    } catch (error) {
      logger.warn("plugin cloud sync push failed", error);
      return false;
    }
  }

  /** The sidebar host reports a local notes save here; it goes up unless pulled data is being applied. */
  function notesChanged(notes, { allowEmpty = false } = {}) {
    if (applying) return Promise.resolve(false);
    notesChangedAt = Date.now();
    const empty = normalizeNotes(notes ?? uiContext.sidebarNotes).length === 0;
    return pushPluginCloudSyncData(NOTES_PLUGIN_ID, { allowEmpty: allowEmpty || empty });
  }

  function agendaChanged() {
    return applying ? Promise.resolve(false) : pushPluginCloudSyncData(AGENDA_PLUGIN_ID);
  }

  // --- applying pulled data ----------------------------------------------

  async function applyNotes(data) {
    await ensureNotesLoaded();
    const remote = normalizeNotes(data.notes);
    const remoteUpdatedAt = Number(data.updatedAt);
    const verdict = mergeNotes(localNotes(), remote, remoteUpdatedAt);
    if (verdict.action === "save" || verdict.action === "clear") {
      await saveNotesText(verdict.text);
      notesChangedAt = verdict.action === "clear" ? remoteUpdatedAt : 0;
    }
    return verdict.action === "push";
  }

  async function applyAgenda(data) {
    const { items, pushBack } = mergeAgendaItems(normalizeAgendaItems(agenda.items()), normalizeAgendaItems(data.items));
    await agenda.save(items);
    return pushBack;
  }

  /** Applies pulled data; the saves it causes push nothing. Local data that won goes up afterwards. */
  async function applyPluginCloudSyncData(pluginId, data) {
    if (!data || typeof data !== "object") return;
    let pushBack = false;
    applying = true;
    try {
      if (pluginId === NOTES_PLUGIN_ID && Array.isArray(data.notes)) pushBack = await applyNotes(data);
      else if (pluginId === AGENDA_PLUGIN_ID && Array.isArray(data.items)) pushBack = await applyAgenda(data);
      else return;
    } finally {
      applying = false;
    }
    host.renderCard(pluginId);
    if (pushBack) await pushPluginCloudSyncData(pluginId);
  }

  async function pullPluginCloudSyncData(pluginId) {
    if (!isPluginCloudSyncEnabled(pluginId)) return;
    const response = await request(dataPath(pluginId), { method: "GET" });
    const data = response?.snapshot?.data;
    if (data != null) await applyPluginCloudSyncData(pluginId, data);
  }

  /** After a sign-in or a restored session: the switches from the service, then a pull of each enabled one. */
  async function refreshPluginCloudSyncFromBackend() {
    if (!uiContext.authSession?.accessToken) return;
    await ensureNotesLoaded();
    const response = await request("/me/plugin-sync/settings", { method: "GET" });
    const next = normalizeCloudSyncSettings(null);
    for (const entry of Array.isArray(response?.settings) ? response.settings : []) {
      const id = cloudSyncId(entry?.pluginId);
      if (id) next[id] = entry.enabled === true;
    }
    // A switch-off the service missed stays off here and is sent again.
    for (const id of pendingSwitchOffs()) {
      next[id] = false;
      await confirmSwitchOff(id);
    }
    savePluginCloudSyncSettings(next);
    for (const id of SYNC_IDS) {
      if (!isPluginCloudSyncEnabled(id)) continue;
      try {
        await pullPluginCloudSyncData(id);
      } catch (error) {
        logger.warn("plugin cloud sync pull failed", error);
      }
    }
  }

  /** Switches a widget's sync; rejects with the reason when not allowed or with the service's error. */
  async function setPluginCloudSyncEnabled(pluginId, on) {
    const id = cloudSyncId(pluginId);
    if (!id) return false;
    const access = pluginCloudSyncAccess(id);
    if (on && !access.allowed) throw new Error(access.reason);
    if (!on && !access.allowed) {
      // Nothing to tell the service without a session; the switch only goes off here.
      savePluginCloudSyncSettings({ ...settings, [id]: false });
      return false;
    }
    const response = await request(`/me/plugin-sync/settings/${encodeURIComponent(id)}`,
      { method: "PATCH", body: { enabled: on === true } });
    const enabled = response?.setting?.enabled === true;
    // The service answered the user's own choice: nothing is held back any more.
    holdSwitchOff(id, false);
    savePluginCloudSyncSettings({ ...settings, [id]: enabled });
    if (enabled) await pushPluginCloudSyncData(id);
    return enabled;
  }

  /**
   * A widget leaves the grid: its switch goes off and is stored at once; the
   * service hears of it in the background, so a failing or hung request
   * neither keeps the sync on nor holds up the removal. Until the service
   * confirms it, a refresh keeps the switch off and tells the service again.
   */
  function stopPluginCloudSyncForRemoval(pluginId) {
    const id = cloudSyncId(pluginId);
    if (!id || settings[id] !== true) return;
    savePluginCloudSyncSettings({ ...settings, [id]: false });
    holdSwitchOff(id, true);
    if (!pluginCloudSyncAccess(id).allowed) return;
    confirmSwitchOff(id);
  }

  /** Ending the session: every switch off, stored. */
  function clearPluginCloudSyncSettings() {
    savePluginCloudSyncSettings(normalizeCloudSyncSettings(null));
  }

  // --- the switch in a widget's settings dialog --------------------------

  function renderPluginCloudSyncSection(pluginId) {
    const id = cloudSyncId(pluginId);
    if (!id) return "";
    const access = pluginCloudSyncAccess(id);
    const on = isPluginCloudSyncEnabled(id);
    const description = access.allowed
      ? t(id === NOTES_PLUGIN_ID ? "plugins.cloudSyncNotesDescription" : "plugins.cloudSyncAgendaDescription")
      : access.reason;
    return `<section class="plugin-settings-section plugin-cloud-sync">
  <label class="plugin-cloud-sync__row">
    <span class="plugin-cloud-sync__label">${escapeHTML(t("plugins.cloudSync"))}</span>
    <span class="plugin-cloud-sync__state" data-plugin-cloud-sync-state>${escapeHTML(t(on ? "plugins.cloudSyncOn" : "plugins.cloudSyncOff"))}</span>
    <input type="checkbox" class="plugin-cloud-sync__toggle" data-plugin-cloud-sync-toggle="${escapeHTML(id)}"${on ? " checked" : ""}${access.allowed ? "" : " disabled"}>
  </label>
  <p class="plugin-cloud-sync__description" data-plugin-cloud-sync-description>${escapeHTML(description)}</p>
</section>`;
  }

  /** Wires the switches inside root; resolves each change's promise for tests and callers through the event. */
  function bindPluginCloudSyncSection(root) {
    root?.addEventListener("change", (event) => {
      const toggle = event.target?.closest?.("[data-plugin-cloud-sync-toggle]");
      if (toggle && root.contains(toggle)) runToggle(toggle);
    });
  }

  async function runToggle(toggle) {
    const id = toggle.getAttribute("data-plugin-cloud-sync-toggle");
    const wanted = toggle.checked;
    const section = toggle.closest(".plugin-cloud-sync");
    const stateText = section?.querySelector("[data-plugin-cloud-sync-state]");
    toggle.disabled = true;
    try {
      toggle.checked = await setPluginCloudSyncEnabled(id, wanted);
    } catch (error) {
      toggle.checked = !wanted;
      uiContext.panelAlert?.(t("plugins.cloudSyncFailed"), error?.message ?? String(error));
    } finally {
      if (stateText) stateText.textContent = t(toggle.checked ? "plugins.cloudSyncOn" : "plugins.cloudSyncOff");
      toggle.disabled = !pluginCloudSyncAccess(id).allowed;
    }
  }

  return {
    pluginCloudSyncAccess, isPluginCloudSyncEnabled, pluginCloudSyncSnapshot, pushPluginCloudSyncData,
    applyPluginCloudSyncData, pullPluginCloudSyncData, refreshPluginCloudSyncFromBackend, setPluginCloudSyncEnabled,
    savePluginCloudSyncSettings, clearPluginCloudSyncSettings, stopPluginCloudSyncForRemoval, notesChanged, agendaChanged,
    renderPluginCloudSyncSection, bindPluginCloudSyncSection,
    settings: () => ({ ...settings }),
    isApplying: () => applying,
  };
}
