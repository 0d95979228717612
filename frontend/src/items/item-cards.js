// The card and the row of one desktop item, and dragging an item out of the
// panel into another application.
import { displayName, typeBadge, itemCategory, modifiedTime, rowFolderName } from "./model.js";
import { sourceLabelKey } from "./item-index.js";
import { el, crossIcon, errorMessage } from "./dom.js";
import { FILE_DRAG_TYPE } from "./tabbed-view.js";

export const SUPPRESS_AFTER_DRAG_START_MS = 250;
export const SUPPRESS_AFTER_DRAG_END_MS = 350;
const DRAG_IMAGE_MAX_OFFSET = 24;

/** The address of the file for text/uri-list: the item's pathURI, else one made from an absolute path. */
export function itemUri(item) {
  if (typeof item?.pathURI === "string" && item.pathURI !== "") return item.pathURI;
  const path = String(item?.path ?? "");
  return path.startsWith("/") ? "file://" + path.split("/").map(encodeURIComponent).join("/") : "";
}

const rowDateFormats = new Map();

function rowDateFormat(lang, sameYear) {
  const key = `${lang}|${sameYear}`;
  let format = rowDateFormats.get(key);
  if (!format) {
    const options = sameYear
      ? { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit", hour12: false }
      : { year: "numeric", month: "short", day: "numeric" };
    format = new Intl.DateTimeFormat(lang, options);
    rowDateFormats.set(key, format);
  }
  return format;
}

/** The row's date: short month and day with the time this year, else with the year. */
export function formatRowDate(seconds, lang, now = new Date()) {
  if (!(seconds > 0)) return "";
  const date = new Date(seconds * 1000);
  try {
    return rowDateFormat(lang || "zh-CN", date.getFullYear() === now.getFullYear()).format(date);
  } catch {
    return date.toLocaleDateString();
  }
}

/**
 * Options: doc, win, t, getLocale, bridge, logger, panel (the #panel
 * element), drag (the shared {isDraggingOut, suppressActivateUntil}), ops
 * (openDesktopItem, shouldSuppressClick, showDesktopItemContextMenu).
 */
export function createItemCards({ doc, win, t, getLocale, bridge, logger = console, panel, drag, ops }) {
  const now = () => win.performance?.now?.() ?? Date.now();

  function tooltip(item) {
    return `${displayName(item)}\n${String(item?.path ?? "")}`;
  }

  function link(className, item) {
    const a = el(doc, "a", className, { attrs: { href: itemUri(item) || "#", tabindex: "0", title: tooltip(item) } });
    a.dataset.path = String(item?.path ?? "");
    return a;
  }

  function image(src, className) {
    const img = el(doc, "img", className, { attrs: { src, alt: "", loading: "lazy", decoding: "async", draggable: "false" } });
    return img;
  }

  /** Icon box content: thumbnail, icon, or the badge when both are missing or fail to load. */
  function fillIcon(box, item, badgeText, previewClass, { thumbnail = true } = {}) {
    const badge = () => {
      box.replaceChildren(el(doc, "span", "item-badge", { text: badgeText }));
      if (previewClass) box.classList.remove(previewClass);
    };
    const icon = typeof item?.iconDataURI === "string" && item.iconDataURI !== "" ? item.iconDataURI : "";
    const thumb = thumbnail && itemCategory(item) === "image" && typeof item?.thumbnailURI === "string"
      ? item.thumbnailURI : "";
    const showIcon = () => {
      if (!icon) return badge();
      const img = image(icon, "desktop-item__image");
      img.addEventListener("error", badge, { once: true });
      box.replaceChildren(img);
      if (previewClass) box.classList.remove(previewClass);
    };
    if (thumb) {
      box.classList.add(previewClass);
      const img = image(thumb, "desktop-item__thumbnail");
      img.addEventListener("error", showIcon, { once: true });
      box.replaceChildren(img);
    } else {
      showIcon();
    }
  }

  // One set of listeners on the document serves every card and row: each
  // element knows its item through this map.
  const itemOf = new WeakMap();
  const ITEM_SELECTOR = ".desktop-item, .desktop-row";

  function itemElement(event) {
    const node = event.target?.closest?.(ITEM_SELECTOR);
    return node && itemOf.has(node) ? node : null;
  }

  const onAction = (event) => !!event.target.closest?.(".desktop-item__action");

  doc.addEventListener("click", (event) => {
    const node = itemElement(event);
    if (!node || onAction(event)) return;
    event.preventDefault();
    const path = itemOf.get(node).path;
    if (ops.shouldSuppressClick(`item:${path}`)) return;
    ops.openDesktopItem(path, { from: node });
  });
  doc.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    const node = itemElement(event);
    if (!node || onAction(event) || event.target !== node) return;
    event.preventDefault();
    ops.openDesktopItem(itemOf.get(node).path, { from: node });
  });
  doc.addEventListener("contextmenu", (event) => {
    const node = itemElement(event);
    if (!node) return;
    event.preventDefault();
    ops.showDesktopItemContextMenu(itemOf.get(node), event.clientX, event.clientY);
  });
  doc.addEventListener("dragstart", (event) => {
    const node = itemElement(event);
    if (!node) return;
    const item = itemOf.get(node);
    // On the element itself: a drop inside the panel re-renders the list and
    // takes the element out of the document before its drag ends.
    node.addEventListener("dragend", (end) => dragEnd(end, node, item), { once: true });
    dragStart(event, node, item);
  });

  function renderItemCard(item, options = {}) {
    const card = link("desktop-item", item);
    let action = null;
    if (typeof options.actionHandler === "function") {
      const label = options.actionTitle || options.actionLabel || t("collection.remove");
      action = el(doc, "button", "desktop-item__action", { attrs: { type: "button", "aria-label": label, title: label } });
      if (options.actionIcon === "remove" || options.actionLabel === "×" || !options.actionLabel) action.append(crossIcon(doc));
      else action.textContent = String(options.actionLabel);
      action.addEventListener("click", (event) => {
        event.preventDefault();
        event.stopPropagation();
        options.actionHandler(item, event);
      });
      card.append(action);
    }
    const box = el(doc, "span", "desktop-item__icon");
    fillIcon(box, item, typeBadge(item), "desktop-item__icon--preview");
    card.append(box, el(doc, "span", "desktop-item__name", { text: displayName(item) }));
    applyItemDragBehavior(card, item);
    return card;
  }

  // A row's meta line is kept per item while the language and the year stay
  // (rows are drawn anew on every keystroke that changes the matches).
  const metaOf = new WeakMap();

  function rowMeta(item) {
    const lang = getLocale();
    const year = new Date().getFullYear();
    const kept = item && typeof item === "object" ? metaOf.get(item) : undefined;
    if (kept && kept.lang === lang && kept.year === year) return kept.text;
    const text = [
      formatRowDate(modifiedTime(item), lang),
      t(sourceLabelKey(item?.source)),
      rowFolderName(item),
    ].filter((part) => part !== "").join(" · ");
    if (item && typeof item === "object") metaOf.set(item, { lang, year, text });
    return text;
  }

  function renderItemListRow(item) {
    const row = link("desktop-row", item);
    const box = el(doc, "span", "desktop-row__icon");
    fillIcon(box, item, Array.from(typeBadge(item))[0] ?? "?", "", { thumbnail: false });
    const text = el(doc, "span", "desktop-row__text");
    text.append(el(doc, "span", "desktop-row__name", { text: displayName(item) }),
      el(doc, "span", "desktop-row__meta", { text: rowMeta(item) }));
    row.append(box, text);
    applyItemDragBehavior(row, item);
    return row;
  }

  function setDraggingOut(on) {
    if (!bridge.has("SetDraggingOut")) return Promise.resolve();
    return bridge.call("SetDraggingOut", on).catch((error) => logger.error("SetDraggingOut failed:", error));
  }

  /** Makes the element draggable out of the panel (and opens the item on click, Enter and Space). */
  function applyItemDragBehavior(node, item) {
    node.draggable = true;
    for (const img of node.querySelectorAll("img")) img.draggable = false;
    itemOf.set(node, item);
  }

  function dragStart(event, node, item) {
    drag.isDraggingOut = true;
    drag.suppressActivateUntil = now() + SUPPRESS_AFTER_DRAG_START_MS;
    panel?.classList.add("panel--dragging");
    node.classList.add("desktop-item--dragging");
    setDraggingOut(true);
    const dt = event.dataTransfer;
    if (!dt) return;
    dt.clearData();
    dt.effectAllowed = "copy";
    dt.setData(FILE_DRAG_TYPE, String(item.path ?? ""));
    const uri = itemUri(item);
    if (uri) dt.setData("text/uri-list", uri + "\r\n");
    const rect = node.getBoundingClientRect();
    dt.setDragImage?.(node, Math.min(rect.width / 2, DRAG_IMAGE_MAX_OFFSET), Math.min(rect.height / 2, DRAG_IMAGE_MAX_OFFSET));
  }

  function dragEnd(event, node, item) {
    drag.isDraggingOut = false;
    drag.suppressActivateUntil = now() + SUPPRESS_AFTER_DRAG_END_MS;
    panel?.classList.remove("panel--dragging");
    node.classList.remove("desktop-item--dragging");
    // A drop target that took the file needs no paste at the pointer.
    const taken = event.dataTransfer && event.dataTransfer.dropEffect !== "none";
    if (taken || !bridge.has("PasteFileAtCursor")) {
      setDraggingOut(false);
      return;
    }
    bridge.call("PasteFileAtCursor", String(item.path ?? ""))
      .catch((error) => logger.error("PasteFileAtCursor failed:", errorMessage(error)))
      .finally(() => setDraggingOut(false));
  }

  return { renderItemCard, renderItemListRow, applyItemDragBehavior };
}
