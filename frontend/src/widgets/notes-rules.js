// Sticky-note records as the cloud sync sees them: normalisation and the
// merge of a pulled notes list with the local one. Pure functions.

export const NOTES_LIST_CAP = 500;

const number = (value) => {
  const n = Number(value);
  return value != null && value !== "" && Number.isFinite(n) ? n : 0;
};

/** id as text, text trimmed, times as numbers; entries without id or text dropped; at most cap. */
export function normalizeNotes(list, cap = NOTES_LIST_CAP) {
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const raw of list) {
    if (out.length >= cap) break;
    if (!raw || typeof raw !== "object") continue;
    const id = raw.id == null ? "" : String(raw.id).trim();
    const text = typeof raw.text === "string" ? raw.text.trim() : "";
    if (id === "" || text === "") continue;
    out.push({ id, text, createdAt: number(raw.createdAt), updatedAt: number(raw.updatedAt) });
  }
  return out;
}

export function joinNoteTexts(notes) {
  return notes.map((note) => note.text).join("\n");
}

/** The newest updatedAt of a list (0 for none). */
export function newestNoteTime(notes) {
  return notes.reduce((max, note) => Math.max(max, number(note.updatedAt)), 0);
}

/**
 * What to do with pulled notes, given the local list:
 * - "none": nothing;
 * - "push": the local notes win and go up;
 * - "save": the remote text (joined) replaces the local one, not pushed;
 * - "clear": the remote side deleted its notes after the newest local
 *   change; the local notes are deleted, not pushed.
 * remoteUpdatedAt is the time of the remote side's last change when the
 * data carries it; without it an empty remote list never clears.
 */
export function mergeNotes(local, remote, remoteUpdatedAt) {
  if (remote.length === 0) {
    if (local.length === 0) return { action: "none" };
    const stamped = Number.isFinite(remoteUpdatedAt) && remoteUpdatedAt > 0;
    if (stamped && remoteUpdatedAt > newestNoteTime(local)) return { action: "clear", text: "" };
    return { action: "push" };
  }
  if (local.length === 0) return { action: "save", text: joinNoteTexts(remote) };
  if (newestNoteTime(local) >= newestNoteTime(remote)) return { action: "push" };
  return { action: "save", text: joinNoteTexts(remote) };
}
