// Desktop items without a document: tabs, categories, type badges, display
// names, the first-letter key, the comparators of the sort modes and the
// sort groups with their labels.

export const TABS = Object.freeze(["folder", "document", "archive", "image", "other", "collection"]);
/** The categories that have results in the search overlay, in order. */
export const RESULT_CATEGORIES = Object.freeze(["application", "folder", "document", "archive", "image", "other"]);

const DOCUMENT_EXTENSIONS = new Set([".txt", ".md", ".rtf", ".pdf", ".doc", ".docx", ".wps", ".odt", ".xls",
  ".xlsx", ".csv", ".ppt", ".pptx"]);
const ARCHIVE_EXTENSIONS = new Set([".zip", ".rar", ".7z", ".tar", ".gz", ".bz2", ".xz", ".cab", ".iso"]);
const IMAGE_EXTENSIONS = new Set([".png", ".jpg", ".jpeg", ".bmp", ".gif", ".webp", ".svg", ".ico", ".tif", ".tiff"]);
const APPLICATION_EXTENSIONS = new Set([".lnk", ".appref-ms", ".exe", ".url"]);
const DESKTOP_SOURCES = new Set(["user", "public", "custom"]);

/** Groups of the "type" sort mode, in rank order. */
export const DOCUMENT_TYPE_GROUPS = Object.freeze([
  { key: "word", extensions: [".doc", ".docx", ".wps", ".odt", ".rtf"] },
  { key: "excel", extensions: [".xls", ".xlsx", ".csv"] },
  { key: "ppt", extensions: [".ppt", ".pptx"] },
  { key: "pdf", extensions: [".pdf"] },
  { key: "text", extensions: [".txt", ".md"] },
  { key: "other", extensions: [] },
]);
const TYPE_GROUP_BY_EXTENSION = new Map(DOCUMENT_TYPE_GROUPS.flatMap((g, rank) =>
  g.extensions.map((ext) => [ext, { key: g.key, rank }])));
const OTHER_TYPE_GROUP = Object.freeze({ key: "other", rank: DOCUMENT_TYPE_GROUPS.length - 1 });

export const PINYIN_INITIAL_SAMPLES = Object.freeze([
  ["A", "阿"], ["B", "八"], ["C", "嚓"], ["D", "搭"], ["E", "妸"], ["F", "发"], ["G", "旮"], ["H", "哈"],
  ["J", "击"], ["K", "咔"], ["L", "垃"], ["M", "妈"], ["N", "拿"], ["O", "噢"], ["P", "啪"], ["Q", "七"],
  ["R", "然"], ["S", "仨"], ["T", "他"], ["W", "哇"], ["X", "夕"], ["Y", "丫"], ["Z", "匝"],
]);
export const SYMBOL_KEY = Object.freeze({ label: "#", rank: 26 });

function lower(value) {
  return typeof value === "string" ? value.toLowerCase() : "";
}

/** The last segment of a path split at slashes and backslashes. */
export function lastPathSegment(path) {
  const parts = String(path ?? "").split(/[\\/]/).filter((p) => p !== "");
  return parts.length ? parts[parts.length - 1] : "";
}

/** The name of the folder holding the item: the second-to-last part of its path. */
export function containingFolderName(path) {
  const parts = String(path ?? "").split(/[\\/]/).filter((p) => p !== "");
  return parts.length >= 2 ? parts[parts.length - 2] : "";
}

/**
 * The folder a row's meta line names: the containing folder of an item of
 * a custom path (the user's own folder). Every other source's label already
 * says where its items are (a desktop, or the pinned applications, whose
 * entries sit in system folders): their raw folder names ("Desktop",
 * "applications") would only repeat it, in the file system's language.
 */
export function rowFolderName(item) {
  return item?.source === "custom" ? containingFolderName(item?.path) : "";
}

export function displayName(item) {
  const name = typeof item?.name === "string" && item.name.trim() !== "" ? item.name : lastPathSegment(item?.path);
  return name.trim();
}

/** Unix seconds when finite, else 0; 0 or less is an unknown time. */
export function modifiedTime(item) {
  const n = Number(item?.modifiedUnix);
  return Number.isFinite(n) ? n : 0;
}

/** The lower-cased extension with its dot: the item's own, else the text after the name's last dot. */
export function itemExtension(item) {
  const own = lower(item?.extension).trim();
  if (own !== "") return own.startsWith(".") ? own : "." + own;
  const name = lastPathSegment(item?.path) || String(item?.name ?? "");
  const dot = name.lastIndexOf(".");
  return dot >= 0 ? name.slice(dot).toLowerCase() : "";
}

export function itemCategory(item) {
  const category = lower(item?.category);
  if (category === "application") return "application";
  if (TABS.includes(category)) return category;
  if (item?.isDirectory === true) return "folder";
  const ext = itemExtension(item);
  const source = String(item?.source ?? "");
  if (source === "taskbar_pinned" || source === "start_pinned") return "application";
  if (DESKTOP_SOURCES.has(source) && APPLICATION_EXTENSIONS.has(ext)) return "application";
  if (DOCUMENT_EXTENSIONS.has(ext)) return "document";
  if (ARCHIVE_EXTENSIONS.has(ext)) return "archive";
  if (IMAGE_EXTENSIONS.has(ext)) return "image";
  return "other";
}

const BADGES = { application: "APP", folder: "DIR", document: "DOC", archive: "ZIP", image: "IMG" };

export function typeBadge(item) {
  const badge = BADGES[itemCategory(item)];
  if (badge) return badge;
  const name = displayName(item);
  return name === "" ? "?" : Array.from(name).slice(0, 2).join("").toUpperCase();
}

export function documentTypeGroup(item) {
  return TYPE_GROUP_BY_EXTENSION.get(itemExtension(item)) ?? OTHER_TYPE_GROUP;
}

// --- collators --------------------------------------------------------------

const COLLATOR_OPTIONS = Object.freeze({ numeric: true, sensitivity: "base" });

/** The pinyin collator; "zh-CN" where the pinyin locale is refused. */
export function createPinyinCollator(intl = Intl) {
  try {
    const collator = new intl.Collator("zh-Hans-CN-u-co-pinyin", COLLATOR_OPTIONS);
    if (collator.resolvedOptions().collation === "pinyin") return collator;
  } catch {
    // refused: the plain Chinese order below
  }
  return new intl.Collator("zh-CN", COLLATOR_OPTIONS);
}

/** The path collator of the page language (zh-CN when none). */
export function createPathCollator(lang, intl = Intl) {
  try {
    return new intl.Collator(lang || "zh-CN", COLLATOR_OPTIONS);
  } catch {
    return new intl.Collator("zh-CN", COLLATOR_OPTIONS);
  }
}

/** The first-letter key {label, rank} of a display name. */
export function nameSortKey(name, collator) {
  const first = Array.from(String(name ?? ""))[0];
  if (first === undefined) return SYMBOL_KEY;
  const folded = first.normalize("NFKD").replace(/[\u0300-\u036f]/g, "").toUpperCase();
  const ch = Array.from(folded)[0] ?? "";
  if (ch >= "A" && ch <= "Z" && ch.length === 1) return { label: ch, rank: ch.charCodeAt(0) - 65 };
  const cp = first.codePointAt(0);
  if (cp >= 0x3400 && cp <= 0x9fff) {
    let letter = "A";
    for (let r = PINYIN_INITIAL_SAMPLES.length - 1; r >= 0; r -= 1) {
      if (collator.compare(first, PINYIN_INITIAL_SAMPLES[r][1]) >= 0) {
        letter = PINYIN_INITIAL_SAMPLES[r][0];
        break;
      }
    }
    return { label: letter, rank: letter.charCodeAt(0) - 65 };
  }
  return SYMBOL_KEY;
}

// --- sort modes -------------------------------------------------------------

export const SORT_MODES = Object.freeze(["time", "name", "type", "custom"]);
const DEFAULT_DIRECTION = Object.freeze({ time: "desc", name: "asc", type: "asc", custom: "asc" });

export function sortModesFor(tab) {
  return SORT_MODES.filter((mode) => mode !== "type" || tab === "document");
}

export function defaultSortState() {
  return { mode: "time", direction: "desc" };
}

/** A stored state made valid for a tab: an offered mode and a direction of asc or desc. */
export function normalizeSortState(value, tab) {
  const mode = typeof value?.mode === "string" ? value.mode : "";
  if (!sortModesFor(tab).includes(mode)) return defaultSortState();
  const direction = value?.direction === "asc" || value?.direction === "desc" ? value.direction : DEFAULT_DIRECTION[mode];
  return { mode, direction };
}

export function withSortMode(state, mode) {
  if (state.mode === mode) return state;
  return { mode, direction: DEFAULT_DIRECTION[mode] };
}

export function withFlippedDirection(state) {
  return { mode: state.mode, direction: state.direction === "asc" ? "desc" : "asc" };
}

/** The sort form used while searching: custom counts as time, newest first. */
export function searchSortState(state) {
  return state.mode === "custom" ? { mode: "time", direction: "desc" } : state;
}

/**
 * The comparator of a sort state over records {name, path, time, key,
 * typeRank} (see describeItem). collators: {pinyin, path}.
 */
export function makeComparator(state, { pinyin, path }) {
  const byPath = (a, b) => path.compare(a.path, b.path);
  const newerFirst = (a, b) => known(b.time) - known(a.time);
  const nameOrder = (direction) => {
    const sign = direction === "desc" ? -1 : 1;
    return (a, b) => {
      const sa = a.key.rank === SYMBOL_KEY.rank;
      const sb = b.key.rank === SYMBOL_KEY.rank;
      if (sa !== sb) return sa ? 1 : -1;
      if (a.key.rank !== b.key.rank) return sign * (a.key.rank - b.key.rank);
      return sign * pinyin.compare(a.name, b.name) || newerFirst(a, b) || byPath(a, b);
    };
  };
  const nameAsc = nameOrder("asc");
  if (state.mode === "name") return nameOrder(state.direction);
  if (state.mode === "type") {
    return (a, b) => a.typeRank - b.typeRank || newerFirst(a, b) || nameAsc(a, b);
  }
  const sign = state.mode === "time" && state.direction === "asc" ? 1 : -1;
  return (a, b) => sign * (known(a.time) - known(b.time)) || nameAsc(a, b);
}

function known(time) {
  return time > 0 ? time : 0;
}

// --- groups -----------------------------------------------------------------

const pad2 = (n) => String(n).padStart(2, "0");

/**
 * The calendar of the grouping: local date parts of a Unix time in seconds
 * and today's parts. timeZone (optional) and now (ms) are for tests.
 */
export function createCalendar({ timeZone = "", now = () => Date.now() } = {}) {
  let fmt = null;
  if (timeZone) {
    fmt = new Intl.DateTimeFormat("en-US", { timeZone, year: "numeric", month: "numeric", day: "numeric" });
  }
  function partsOfMs(ms) {
    if (fmt) {
      const p = Object.fromEntries(fmt.formatToParts(ms).map((x) => [x.type, x.value]));
      return { y: Number(p.year), m: Number(p.month), d: Number(p.day) };
    }
    const date = new Date(ms);
    return { y: date.getFullYear(), m: date.getMonth() + 1, d: date.getDate() };
  }
  return {
    parts: (seconds) => partsOfMs(seconds * 1000),
    today: () => partsOfMs(now()),
  };
}

/** Whole days between two local dates (midnight to midnight, so DST days count as one). */
export function dayDifference(from, to) {
  return Math.round((Date.UTC(to.y, to.m - 1, to.d) - Date.UTC(from.y, from.m - 1, from.d)) / 86_400_000);
}

/** The time group {key, kind, parts} of one record: unknown, day or month. */
export function timeGroupOf(time, category, calendar, today) {
  if (!(time > 0)) return { key: "time:unknown", kind: "unknown" };
  const parts = calendar.parts(time);
  const age = dayDifference(parts, today);
  if (category === "image" || age === 0 || age === 1) {
    return { key: `time:${parts.y}-${pad2(parts.m)}-${pad2(parts.d)}`, kind: "day", parts, age };
  }
  return { key: `time:${parts.y}-${pad2(parts.m)}`, kind: "month", parts };
}

/** The label of a time group in the page language. */
export function timeGroupLabel(group, today, locale, t) {
  if (group.kind === "unknown") return t("sort.group.unknownTime");
  if (group.kind === "day" && group.age === 0) return t("sort.group.today");
  if (group.kind === "day" && group.age === 1) return t("sort.group.yesterday");
  const { y, m, d } = group.parts;
  const otherYear = y !== today.y;
  if (locale === "zh-CN") {
    const prefix = otherYear ? `${y}年` : "";
    return group.kind === "day" ? `${prefix}${m}月${d}日` : `${prefix}${m}月`;
  }
  return englishDateFormat(group.kind, otherYear).format(Date.UTC(y, m - 1, d || 1, 12));
}

const englishDateFormats = new Map();

function englishDateFormat(kind, withYear) {
  const key = `${kind}|${withYear}`;
  let format = englishDateFormats.get(key);
  if (!format) {
    const options = kind === "day" ? { month: "short", day: "numeric" } : { month: "long" };
    if (withYear) options.year = "numeric";
    format = new Intl.DateTimeFormat("en-US", { ...options, timeZone: "UTC" });
    englishDateFormats.set(key, format);
  }
  return format;
}

export function groupCountLabel(count, locale, t) {
  if (locale === "zh-CN") return t("sort.group.count", { count });
  return count === 1 ? "1 item" : `${count} items`;
}

/** The id of a group section: runs of characters other than [A-Za-z0-9_-] become "-". */
export function groupSectionId(scope, key) {
  return `sort-group-${scope}-${String(key).replace(/[^A-Za-z0-9_-]+/g, "-")}`;
}

/** Cuts a text to at most max code points. */
export function cutCodePoints(text, max) {
  const points = Array.from(String(text ?? ""));
  return points.length > max ? points.slice(0, max).join("") : String(text ?? "");
}

/** "base", "base 2", "base 3"... : the first not in used. */
export function firstUnusedName(base, used) {
  const taken = new Set(used);
  if (!taken.has(base)) return base;
  for (let n = 2; ; n += 1) if (!taken.has(`${base} ${n}`)) return `${base} ${n}`;
}

/** "g-" or "c-", the time in base 36, "-", six random base-36 characters. */
export function newId(prefix, now = Date.now(), random = Math.random) {
  let tail = "";
  for (let i = 0; i < 6; i += 1) tail += Math.floor(random() * 36).toString(36);
  return `${prefix}-${now.toString(36)}-${tail}`;
}
