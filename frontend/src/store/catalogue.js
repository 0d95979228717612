// The store's catalogue as the page shows it: the web service's items
// mapped to cards, the built-in items, the catalogue filter and the search.
// Texts from the service stay texts; the caller renders them as such.

export const DEFAULT_THEME_ID = "vellomar.theme.default";
export const DEFAULT_ORB_ID = "vellomar.orb.default";
export const DEFAULT_PANEL_ID = "vellomar.panel.default";
export const DEFAULT_THEME_PREVIEW = "assets/vellomar-app-icon.png";

const TABS_BY_TYPE = Object.freeze({
  plugin: { tab: "plugins", kind: "Plugin" },
  "orb.style": { tab: "orb", kind: "Orb style" },
  "panel.tint": { tab: "panel", kind: "Panel tint" },
});
const GALLERY = { tab: "gallery", kind: "Gallery theme" };

// The catalogue request's type of each tab (none on the Downloaded tab).
export const CATALOGUE_TYPE_BY_TAB = Object.freeze({
  gallery: "gallery.theme",
  plugins: "plugin",
  orb: "orb.style",
  panel: "panel.tint",
  downloaded: "",
});

const text = (value) => (typeof value === "string" ? value.trim() : "");
const isPlainObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

// A built-in item's description comes in both languages; the card shows the page's.
function builtIn(id, tab, kind, titleZh, titleEn, [descriptionZh, descriptionEn] = ["", ""], extra = {}) {
  return {
    id, tab, kind, title: titleZh, titleZh, titleEn, description: descriptionZh, descriptionZh, descriptionEn,
    meta: "Vellomar", previewUrl: "", action: "install", tags: [], includedByDefault: true, ...extra,
  };
}

/** The five items that come with the program, fresh on every call. */
export function builtInItems() {
  return [
    builtIn(DEFAULT_THEME_ID, "gallery", "Gallery theme", "Vellomar 默认", "Vellomar Default", ["", ""], {
      previewUrl: DEFAULT_THEME_PREVIEW,
    }),
    builtIn(DEFAULT_ORB_ID, "orb", "Orb style", "Vellomar 默认", "Vellomar Default",
      ["Vellomar 默认悬浮球样式。", "Vellomar default orb style."]),
    builtIn(DEFAULT_PANEL_ID, "panel", "Panel tint", "跟随主题", "Follow theme",
      ["使用当前浅色、深色或时间壁纸的面板配色。", "Use the active light, dark, or time wallpaper panel colors."]),
    builtIn("vellomar.plugin.notes", "plugins", "Plugin", "Quick Notes", "Quick Notes",
      ["在左侧画布上随手记下想法、链接和待办。", "Capture temporary thoughts, links, and todos right on the left canvas."]),
    builtIn("vellomar.plugin.weather", "plugins", "Plugin", "Weather", "Weather",
      ["显示当前天气、温度范围和关键气象指标。", "Show current conditions, the temperature range, and key weather metrics."]),
  ];
}

/** "1.5 MB" from 1 MiB up, else "N KB" rounded and at least 1; "0 KB" for nothing. */
export function formatPackageSize(bytes) {
  const n = Number(bytes);
  if (!Number.isFinite(n) || n <= 0) return "0 KB";
  if (n >= 1024 * 1024) return `${(n / (1024 * 1024)).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(n / 1024))} KB`;
}

/**
 * An image address made absolute against the web service's base address;
 * only http and https addresses are kept ("" otherwise).
 */
export function resolvePreviewUrl(value, baseUrl) {
  const raw = text(value);
  if (raw === "") return "";
  const base = String(baseUrl ?? "").replace(/\/+$/, "");
  let absolute;
  if (/^https?:\/\//i.test(raw)) absolute = raw;
  else if (raw.startsWith("/")) absolute = `${base}${raw}`;
  else absolute = `${base}/${raw}`;
  try {
    const url = new URL(absolute);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : "";
  } catch {
    return "";
  }
}

function titlesOf(item) {
  let zh = text(item.title);
  let en = "";
  if (typeof item.description === "string") {
    try {
      const parsed = JSON.parse(item.description);
      if (isPlainObject(parsed)) {
        en = text(parsed.titleEn);
        if (zh === "") zh = text(parsed.titleZh);
      }
    } catch {
      // a plain description
    }
  }
  return { titleZh: zh || en, titleEn: en || zh };
}

/** An official plugin's translated title, else the page language's title, the other one's, the raw title or the id. */
export function displayTitle(card, { locale = "zh-CN", officialPlugins = {} } = {}) {
  const official = text(officialPlugins[card.id]?.title);
  if (card.tab === "plugins" && official) return official;
  const preferred = locale === "en-US" ? [card.titleEn, card.titleZh] : [card.titleZh, card.titleEn];
  return preferred.find((t) => text(t) !== "") || text(card.backend?.title) || card.id;
}

/** A built-in item's description in the page language; any other card's as it came. */
export function displayDescription(card, { locale = "zh-CN" } = {}) {
  const zh = text(card.descriptionZh);
  const en = text(card.descriptionEn);
  if (!zh && !en) return card.description ?? "";
  return (locale === "en-US" ? en || zh : zh || en);
}

/**
 * One web-service item as a card, or null for an item without an id.
 * `officialPlugins` maps the page's own plugin ids to { title, includedByDefault }.
 */
export function mapStoreItem(item, { locale = "zh-CN", baseUrl = "", officialPlugins = {} } = {}) {
  if (!isPlainObject(item)) return null;
  const id = text(item.id);
  if (id === "") return null;
  const { tab, kind } = TABS_BY_TYPE[text(item.type)] ?? GALLERY;
  const { titleZh, titleEn } = titlesOf(item);
  const official = officialPlugins[id];
  const description = tab === "gallery" ? "" : text(item.summary) || text(item.description);
  const size = Number(item.latest?.sizeBytes);
  const meta = (text(item.author) || "Vellomar") + (size > 0 ? ` · ${formatPackageSize(size)}` : "");
  const count = Number(item.downloadCount);
  const card = {
    id, tab, kind, title: "", titleZh, titleEn, description, meta,
    previewUrl: resolvePreviewUrl(item.previewUrl || item.iconUrl, baseUrl),
    action: "install",
    tags: Array.isArray(item.tags) ? item.tags.map(text).filter((t) => t !== "") : [],
    includedByDefault: item.includedByDefault === true || official?.includedByDefault === true,
    backend: item,
  };
  if (typeof item.downloadCount === "number" && Number.isFinite(count) && count >= 0) card.downloadCount = Math.floor(count);
  card.title = displayTitle(card, { locale, officialPlugins });
  return card;
}

/** Gallery themes always; other kinds when included or downloadable. */
export function keepInCatalogue(card) {
  if (card.tab === "gallery") return true;
  return card.includedByDefault || text(card.backend?.latest?.assetUrl) !== "";
}

/**
 * The display title of the page, and the default theme and tint keep their
 * own tab, kind, titles (when the service gives none), description, preview
 * and meta.
 */
export function finaliseItem(card, options = {}) {
  const shown = (c) => ({ ...c, title: displayTitle(c, options), description: displayDescription(c, options) });
  if (card.id !== DEFAULT_THEME_ID && card.id !== DEFAULT_PANEL_ID) return shown(card);
  const own = builtInItems().find((b) => b.id === card.id);
  const author = text(card.backend?.author);
  const ownDescription = card.id !== DEFAULT_THEME_ID && !text(card.description);
  const fixed = {
    ...card,
    tab: own.tab,
    kind: own.kind,
    titleZh: card.titleZh || own.titleZh,
    titleEn: card.titleEn || own.titleEn,
    description: card.id === DEFAULT_THEME_ID ? "" : card.description || own.description,
    ...(ownDescription ? { descriptionZh: own.descriptionZh, descriptionEn: own.descriptionEn } : {}),
    previewUrl: card.previewUrl || own.previewUrl,
    meta: card.id === DEFAULT_THEME_ID && author && !author.includes("内置") ? author : "Vellomar",
    includedByDefault: true,
  };
  return shown(fixed);
}

/** The catalogue answer's items as the tab's cards, followed by the tab's missing built-ins. */
export function catalogueForTab(items, tab, options) {
  const mapped = (Array.isArray(items) ? items : []).map((item) => mapStoreItem(item, options)).filter(Boolean)
    .filter(keepInCatalogue);
  const known = new Set(mapped.map((card) => card.id));
  const builtIns = builtInItems().filter((b) => (tab === "downloaded" || b.tab === tab) && !known.has(b.id));
  return [...mapped, ...builtIns].map((card) => finaliseItem(card, options));
}

/** Whether a card matches the search text (title forms, kinds, description and tags). */
export function matchesSearch(card, query, translatedKind = "") {
  const needle = text(query).toLowerCase();
  if (needle === "") return true;
  const haystack = [card.title, card.titleZh, card.titleEn, translatedKind, card.kind, card.description, ...(card.tags ?? [])]
    .join(" ").toLowerCase();
  return haystack.includes(needle);
}
