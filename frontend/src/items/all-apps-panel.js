// The all-apps panel over the panel: every application in a grid to drag
// from, and the dock editor (its count, the strip of pinned entries with
// their remove buttons, and the add-folder button). Built once inside the
// overlay root on first use, then only shown and hidden; its texts carry
// the catalogue markers so a language change translates them.
import { el, button, crossIcon } from "./dom.js";
import { DOCK_MAX_ENTRIES } from "./launcher-model.js";

function labelled(node, key, t, attrs = "aria-label") {
  node.dataset.i18nAttr = attrs.split(";").map((name) => `${name}:${key}`).join(";");
  for (const name of attrs.split(";")) node.setAttribute(name, t(key));
  return node;
}

function texted(node, key, t) {
  node.dataset.i18n = key;
  node.textContent = t(key);
  return node;
}

/**
 * Options: doc, t, overlayRoot, handlers {cardFor(entry, place) (place
 * "strip" or "grid"), removeDockEntry(key), createDockFolder(),
 * bindDockDrop(strip), onOpen(), onClose()}.
 */
export function createAllAppsPanel({ doc, t, overlayRoot, handlers }) {
  let parts = null;

  function build() {
    const root = el(doc, "div", "all-apps-panel", { attrs: { id: "allAppsPanel" } });
    root.hidden = true;
    const backdrop = labelled(button(doc, "all-apps-panel__backdrop", undefined, { id: "allAppsPanelBackdrop" }), "modal.close", t);
    const surface = el(doc, "div", "all-apps-panel__surface", { attrs: { role: "dialog" } });
    labelled(surface, "sidebar.title", t);

    const header = el(doc, "div", "all-apps-panel__header");
    const headings = el(doc, "div", "all-apps-panel__headings");
    headings.append(texted(el(doc, "span", "all-apps-panel__eyebrow"), "dock.eyebrow", t),
      texted(el(doc, "h2", "all-apps-panel__title"), "sidebar.title", t));
    const close = labelled(button(doc, "all-apps-panel__close", "×", { id: "allAppsPanelClose" }), "modal.close", t, "aria-label;title");
    header.append(headings, close);

    const editor = labelled(el(doc, "section", "all-apps-panel__dock", { attrs: { id: "allAppsDockEditor" } }), "dock.appsAria", t);
    const editorHead = el(doc, "div", "all-apps-panel__dock-head");
    const meta = el(doc, "span", "all-apps-panel__dock-meta", { attrs: { id: "allAppsDockMeta" } });
    const add = labelled(button(doc, "all-apps-panel__dock-add", "+", { id: "allAppsDockAddFolder" }), "sidebar.createFolder", t,
      "aria-label;title");
    editorHead.append(texted(el(doc, "span", "all-apps-panel__dock-label"), "dock.label", t), meta, add);
    const strip = el(doc, "div", "all-apps-panel__dock-strip", { attrs: { id: "allAppsDockStrip" } });
    editor.append(editorHead, strip);

    const grid = el(doc, "div", "all-apps-panel__grid", { attrs: { id: "allAppsPanelGrid" } });
    surface.append(header, editor, grid);
    root.append(backdrop, surface);
    overlayRoot.append(root);

    backdrop.addEventListener("click", () => close_());
    close.addEventListener("click", () => close_());
    add.addEventListener("click", () => handlers.createDockFolder());
    handlers.bindDockDrop(strip);
    return { root, meta, strip, grid };
  }

  const isOpen = () => !!parts && !parts.root.hidden;

  function open(ctx) {
    if (!overlayRoot) return;
    parts ??= build();
    parts.root.hidden = false;
    parts.root.classList.add("all-apps-panel--open");
    sync(ctx);
    handlers.onOpen?.();
  }

  function close_() {
    if (!isOpen()) return;
    parts.root.hidden = true;
    parts.root.classList.remove("all-apps-panel--open");
    handlers.onClose?.();
  }

  function stripEntry(entry, key) {
    const card = handlers.cardFor(entry, "strip");
    card.classList.add("all-apps-panel__dock-entry");
    card.dataset.dockKey = key;
    const remove = labelled(button(doc, "all-apps-panel__dock-remove"), "dock.removeFromDock", t, "aria-label;title");
    remove.append(crossIcon(doc));
    remove.draggable = false;
    remove.addEventListener("click", (event) => {
      event.stopPropagation();
      handlers.removeDockEntry(key);
    });
    card.append(remove);
    return card;
  }

  /** ctx: {keys (pinned or preview), pinnedCount, entryOf(key), apps}. Only while shown. */
  function sync(ctx) {
    if (!isOpen() || !ctx) return;
    const keys = ctx.keys.slice(0, DOCK_MAX_ENTRIES).filter((key) => ctx.entryOf(key));
    parts.meta.textContent = `${ctx.pinnedCount}/${DOCK_MAX_ENTRIES}`;
    parts.strip.classList.toggle("all-apps-panel__dock-strip--full", ctx.pinnedCount >= DOCK_MAX_ENTRIES);
    if (keys.length === 0) {
      parts.strip.replaceChildren(texted(el(doc, "p", "all-apps-panel__dock-empty"), "dock.dragAppsHere", t));
    } else {
      parts.strip.replaceChildren(...keys.map((key) => stripEntry(ctx.entryOf(key), key)));
    }
    parts.grid.replaceChildren(...ctx.apps.map((item) => handlers.cardFor({ type: "app", item }, "grid")));
  }

  return {
    open, close: close_, isOpen, sync, stripEntry,
    strip: () => parts?.strip ?? null,
    element: () => parts?.root ?? null,
  };
}
