// The launcher's cards: an application or an app folder with its preview,
// as a drag source (with its drag image) and, where asked, a drop target
// of the launcher grid.
import { displayName, typeBadge } from "./model.js";
import { el } from "./dom.js";
import {
  LAUNCHER_PATH_TYPE, LAUNCHER_FOLDER_TYPE, appEntryKey, folderEntryKey,
} from "./launcher-model.js";

const PREVIEW_CELLS = 9;
const SUPPRESS_AFTER_APP_DRAG_START_MS = 250;
const SUPPRESS_AFTER_FOLDER_DRAG_START_MS = 350;
const DRAG_IMAGE_MAX_GRAB_Y = 44;
const DRAGGING_CLASSES = ["launcher-card__main--dragging", "launcher-card__main--dock-dragging"];

const firstCharacter = (text) => Array.from(String(text ?? ""))[0] ?? "?";

/**
 * Options: doc, win, drag (the shared drag fields), handlers {openApp(path),
 * openFolder(id), showAppMenu(item, x, y), showFolderMenu(id, x, y),
 * shouldSuppressActivate(), shouldSuppressClick(key) (a click that opens
 * nothing: after a drag, or the second of a double-click), dragStarted(card, key), dragEnded(),
 * dropOver(event, card, target), dropLeave(card), drop(event, card, target)}.
 */
export function createLauncherCards({ doc, win, drag, handlers }) {
  const now = () => win.performance?.now?.() ?? Date.now();

  function iconOf(item, className) {
    if (item?.iconDataURI) {
      return el(doc, "img", className, { attrs: { src: item.iconDataURI, alt: "", draggable: "false" } });
    }
    return el(doc, "span", `${className} launcher-card__icon--badge`, { text: firstCharacter(typeBadge(item)) });
  }

  function activateOn(main, key, run) {
    main.addEventListener("click", (event) => {
      event.preventDefault();
      if (!handlers.shouldSuppressClick(key)) run();
    });
    main.addEventListener("keydown", (event) => {
      if (event.key !== "Enter" && event.key !== " ") return;
      event.preventDefault();
      if (!handlers.shouldSuppressActivate()) run();
    });
  }

  /** A copy of the main element, sized like it, placed fixed at the page's top left. */
  function imageOf(main) {
    const width = Math.max(1, main.offsetWidth || 0);
    const height = Math.max(1, main.offsetHeight || 0);
    const copy = main.cloneNode(true);
    copy.classList.remove(...DRAGGING_CLASSES);
    copy.classList.add("launcher-drag-image");
    Object.assign(copy.style, { position: "fixed", left: "0px", top: "0px", width: `${width}px`, height: `${height}px` });
    doc.body.append(copy);
    return { copy, width, height };
  }

  /** An off-screen copy of the main element as the drag image, removed once the engine took it. */
  function setDragImage(event, main) {
    const dt = event.dataTransfer;
    if (!dt?.setDragImage) return;
    const { copy, width, height } = imageOf(main);
    Object.assign(copy.style, { left: "-10000px", top: "-10000px" });
    dt.setDragImage(copy, width / 2, Math.min(height / 2, DRAG_IMAGE_MAX_GRAB_Y));
    win.setTimeout(() => copy.remove(), 0);
  }

  // What each card's drag carries, by its main element.
  const specs = new WeakMap();
  // The main elements that follow the pointer instead of starting an HTML drag.
  const pointerDriven = new WeakSet();

  function markDrag(main, spec) {
    drag.suppressActivateUntil = now() + spec.suppressMs;
    if (spec.type === LAUNCHER_PATH_TYPE) drag.draggedLauncherPath = spec.value;
    else drag.draggedLauncherFolderId = spec.value;
    main.classList.add("launcher-card__main--dragging");
  }

  function startDrag(event, card, main, spec) {
    markDrag(main, spec);
    const dt = event.dataTransfer;
    if (dt) {
      dt.effectAllowed = spec.effect;
      dt.clearData();
      dt.setData(spec.type, spec.value);
    }
    setDragImage(event, main);
    handlers.dragStarted(card, spec.key);
  }

  /** A pointer-driven card's source ({card, main}), else null. */
  function pointerSourceOf(main) {
    return pointerDriven.has(main) ? { card: specs.get(main).card, main } : null;
  }

  /** Starts the pointer drag of a pointer-driven card; returns the image that follows the pointer. */
  function startPointerDrag({ card, main }) {
    const spec = specs.get(main);
    markDrag(main, spec);
    handlers.dragStarted(card, spec.key);
    const { copy } = imageOf(main);
    copy.classList.add("launcher-drag-image--pointer");
    return copy;
  }

  /**
   * The card's drag: an HTML drag; with pointerDrag the element is not
   * draggable, so the engine starts none and the pointer drag takes it.
   */
  function draggable(card, main, spec, pointerDrag) {
    specs.set(main, { ...spec, card });
    main.addEventListener("dragstart", (event) => startDrag(event, card, main, spec));
    if (!pointerDrag) return;
    pointerDriven.add(main);
    main.draggable = false;
  }

  function asDropTarget(card, target) {
    card.addEventListener("dragover", (event) => handlers.dropOver(event, card, target));
    card.addEventListener("dragleave", (event) => {
      if (!card.contains(event.relatedTarget)) handlers.dropLeave(card);
    });
    card.addEventListener("drop", (event) => handlers.drop(event, card, target));
  }

  function shell(key, mainClass, title) {
    const card = el(doc, "div", "launcher-card", { dataset: { launcherKey: key } });
    const main = el(doc, "div", `launcher-card__main ${mainClass}`, {
      attrs: { role: "button", tabindex: "0", title, draggable: "true" },
    });
    card.append(main);
    main.addEventListener("dragend", () => handlers.dragEnded());
    return { card, main };
  }

  function renderLauncherAppCard(item, { enableDropTarget = true, pointerDrag = false } = {}) {
    const path = String(item?.path ?? "");
    const name = displayName(item);
    const key = appEntryKey(path);
    const { card, main } = shell(key, "launcher-card__main--app", `${name}\n${path}`);
    card.dataset.path = path;
    main.append(iconOf(item, "launcher-card__icon"), el(doc, "span", "launcher-card__label", { text: name }));
    activateOn(main, key, () => handlers.openApp(path));
    main.addEventListener("contextmenu", (event) => {
      event.preventDefault();
      event.stopPropagation();
      handlers.showAppMenu(item, event.clientX, event.clientY);
    });
    draggable(card, main, {
      key, type: LAUNCHER_PATH_TYPE, value: path, suppressMs: SUPPRESS_AFTER_APP_DRAG_START_MS, effect: "copyMove",
    }, pointerDrag);
    if (enableDropTarget) asDropTarget(card, { type: "app", key, path });
    return card;
  }

  function renderFolderPreview(entry) {
    const apps = entry.items ?? [];
    const preview = el(doc, "span", "launcher-card__icon launcher-card__icon--folder", { attrs: { "aria-hidden": "true" } });
    if (apps.length === 0) {
      preview.classList.add("launcher-card__icon--folder-empty");
      return preview;
    }
    for (let i = 0; i < PREVIEW_CELLS; i += 1) {
      const app = apps[i];
      if (!app) preview.append(el(doc, "span", "launcher-card__mini launcher-card__mini--empty"));
      else if (app.iconDataURI) preview.append(el(doc, "img", "launcher-card__mini", { attrs: { src: app.iconDataURI, alt: "", draggable: "false" } }));
      else preview.append(el(doc, "span", "launcher-card__mini launcher-card__mini--badge", { text: firstCharacter(typeBadge(app)) }));
    }
    return preview;
  }

  function renderLauncherFolderCard(entry, {
    enableOpen = true, enableContextMenu = true, enableDropTarget = true, pointerDrag = false,
  } = {}) {
    const folder = entry.folder;
    const key = folderEntryKey(folder.id);
    const { card, main } = shell(key, "launcher-card__main--folder", folder.name);
    card.classList.add("launcher-card--folder");
    card.dataset.folderId = folder.id;
    main.append(renderFolderPreview(entry), el(doc, "span", "launcher-card__label", { text: folder.name }));
    activateOn(main, key, () => {
      if (enableOpen) handlers.openFolder(folder.id);
    });
    main.addEventListener("contextmenu", (event) => {
      event.preventDefault();
      event.stopPropagation();
      if (enableContextMenu) handlers.showFolderMenu(folder.id, event.clientX, event.clientY);
    });
    draggable(card, main, {
      key, type: LAUNCHER_FOLDER_TYPE, value: folder.id, suppressMs: SUPPRESS_AFTER_FOLDER_DRAG_START_MS, effect: "move",
    }, pointerDrag);
    if (enableDropTarget) asDropTarget(card, { type: "folder", key, id: folder.id });
    return card;
  }

  /** The card of an entry of either kind. */
  function renderEntryCard(entry, options) {
    return entry.type === "folder" ? renderLauncherFolderCard(entry, options) : renderLauncherAppCard(entry.item, options);
  }

  return {
    renderLauncherAppCard, renderLauncherFolderCard, renderFolderPreview, renderEntryCard, pointerSourceOf, startPointerDrag,
    DRAGGING_CLASSES,
  };
}
