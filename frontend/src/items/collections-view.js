// The Custom tab: the user's file collections, a bar of chips to choose
// one, its members as cards, and the dialogs of this view (create, picker),
// which are their own layer above the panel's dialog queue.
import { TABS, itemCategory, typeBadge, displayName, firstUnusedName, newId, cutCodePoints } from "./model.js";
import {
  MAX_COLLECTIONS, MAX_NAME_LENGTH, normalizeCollections, parseExtensionList, collectionMembers, isEligible,
} from "./collections-model.js";
import { STORAGE_KEYS, readJSON, writeJSON } from "./view-store.js";
import { el, button } from "./dom.js";

/**
 * Options: doc, win, t, storage, logger, dialogs {panelAlert, panelConfirm,
 * panelPrompt}, ops (renderItemCard, renderItems, getItems).
 */
export function createCollectionsView({ doc, win, t, storage, logger = console, dialogs, ops }) {
  let data = normalizeCollections(readJSON(storage, STORAGE_KEYS.collections, logger));
  let modal = null; // {node, onClose}
  let overflowMenu = null;
  let observer = null;

  function store() {
    data = normalizeCollections(data);
    writeJSON(storage, STORAGE_KEYS.collections, data, logger);
  }

  const active = () => data.groups.find((g) => g.id === data.activeGroupId) ?? null;

  /**
   * Changes the collection of that id as it is now and stores: every store
   * rebuilds the records, so a record held since a render or an earlier
   * click is never the one to change.
   */
  function changeGroup(id, change) {
    const group = data.groups.find((g) => g.id === id);
    if (!group) return null;
    change(group);
    store();
    return data.groups.find((g) => g.id === id) ?? null;
  }

  function select(id) {
    if (data.activeGroupId === id) return;
    data.activeGroupId = id;
    store();
    ops.renderItems();
  }

  // --- the view ------------------------------------------------------------------

  function render(container, items) {
    observer?.disconnect();
    observer = null;
    closeOverflowMenu();
    container.append(renderBar());
    const group = active();
    if (group) container.append(renderGroup(group, items));
  }

  function renderBar() {
    const bar = el(doc, "div", "collection-bar");
    const rail = el(doc, "div", "collection-bar__chips", { attrs: { role: "tablist" } });
    for (const group of data.groups) {
      const selected = group.id === data.activeGroupId;
      const chip = button(doc, `collection-chip${selected ? " sort-rail__mode--active" : ""}`, group.name,
        { role: "tab", "aria-selected": String(selected) });
      chip.dataset.groupId = group.id;
      chip.addEventListener("click", () => select(group.id));
      rail.append(chip);
    }
    const overflow = button(doc, "collection-bar__overflow", undefined, { "aria-label": t("collection.moreGroups") });
    overflow.hidden = true;
    overflow.addEventListener("click", (event) => {
      event.stopPropagation();
      if (overflowMenu) closeOverflowMenu();
      else openOverflowMenu(bar, rail, overflow);
    });
    const create = button(doc, "collection-bar__create", t("collection.create"));
    create.addEventListener("click", startCreate);
    bar.append(rail, overflow, create);
    win.requestAnimationFrame(() => measureOverflow(rail, overflow));
    const RO = win.ResizeObserver;
    if (typeof RO === "function") {
      observer = new RO(() => {
        if (!rail.isConnected) {
          observer?.disconnect();
          return;
        }
        measureOverflow(rail, overflow);
      });
      observer.observe(rail);
    }
    return bar;
  }

  /** Hides the chips past the row's visible width; the overflow button counts them. */
  function measureOverflow(rail, overflow) {
    if (!rail.isConnected) return;
    const chips = [...rail.querySelectorAll(".collection-chip")];
    for (const chip of chips) chip.classList.remove("collection-chip--hidden");
    let hidden = [];
    if (rail.scrollWidth - rail.clientWidth > 1) {
      // The panel may be scaled: the row's visible width, in screen pixels like the chips' edges.
      const box = rail.getBoundingClientRect();
      const scale = rail.offsetWidth > 0 ? box.width / rail.offsetWidth : 1;
      const right = box.left + (rail.clientLeft + rail.clientWidth) * scale;
      hidden = chips.filter((chip) => chip.getBoundingClientRect().right > right + 0.5);
    }
    for (const chip of hidden) chip.classList.add("collection-chip--hidden");
    overflow.hidden = hidden.length === 0;
    overflow.textContent = hidden.length ? `⋯ ${hidden.length}` : "";
    overflow.classList.toggle("collection-bar__overflow--active", hidden.some((c) => c.dataset.groupId === data.activeGroupId));
    rail.dataset.hiddenIds = hidden.map((c) => c.dataset.groupId).join(" ");
  }

  function openOverflowMenu(bar, rail, overflow) {
    const ids = (rail.dataset.hiddenIds || "").split(" ").filter(Boolean);
    const menu = el(doc, "div", "collection-overflow-menu", { attrs: { role: "menu" } });
    for (const id of ids) {
      const group = data.groups.find((g) => g.id === id);
      if (!group) continue;
      const entry = button(doc, `collection-overflow-menu__item${id === data.activeGroupId ? " collection-overflow-menu__item--active" : ""}`,
        group.name, { role: "menuitem" });
      entry.addEventListener("click", () => {
        closeOverflowMenu();
        select(id);
      });
      menu.append(entry);
    }
    bar.append(menu);
    const outside = (event) => {
      if (menu.contains(event.target) || overflow.contains(event.target)) return;
      closeOverflowMenu();
    };
    doc.addEventListener("mousedown", outside, true);
    overflowMenu = { menu, outside };
  }

  function closeOverflowMenu() {
    if (!overflowMenu) return;
    doc.removeEventListener("mousedown", overflowMenu.outside, true);
    overflowMenu.menu.remove();
    overflowMenu = null;
  }

  function renderGroup(group, items) {
    const box = el(doc, "section", "collection-group", { dataset: { groupId: group.id } });
    const header = el(doc, "header", "collection-group__header");
    header.append(el(doc, "span", "collection-group__title", { text: group.name }));
    if (group.extensions.length) {
      header.append(el(doc, "span", "collection-group__badge", {
        text: t("collection.extBadge", { exts: group.extensions.join(" ") }), attrs: { title: t("collection.autoIncluded") },
      }));
    }
    const actions = el(doc, "div", "collection-group__actions");
    const action = (cls, key, fn) => {
      const b = button(doc, `collection-group__action collection-group__action--${cls}`, t(key));
      b.addEventListener("click", fn);
      actions.append(b);
    };
    action("rename", "collection.rename", () => renameGroup(group));
    action("ext", "collection.editExt", () => editExtensions(group));
    action("delete", "collection.delete", () => deleteGroup(group));
    header.append(actions);
    box.append(header);
    const grid = el(doc, "div", "item-grid collection-group__grid");
    for (const { item, automatic } of collectionMembers(group, items)) {
      grid.append(automatic ? ops.renderItemCard(item) : ops.renderItemCard(item, {
        actionIcon: "remove", actionTitle: t("collection.remove"),
        actionHandler: () => {
          changeGroup(group.id, (g) => { g.paths = g.paths.filter((p) => p !== item.path); });
          ops.renderItems();
        },
      }));
    }
    const add = button(doc, "collection-add");
    add.append(el(doc, "span", "collection-add__plus", { text: "+", attrs: { "aria-hidden": "true" } }),
      el(doc, "span", "collection-add__label", { text: t("collection.addItem") }));
    add.addEventListener("click", () => openPicker(group));
    grid.append(add);
    box.append(grid);
    return box;
  }

  // --- flows -------------------------------------------------------------------

  async function renameGroup(group) {
    const answer = await dialogs.panelPrompt(t("collection.rename"), t("collection.renameBody"), group.name,
      { placeholder: t("collection.namePlaceholder") });
    if (answer == null) return;
    const name = cutCodePoints(String(answer).trim(), MAX_NAME_LENGTH);
    if (name === "" || name === group.name) return;
    changeGroup(group.id, (g) => { g.name = name; });
    ops.renderItems();
  }

  async function editExtensions(group) {
    const answer = await dialogs.panelPrompt(t("collection.editExt"), t("collection.editExtBody"), group.extensions.join(" "),
      { placeholder: t("collection.extPlaceholder") });
    if (answer == null) return;
    changeGroup(group.id, (g) => { g.extensions = parseExtensionList(answer); });
    ops.renderItems();
  }

  async function deleteGroup(group) {
    const yes = await dialogs.panelConfirm(t("collection.delete"), t("collection.deleteConfirmBody", { name: group.name }),
      { confirmLabel: t("collection.delete"), danger: true });
    if (!yes) return;
    const wasActive = data.activeGroupId === group.id;
    data.groups = data.groups.filter((g) => g.id !== group.id);
    if (wasActive) data.activeGroupId = data.groups[0]?.id ?? "";
    store();
    ops.renderItems();
  }

  function startCreate() {
    if (data.groups.length >= MAX_COLLECTIONS) {
      dialogs.panelAlert(t("collection.create"), t("collection.limitReached", { max: MAX_COLLECTIONS }));
      return;
    }
    const prefilled = cutCodePoints(firstUnusedName(t("collection.defaultName"), data.groups.map((g) => g.name)), MAX_NAME_LENGTH);
    const dialog = openModal("collection-modal__dialog--create", t("collection.createTitle"));
    const name = el(doc, "input", "collection-modal__input", {
      attrs: { type: "text", maxlength: MAX_NAME_LENGTH, placeholder: t("collection.namePlaceholder"), "aria-label": t("collection.nameLabel") },
    });
    name.value = prefilled;
    const ext = el(doc, "input", "collection-modal__input", {
      attrs: { type: "text", placeholder: t("collection.extPlaceholder"), "aria-label": t("collection.extLabel") },
    });
    const confirm = () => {
      const group = {
        id: newId("c"),
        name: cutCodePoints(name.value.trim(), MAX_NAME_LENGTH) || prefilled,
        paths: [],
        extensions: parseExtensionList(ext.value),
      };
      data.groups.push(group);
      data.activeGroupId = group.id;
      store();
      closeModal();
      ops.renderItems();
    };
    for (const field of [name, ext]) {
      field.addEventListener("keydown", (event) => {
        if (event.key === "Enter" && !event.isComposing) {
          event.preventDefault();
          confirm();
        }
      });
    }
    dialog.body.append(
      el(doc, "label", "collection-modal__label", { text: t("collection.nameLabel") }), name,
      el(doc, "label", "collection-modal__label", { text: t("collection.extLabel") }), ext,
      el(doc, "p", "collection-modal__hint", { text: t("collection.extHint") }));
    const cancel = button(doc, "collection-modal__button", t("collection.cancel"));
    cancel.addEventListener("click", closeModal);
    const ok = button(doc, "collection-modal__button collection-modal__button--primary", t("collection.confirmCreate"));
    ok.addEventListener("click", confirm);
    dialog.actions.append(cancel, ok);
    name.focus();
    name.select();
  }

  function openPicker(group) {
    const dialog = openModal("collection-modal__dialog--picker", t("collection.pickerTitle", { name: group.name }),
      () => ops.renderItems());
    const close = button(doc, "collection-modal__close", "×", { "aria-label": t("common.close") });
    close.addEventListener("click", closeModal);
    dialog.header.append(close);
    const filter = el(doc, "input", "collection-picker__filter", {
      attrs: { type: "text", placeholder: t("collection.pickerFilter"), "aria-label": t("collection.pickerFilter") },
    });
    dialog.body.append(filter);
    const items = ops.getItems();
    const automatic = new Set(collectionMembers(group, items).filter((m) => m.automatic).map((m) => m.item.path));
    const sections = [];
    for (const tab of TABS) {
      if (tab === "collection") continue;
      const eligible = items.filter((item) => isEligible(item) && itemCategory(item) === tab);
      if (!eligible.length) continue;
      const section = el(doc, "section", "collection-picker__section");
      section.append(el(doc, "header", "collection-picker__heading", { text: `${t(`tab.${tab}`)} · ${eligible.length}` }));
      const rows = eligible.map((item) => pickerRow(group, item, automatic.has(item.path)));
      section.append(...rows);
      dialog.body.append(section);
      sections.push({ section, rows });
    }
    filter.addEventListener("input", () => {
      const q = filter.value.trim().toLowerCase();
      for (const { section, rows } of sections) {
        let any = false;
        for (const row of rows) {
          const show = q === "" || row.dataset.name.includes(q);
          row.hidden = !show;
          any ||= show;
        }
        section.hidden = !any;
      }
    });
    const done = button(doc, "collection-modal__button collection-modal__button--primary", t("collection.pickerDone"));
    done.addEventListener("click", closeModal);
    dialog.actions.append(done);
    filter.focus();
  }

  function pickerRow(group, item, automatic) {
    const id = group.id;
    const added = () => (data.groups.find((g) => g.id === id)?.paths ?? []).includes(item.path);
    const row = button(doc, "collection-picker__row");
    row.dataset.name = displayName(item).toLowerCase();
    row.dataset.path = item.path;
    const icon = el(doc, "span", "collection-picker__icon");
    if (item.iconDataURI) icon.append(el(doc, "img", "", { attrs: { src: item.iconDataURI, alt: "", loading: "lazy", decoding: "async" } }));
    else icon.textContent = Array.from(typeBadge(item))[0] ?? "?";
    const text = el(doc, "span", "collection-picker__text");
    text.append(el(doc, "span", "collection-picker__name", { text: displayName(item) }),
      el(doc, "span", "collection-picker__path", { text: item.path }));
    const state = el(doc, "span", "collection-picker__state", { text: t(automatic ? "collection.autoIncluded" : "collection.added") });
    row.append(icon, text, state);
    if (automatic) {
      row.disabled = true;
      row.classList.add("collection-picker__row--auto");
    }
    row.classList.toggle("collection-picker__row--added", automatic || added());
    row.addEventListener("click", () => {
      if (automatic) return;
      const was = added();
      changeGroup(id, (g) => { g.paths = was ? g.paths.filter((p) => p !== item.path) : [...g.paths, item.path]; });
      row.classList.toggle("collection-picker__row--added", added());
    });
    return row;
  }

  // --- this view's dialog layer ---------------------------------------------

  function openModal(modifier, title, onClose = null) {
    closeModal();
    const node = el(doc, "div", "collection-modal");
    const dialog = el(doc, "div", `collection-modal__dialog ${modifier}`, { attrs: { role: "dialog", "aria-modal": "true" } });
    const header = el(doc, "header", "collection-modal__header");
    header.append(el(doc, "h2", "collection-modal__title", { text: title }));
    const body = el(doc, "div", "collection-modal__body");
    const actions = el(doc, "div", "collection-modal__actions");
    dialog.append(header, body, actions);
    node.append(dialog);
    node.addEventListener("mousedown", (event) => {
      if (event.target === node) closeModal();
    });
    doc.body.append(node);
    modal = { node, onClose };
    return { header, body, actions };
  }

  function closeModal() {
    if (!modal) return false;
    const { node, onClose } = modal;
    modal = null;
    node.remove();
    if (onClose) onClose();
    return true;
  }

  return {
    render,
    dialog: { isOpen: () => !!modal, close: closeModal },
    collections: () => normalizeCollections(data),
  };
}
