// The built-in sticky-notes widget and the page side of the notes store:
// one editor over all note texts, saved 650 ms after the last keystroke, at
// once on leaving the editor, when the page is hidden and before the widget
// is removed; saves run one after another, never overtaking each other.
import { escapeHTML } from "./format.js";

export const NOTES_ID = "vellomar.plugin.notes";
export const NOTE_SAVE_DELAY_MS = 650;
const NOTE_METHODS = ["GetSidebarNotes", "AddSidebarNote", "UpdateSidebarNote", "DeleteSidebarNote"];

/** Notes as the page keeps them: id as text, text trimmed, times as numbers; empty entries dropped. */
export function normalizeNotes(list) {
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const note of list) {
    const id = note?.id == null ? "" : String(note.id).trim();
    const text = typeof note?.text === "string" ? note.text.trim() : "";
    if (!id || !text) continue;
    out.push({ id, text, createdAt: Number(note.createdAt) || 0, updatedAt: Number(note.updatedAt) || 0 });
  }
  return out;
}

export const joinNotes = (notes) => notes.map((n) => n.text).join("\n");

function render(entry, context) {
  const { t } = context;
  const text = joinNotes(context.sidebarNotes ?? []);
  return `<header class="plugin-card__header"><div class="plugin-card__titles">
      <span class="plugin-card__eyebrow">${escapeHTML(t("sidebar.notesEyebrow"))}</span>
      <h3 class="plugin-card__title">${escapeHTML(t("sidebar.notesTitle"))}</h3></div>
      <div class="plugin-card__actions"></div></header>
    <div class="notes-plugin__body"><textarea class="notes-plugin__paper" data-note-editor spellcheck="false"
      placeholder="${escapeHTML(t("sidebar.notesPlaceholder"))}">${escapeHTML(text)}</textarea></div>`;
}

export const notesDefinition = Object.freeze({
  id: NOTES_ID, widgetType: "notes", titleKey: "sidebar.notesTitle", eyebrowKey: "sidebar.notesEyebrow",
  supportedSizes: ["2x1", "2x4", "2x2", "4x4"], defaultSize: "2x4", className: "notes-plugin", includedByDefault: true,
  render,
});

/**
 * The notes store of the page. Options: bridge, logger, win (timers),
 * uiContext (holds sidebarNotes; its optional cloudSync.notesChanged gets
 * every saved list), editor() (the note editor element or null),
 * renderNotesCard() (draws the notes card again), hasState().
 */
export function createNotesStore({ bridge, logger = console, win = globalThis, uiContext, editor, renderNotesCard, hasState }) {
  let persisted = []; // the list the native store holds, as its last answer gave it
  let loading = null;
  let timer = null;
  let chain = Promise.resolve();
  uiContext.sidebarNotes = [];

  const bound = () => NOTE_METHODS.every((name) => bridge.has(name));
  const setNotes = (list) => {
    uiContext.sidebarNotes = list;
  };

  async function loadSidebarNotes() {
    let list = [];
    try {
      list = normalizeNotes(await bridge.call("GetSidebarNotes"));
    } catch (error) {
      logger.warn("failed to load sqlite sidebar notes", error);
    }
    persisted = list;
    setNotes(list);
    return list;
  }

  /** One shared load for the page's life. */
  function ensureSidebarNotesLoaded() {
    if (!loading) {
      loading = loadSidebarNotes().then((list) => {
        if (hasState() && list.length > 0) renderNotesCard();
        return list;
      });
    }
    return loading;
  }

  async function saveLocally(text) {
    if (!bound()) {
      const first = uiContext.sidebarNotes[0] ?? persisted[0];
      const now = Date.now();
      persisted = text ? [{ id: first?.id ?? `note-${now}`, text, createdAt: first?.createdAt ?? now, updatedAt: now }] : [];
      return;
    }
    let list = normalizeNotes(persisted);
    if (text) {
      list = normalizeNotes(list.length > 0
        ? await bridge.call("UpdateSidebarNote", list[0].id, text)
        : await bridge.call("AddSidebarNote", text));
      persisted = list;
    }
    for (const note of list.slice(text ? 1 : 0)) {
      persisted = normalizeNotes(await bridge.call("DeleteSidebarNote", note.id));
    }
  }

  /** Saves text as the one note (blank: no notes), then hands the list to cloud sync. */
  async function saveSidebarNoteText(value, { skipCloudPush = false, allowEmptyPush = false } = {}) {
    const text = String(value ?? "").trim();
    try {
      await saveLocally(text);
      setNotes(persisted);
    } catch (error) {
      logger.warn("saveSidebarNoteText local save failed:", error);
    }
    const notes = uiContext.sidebarNotes;
    const push = uiContext.cloudSync?.notesChanged;
    if (skipCloudPush || typeof push !== "function") return notes;
    if (notes.length === 0 && !text && !allowEmptyPush) return notes;
    try {
      await push(notes, { allowEmpty: allowEmptyPush || notes.length === 0 });
    } catch (error) {
      logger.warn("saveSidebarNoteText cloud push failed:", error);
    }
    return notes;
  }

  /** Queues a save behind the one running. */
  function queueSave(text, options) {
    const run = chain.then(() => saveSidebarNoteText(text, options));
    chain = run.catch((error) => logger.error("failed to save sidebar note", error));
    return run;
  }

  function showTyped(value) {
    const text = String(value ?? "").trim();
    const first = uiContext.sidebarNotes[0] ?? persisted[0];
    setNotes(text ? [{ id: first?.id ?? "", text, createdAt: first?.createdAt ?? 0, updatedAt: Date.now() }] : []);
  }

  function cancelTimer() {
    if (timer !== null) win.clearTimeout(timer);
    timer = null;
  }

  function scheduleSidebarNoteSave(value, immediate = false) {
    // Clearing stored notes is a change cloud sync must hear of, as an empty list.
    const options = { allowEmptyPush: String(value ?? "").trim() === "" && persisted.length > 0 };
    showTyped(value);
    cancelTimer();
    if (immediate) return queueSave(value, options);
    timer = win.setTimeout(() => {
      timer = null;
      queueSave(value, options);
    }, NOTE_SAVE_DELAY_MS);
    return chain;
  }

  /** Saves what the editor holds now, after the save in progress. */
  async function flushSidebarNoteSave() {
    cancelTimer();
    await ensureSidebarNotesLoaded();
    const node = editor();
    const text = node ? node.value : joinNotes(uiContext.sidebarNotes);
    const hadNotes = persisted.length > 0 || uiContext.sidebarNotes.length > 0;
    if (text.trim() === "" && !hadNotes) return;
    showTyped(text);
    await chain;
    await queueSave(text, { allowEmptyPush: text.trim() === "" && hadNotes });
  }

  /** Before a grid render: the editor's text wins, except a blank editor that has lost the focus. */
  function takeOverEditorText(doc) {
    const node = editor();
    if (!node) return;
    const text = node.value.trim();
    if (text === joinNotes(uiContext.sidebarNotes)) return;
    if (text === "" && doc.activeElement !== node) return;
    showTyped(text);
  }

  return {
    loadSidebarNotes, ensureSidebarNotesLoaded, saveSidebarNoteText, scheduleSidebarNoteSave,
    flushSidebarNoteSave, takeOverEditorText,
    idle: () => chain,
  };
}
