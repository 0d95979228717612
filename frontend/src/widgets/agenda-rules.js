// Agenda entries: normalisation, local date keys and times, default start,
// and the merge of a pulled list with the local one. Pure functions.

export const AGENDA_TAG_MAX = 24;
export const AGENDA_LIST_CAP = 500;
const PRIORITIES = new Set(["low", "medium", "high", "normal"]);

const pad = (n, width = 2) => String(n).padStart(width, "0");

function randomBase36(length) {
  let out = "";
  while (out.length < length) out += Math.random().toString(36).slice(2);
  return out.slice(0, length);
}

/** "agenda-<ms>-<six base-36 characters>". */
export function fallbackAgendaId(now = Date.now()) {
  return `agenda-${now}-${randomBase36(6)}`;
}

/** A random UUID where the page is a secure context, else the fallback id. */
export function newAgendaId(now = Date.now(), cryptoApi = globalThis.crypto) {
  try {
    if (typeof cryptoApi?.randomUUID === "function") return cryptoApi.randomUUID();
  } catch {
    // not a secure context
  }
  return fallbackAgendaId(now);
}

const text = (value) => (typeof value === "string" ? value.trim() : value == null ? "" : String(value).trim());

/** The first n code points (a surrogate pair is never cut in half). */
export function cutCodePoints(value, n) {
  return Array.from(value).slice(0, n).join("");
}

function timeNumber(value, now) {
  const n = Number(value);
  return value != null && value !== "" && Number.isFinite(n) ? n : now;
}

/** One entry in its stored form. */
export function normalizeAgendaItem(raw, now = Date.now()) {
  const item = raw && typeof raw === "object" ? raw : {};
  const priority = text(item.priority).toLowerCase();
  return {
    id: text(item.id) || fallbackAgendaId(now),
    type: "task",
    title: text(item.title),
    body: text(item.body),
    completed: item.completed === true,
    startAt: text(item.startAt),
    hasTime: typeof item.hasTime === "boolean" ? item.hasTime : text(item.type) === "schedule",
    tag: cutCodePoints(text(item.tag), AGENDA_TAG_MAX),
    priority: PRIORITIES.has(priority) ? priority : "normal",
    createdAt: timeNumber(item.createdAt, now),
    updatedAt: timeNumber(item.updatedAt, now),
  };
}

/** Entries with an id and a start, at most cap of them. */
export function normalizeAgendaItems(list, { now = Date.now(), cap = AGENDA_LIST_CAP } = {}) {
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const raw of list) {
    if (out.length >= cap) break;
    if (!raw || typeof raw !== "object" || text(raw.id) === "") continue;
    const item = normalizeAgendaItem(raw, now);
    if (item.startAt !== "") out.push(item);
  }
  return out;
}

/** "month" stays, anything else is "day". */
export function normalizeAgendaView(value) {
  return value === "month" ? "month" : "day";
}

/** "YYYY-MM-DD" of a date in local time ("" for an invalid one). */
export function agendaDateKey(date) {
  const d = date instanceof Date ? date : new Date(date);
  if (Number.isNaN(d.getTime())) return "";
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** "HH:MM" of a date in local time. */
export function agendaTimeText(date) {
  const d = date instanceof Date ? date : new Date(date);
  if (Number.isNaN(d.getTime())) return "";
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** Local midnight of a date key; null for anything else (also for 2025-02-30). */
export function parseAgendaDateKey(key) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(key ?? "").trim());
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(y, mo - 1, d);
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return null;
  return date;
}

/** The local date-time of a date key and "HH:MM" as a UTC ISO timestamp; "" when either is malformed. */
export function agendaStartAt(dateKey, time) {
  const day = parseAgendaDateKey(dateKey);
  const m = /^(\d{2}):(\d{2})$/.exec(String(time ?? "").trim());
  if (!day || !m || Number(m[1]) > 23 || Number(m[2]) > 59) return "";
  return new Date(day.getFullYear(), day.getMonth(), day.getDate(), Number(m[1]), Number(m[2])).toISOString();
}

/** The default start of a new entry: the key's day at 09:00, else now rounded up to the next half hour. */
export function defaultAgendaStart(dateKey, now = new Date()) {
  const day = parseAgendaDateKey(dateKey);
  if (day) return new Date(day.getFullYear(), day.getMonth(), day.getDate(), 9, 0);
  const d = new Date(now.getTime());
  d.setSeconds(0, 0);
  if (d.getMinutes() < 30) d.setMinutes(30);
  else d.setHours(d.getHours() + 1, 0);
  return d;
}

/** The local date key of an entry's start ("" when unreadable). */
export function agendaItemDateKey(item) {
  const time = Date.parse(item?.startAt ?? "");
  return Number.isFinite(time) ? agendaDateKey(new Date(time)) : "";
}

/**
 * Merges a pulled list into the local one by id, the newer updatedAt
 * winning (a tie keeps the remote entry). Entries only one side has are
 * kept. pushBack is true when the local side had something the remote one
 * lacks (a newer or an unknown entry), so the merged list must go up.
 * The order: the remote order, then the local-only entries in local order.
 */
export function mergeAgendaItems(local, remote) {
  const localById = new Map(local.map((item) => [item.id, item]));
  const remoteIds = new Set(remote.map((item) => item.id));
  let pushBack = false;
  const items = remote.map((theirs) => {
    const ours = localById.get(theirs.id);
    if (ours && ours.updatedAt > theirs.updatedAt) {
      pushBack = true;
      return ours;
    }
    return theirs;
  });
  for (const ours of local) {
    if (remoteIds.has(ours.id)) continue;
    pushBack = true;
    items.push(ours);
  }
  return { items, pushBack };
}
