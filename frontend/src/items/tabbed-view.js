// The main area of the panel: the tab bar, the sort rail, the items of the
// active tab in collapsible sort groups, the first-letter index, the custom
// groups and the search sections shown while a query is typed.
import {
  TABS, sortModesFor, withSortMode, withFlippedDirection, searchSortState, groupCountLabel, groupSectionId,
  cutCodePoints, firstUnusedName, newId, itemCategory,
} from "./model.js";
import {
  STORAGE_KEYS, readSortStates, sortStateForTab, readCustomGroups, readCollapseMarks, writeJSON, movePathToGroup,
} from "./view-store.js";
import { normalizeQuery } from "./item-index.js";
import { drawInChunks } from "./chunks.js";
import { el, button, crossIcon } from "./dom.js";

export const FILE_DRAG_TYPE = "application/x-vellomar-file";
const INDEX_MIN_ITEMS = 36;
const INDEX_MIN_GROUPS = 5;
export const INDEX_MARKER_OFFSET = 72;
const GROUP_NAME_MAX = 48;
const SEARCH_FIRST_ROWS = 16;

export function sortRuleKey(state) {
  const s = searchSortState(state);
  return s.mode === "type" ? "sort.rule.type" : `sort.rule.${s.mode}.${s.direction}`;
}

/**
 * Options: doc, win, els {tabBar, tabContent, contentScroll, itemFilterInput},
 * t, getLocale, storage, logger, index (item-index), ops (the controller's
 * operation table), trace.
 */
export function createTabbedItemView({ doc, win, els, t, getLocale, storage, logger = console, index, ops, trace }) {
  let activeTab = "folder";
  const sortStates = readSortStates(storage, logger);
  const customGroups = readCustomGroups(storage, logger);
  const collapse = readCollapseMarks(storage, logger);
  let pendingRenameId = "";
  let lastItems = [];
  let chunkers = [];
  let indexFrame = 0;

  const query = () => normalizeQuery(els.itemFilterInput?.value);
  const stateOf = (tab) => sortStateForTab(sortStates, tab);

  function getActiveTab() {
    return activeTab;
  }

  function setActiveTab(tab) {
    activeTab = TABS.includes(tab) ? tab : "folder";
  }

  function getFileSortState() {
    return stateOf(activeTab);
  }

  function storeSortState(tab, state) {
    sortStates[tab] = state;
    writeJSON(storage, STORAGE_KEYS.sortByTab, sortStates, logger);
  }

  function setFileSortMode(mode) {
    if (!sortModesFor(activeTab).includes(mode)) return;
    const current = stateOf(activeTab);
    const next = withSortMode(current, mode);
    if (next === current) return;
    storeSortState(activeTab, next);
    renderItems(lastItems);
  }

  function toggleFileSortDirection() {
    const current = stateOf(activeTab);
    if (current.mode !== "time" && current.mode !== "name") return;
    storeSortState(activeTab, withFlippedDirection(current));
    renderItems(lastItems);
  }

  // --- data --------------------------------------------------------------

  /** Counts per tab of the records that match the query (one pass). */
  function buildTabCounts(q) {
    const counts = Object.fromEntries(TABS.map((tab) => [tab, 0]));
    if (q === "") {
      for (const record of index.records()) if (record.category in counts) counts[record.category] += 1;
      return counts;
    }
    for (const tab of TABS) if (tab !== "collection") counts[tab] = buildCategoryRecords(tab, q).length;
    return counts;
  }

  function sortedRecords(category, { search = false } = {}) {
    const state = stateOf(category);
    return index.sorted(category, search ? searchSortState(state) : state);
  }

  function buildCategoryRecords(category, q) {
    const state = stateOf(category);
    return index.matching(category, q === "" ? state : searchSortState(state), q);
  }

  function buildCategoryItems(items, category, q = "") {
    index.update(items);
    return buildCategoryRecords(category, q).map((r) => r.item);
  }

  function sortFileItems(items, category = activeTab, options = {}) {
    const wanted = new Set(items);
    return sortedRecords(category, options).filter((r) => wanted.has(r.item)).map((r) => r.item);
  }

  function categoryFromItems(items) {
    return items?.length ? itemCategory(items[0]) : "other";
  }

  function sortRuleLabel(category) {
    return t(sortRuleKey(stateOf(category)));
  }

  // --- the render pass ---------------------------------------------------

  function syncActiveTabWithAvailableItems(counts, q) {
    if (!TABS.includes(activeTab)) activeTab = "folder";
    if (q !== "" || activeTab === "collection" || counts[activeTab] > 0) return;
    const first = TABS.find((tab) => counts[tab] > 0);
    if (first) activeTab = first;
  }

  // What the last render pass drew: a typed query that matches the same
  // records draws the same, so it leaves the area as it is.
  let drawn = null;
  let passes = 0;

  function renderItems(items) {
    lastItems = Array.isArray(items) ? items : [];
    ops.closeAppFolderContextMenu();
    index.update(lastItems);
    const q = query();
    const counts = buildTabCounts(q);
    syncActiveTabWithAvailableItems(counts, q);
    ops.renderAppSidebar();
    renderTabBar(counts, q);
    const shown = renderTabContent(lastItems, q, counts);
    ops.renderAppFolderDialog();
    ops.syncQuickCreateButton();
    ops.syncSortIndexActive();
    passes += 1;
    drawn = { items: lastItems, query: q, generation: index.generation(), tab: activeTab, counts, shown };
    trace?.("items", { tab: activeTab, query: q, counts, shown });
  }

  /** The render pass of a changed query: skipped when the query matches what is drawn. */
  function renderItemsForQuery(items) {
    const list = Array.isArray(items) ? items : [];
    index.update(list);
    const q = query();
    if (!drawn || drawn.items !== list || drawn.generation !== index.generation() || drawn.tab !== activeTab ||
      !index.sameMatches(drawn.query, q) || q === "") {
      renderItems(list);
      return;
    }
    ops.closeAppFolderContextMenu();
    drawn = { ...drawn, query: q };
    trace?.("items", { tab: activeTab, query: q, counts: drawn.counts, shown: drawn.shown });
  }

  function renderTabBar(counts, q) {
    const bar = els.tabBar;
    if (!bar) return;
    bar.replaceChildren();
    for (const tab of TABS) {
      const b = button(doc, "tab-button", undefined, { role: "tab", "data-tab": tab });
      b.append(el(doc, "span", "tab-button__label", { text: t(`tab.${tab}`) }));
      if (q === "") {
        b.classList.toggle("tab-button--active", tab === activeTab);
        b.setAttribute("aria-selected", String(tab === activeTab));
      } else if (counts[tab] > 0) {
        b.classList.add("tab-button--match");
      }
      b.addEventListener("click", () => {
        activeTab = tab;
        if (query() === "") {
          ops.scrollContentToTop();
          renderItems(lastItems);
        } else {
          scrollToTabSection(tab);
        }
      });
      bar.append(b);
    }
  }

  function stopChunks() {
    for (const chunker of chunkers) chunker.stop();
    chunkers = [];
  }

  /** Rebuilds the content area; returns the first names shown (for the trace). */
  function renderTabContent(items, q, counts) {
    const content = els.tabContent;
    if (!content) return [];
    stopChunks();
    content.replaceChildren();
    if (q !== "") return renderSearchSections(items, q, counts);
    if (activeTab === "collection") {
      ops.renderCollectionsView(content, items);
      return [];
    }
    const records = buildCategoryRecords(activeTab, "");
    const state = stateOf(activeTab);
    const groups = state.mode === "custom" ? null : index.groupsOf(records, state.mode, activeTab);
    content.append(renderTabTools(state, groups));
    if (state.mode === "custom") {
      renderCustomGroupsView(content, records);
    } else if (records.length === 0) {
      content.append(renderEmptyFileState());
    } else {
      renderNameGroupIndex(content, groups, records.length);
      renderGroupedItemSections(content, records, { category: activeTab, scope: "active-tab", groups });
    }
    return records.slice(0, 8).map((r) => r.name);
  }

  function renderEmptyFileState() {
    const box = el(doc, "div", "file-empty");
    box.append(el(doc, "strong", "file-empty__title", { text: t("files.emptyTitle") }),
      el(doc, "p", "file-empty__body", { text: t("files.emptyBody") }));
    return box;
  }

  // --- tab tools -----------------------------------------------------------

  function renderTabTools(state, groups) {
    const tools = el(doc, "div", "tab-tools");
    const rail = el(doc, "div", "sort-rail", { attrs: { role: "group", "aria-label": t("sort.modeAria") } });
    for (const mode of sortModesFor(activeTab)) {
      const active = state.mode === mode;
      const b = button(doc, `sort-rail__mode${active ? " sort-rail__mode--active" : ""}`, t(`sort.${mode}`),
        { "data-sort-mode": mode, "aria-pressed": String(active) });
      b.addEventListener("click", () => setFileSortMode(mode));
      rail.append(b);
    }
    if (state.mode === "time" || state.mode === "name") {
      const d = button(doc, `sort-rail__direction sort-rail__direction--${state.direction}`, undefined, {
        "data-sort-mode": state.mode, "data-sort-direction": state.direction, "aria-label": t("sort.directionAria"),
      });
      d.append(el(doc, "span", "sort-rail__direction-label", { text: t(`sort.direction.${state.mode}.${state.direction}`) }),
        el(doc, "span", "sort-rail__arrow", { text: "↓", attrs: { "aria-hidden": "true" } }));
      d.addEventListener("click", toggleFileSortDirection);
      rail.append(d);
    }
    const actions = el(doc, "div", "tab-tools__actions");
    if (state.mode === "custom") {
      const create = button(doc, "tab-tools__action tab-tools__action--create", t("fileGroup.create"));
      create.addEventListener("click", createCustomGroup);
      actions.append(create);
    }
    const sections = state.mode === "custom" ? customSectionStates() : (groups ?? []).map((g) => isCollapsed(activeTab, state.mode, g.key));
    if (sections.length > 0) {
      const allCollapsed = sections.every(Boolean);
      const toggle = button(doc, "tab-tools__action tab-tools__action--collapse",
        t(allCollapsed ? "fileGroup.expandAll" : "fileGroup.collapseAll"));
      toggle.addEventListener("click", () => setAllCollapsed(state, groups ?? [], !allCollapsed));
      actions.append(toggle);
    }
    tools.append(rail, actions);
    return tools;
  }

  function setAllCollapsed(state, groups, collapsed) {
    if (state.mode === "custom") {
      const record = customRecord(activeTab);
      for (const group of record.groups) group.collapsed = collapsed;
      record.ungroupedCollapsed = collapsed;
      storeCustomGroups();
    } else {
      for (const group of groups) setCollapsedMark(activeTab, state.mode, group.key, collapsed);
      writeJSON(storage, STORAGE_KEYS.collapse, collapse, logger);
    }
    renderItems(lastItems);
  }

  // --- group sections --------------------------------------------------------

  function isCollapsed(tab, mode, key) {
    return collapse[tab]?.[mode]?.[key] === true;
  }

  function setCollapsedMark(tab, mode, key, collapsed) {
    if (collapsed) ((collapse[tab] ??= {})[mode] ??= {})[key] = true;
    else if (collapse[tab]?.[mode]) delete collapse[tab][mode][key];
  }

  function toggleCollapsed(tab, mode, key) {
    setCollapsedMark(tab, mode, key, !isCollapsed(tab, mode, key));
    writeJSON(storage, STORAGE_KEYS.collapse, collapse, logger);
    renderItems(lastItems);
  }

  function groupHeader(title, count, collapsed, onToggle) {
    const header = el(doc, "div", "sort-group__header");
    const chevron = button(doc, "sort-group__chevron", undefined, {
      "aria-expanded": String(!collapsed), "aria-label": t(collapsed ? "fileGroup.expand" : "fileGroup.collapse"),
    });
    header.append(chevron, el(doc, "span", "sort-group__title", { text: title }),
      el(doc, "span", "sort-group__count", { text: groupCountLabel(count, getLocale(), t) }));
    header.addEventListener("click", (event) => {
      if (event.target.closest?.(".sort-group__action, .sort-group__rename-input")) return;
      onToggle();
    });
    return header;
  }

  function layoutFor(category, options) {
    return options.layout ?? (category === "image" ? "grid" : "list");
  }

  function rowDrawer(layout) {
    return layout === "grid" ? (record) => ops.renderItemCard(record.item) : (record) => ops.renderItemListRow(record.item);
  }

  function bodyFor(layout, options) {
    return el(doc, "div", layout === "grid" ? (options.gridClass ?? "item-grid") : "item-list");
  }

  /**
   * The sort groups of sorted records and how to draw them. Options:
   * category, search, compact, overlay, scope, groups, gridClass, layout,
   * sortState (instead of the category's).
   */
  function groupPlan(records, options = {}) {
    const category = options.category ?? activeTab;
    const own = options.sortState ?? stateOf(category);
    const state = options.search ? searchSortState(own) : own;
    const groups = options.groups ?? index.groupsOf(records, state.mode, category);
    const layout = layoutFor(category, options);
    const openIn = (container, group) => {
      const collapsed = isCollapsed(category, state.mode, group.key);
      const section = el(doc, "section", "sort-group");
      section.classList.toggle("sort-group--compact", !!options.compact);
      section.classList.toggle("sort-group--overlay", !!options.overlay);
      section.classList.toggle("sort-group--collapsed", collapsed);
      if (options.scope) {
        section.id = groupSectionId(options.scope, group.key);
        section.dataset.sortIndexTarget = "true";
      }
      section.append(groupHeader(group.label, group.records.length, collapsed,
        () => toggleCollapsed(category, state.mode, group.key)));
      const body = bodyFor(layout, options);
      section.append(body);
      container.append(section);
      return collapsed ? null : body;
    };
    return { groups, openIn, drawRow: rowDrawer(layout) };
  }

  /**
   * Appends one sort-group section per group of the records (sorted).
   * Options: those of groupPlan, chunkRoot, first. Returns the groups.
   */
  function renderGroupedItemSections(container, records, options = {}) {
    const plan = groupPlan(records, options);
    const chunker = drawInChunks({
      doc, win, root: options.chunkRoot ?? els.contentScroll, container, groups: plan.groups,
      first: options.first,
      openGroup: (group) => plan.openIn(container, group),
      drawRow: plan.drawRow,
    });
    chunkers.push(chunker);
    return plan.groups;
  }

  /**
   * Sections one after another, each with its sort groups, drawn by one
   * chunker: a section is opened when its first rows are drawn. parts:
   * [{records, options (of groupPlan), open() -> the section's element}].
   * Returns the chunker.
   */
  function renderSectionsInOrder(container, parts, { root = els.contentScroll, first } = {}) {
    const flat = [];
    for (const part of parts) {
      const plan = groupPlan(part.records, part.options);
      plan.groups.forEach((group, i) => flat.push({ records: group.records, group, plan, part, opens: i === 0 }));
    }
    return drawInChunks({
      doc, win, root, container, groups: flat, first,
      openGroup: (entry) => {
        if (entry.opens) entry.part.host = entry.part.open();
        return entry.plan.openIn(entry.part.host, entry.group);
      },
      drawRow: (record, entry) => entry.plan.drawRow(record),
    });
  }

  function renderNameGroupIndex(container, groups, itemCount) {
    if (stateOf(activeTab).mode !== "name" || itemCount < INDEX_MIN_ITEMS || groups.length < INDEX_MIN_GROUPS) return null;
    const nav = el(doc, "nav", "sort-index", { attrs: { "aria-label": t("sort.name") } });
    for (const group of groups) {
      const target = groupSectionId("active-tab", group.key);
      const b = button(doc, "sort-index__item", group.label, {
        "data-target": target,
        "aria-label": `${group.label}, ${groupCountLabel(group.records.length, getLocale(), t)}`,
      });
      b.addEventListener("click", () => {
        for (const chunker of chunkers) chunker.drawAll();
        doc.getElementById(target)?.scrollIntoView({ behavior: "smooth", block: "start" });
      });
      nav.append(b);
    }
    container.append(nav);
    return nav;
  }

  /** Marks the last index target whose top is at most 72 px below the scroll area's top. */
  function syncSortIndexActive() {
    const scroller = els.contentScroll;
    const nav = els.tabContent?.querySelector(".sort-index");
    if (!scroller || !nav) return;
    const box = scroller.getBoundingClientRect();
    // The canvas may be scaled: measure in layout pixels.
    const scale = scroller.offsetHeight > 0 ? box.height / scroller.offsetHeight || 1 : 1;
    const buttons = [...nav.querySelectorAll(".sort-index__item")];
    let active = buttons[0] ?? null;
    for (const b of buttons) {
      const section = doc.getElementById(b.dataset.target);
      if (section && (section.getBoundingClientRect().top - box.top) / scale <= INDEX_MARKER_OFFSET) active = b;
    }
    for (const b of buttons) b.classList.toggle("sort-index__item--active", b === active);
  }

  function onContentScroll() {
    if (indexFrame) return;
    indexFrame = win.requestAnimationFrame(() => {
      indexFrame = 0;
      syncSortIndexActive();
    });
  }
  els.contentScroll?.addEventListener("scroll", onContentScroll, { passive: true });

  // --- search sections -------------------------------------------------------

  function renderSearchSections(items, q, counts) {
    const content = els.tabContent;
    const shown = [];
    const parts = [];
    for (const tab of TABS) {
      if (tab === "collection" || !(counts[tab] > 0)) continue;
      const records = buildCategoryRecords(tab, q);
      parts.push({
        records, options: { category: tab, search: true, compact: true },
        open: () => {
          const section = el(doc, "section", "tab-section", { attrs: { id: `tab-section-${tab}` } });
          const header = el(doc, "header", "tab-section__header");
          header.append(el(doc, "span", "tab-section__title", { text: t(`tab.${tab}`) }),
            el(doc, "span", "tab-section__sort", { text: sortRuleLabel(tab) }),
            el(doc, "span", "tab-section__count", { text: String(records.length) }));
          section.append(header);
          content.append(section);
          return section;
        },
      });
      for (const r of records.slice(0, 8 - shown.length)) shown.push(r.name);
    }
    // The sections follow one another; rows below the view are drawn as they scroll in.
    chunkers.push(renderSectionsInOrder(content, parts, { first: SEARCH_FIRST_ROWS }));
    return shown;
  }

  function scrollToTabSection(tab) {
    const id = `tab-section-${tab}`;
    for (const chunker of chunkers) chunker.drawUntil?.(() => !!doc.getElementById(id));
    doc.getElementById(id)?.scrollIntoView({ behavior: "smooth", block: "start" });
  }

  // --- custom groups -------------------------------------------------------

  function customRecord(tab) {
    return (customGroups[tab] ??= { groups: [], ungroupedCollapsed: false });
  }

  function customSectionStates() {
    const record = customRecord(activeTab);
    if (record.groups.length === 0) return [];
    return [...record.groups.map((g) => g.collapsed), record.ungroupedCollapsed];
  }

  function storeCustomGroups() {
    writeJSON(storage, STORAGE_KEYS.customGroups, customGroups, logger);
  }

  function createCustomGroup() {
    const record = customRecord(activeTab);
    const name = firstUnusedName(t("fileGroup.defaultName"), record.groups.map((g) => g.name));
    const group = { id: newId("g"), name, collapsed: false, paths: [] };
    record.groups.push(group);
    pendingRenameId = group.id;
    storeCustomGroups();
    renderItems(lastItems);
  }

  function renderCustomGroupsView(container, records) {
    const record = customRecord(activeTab);
    if (records.length === 0 && record.groups.length === 0) {
      container.append(renderEmptyFileState());
      return;
    }
    const grouped = new Set(record.groups.flatMap((g) => g.paths));
    const sections = record.groups.map((group) => {
      const paths = new Set(group.paths);
      return { group, records: records.filter((r) => paths.has(r.path)) };
    });
    sections.push({ group: null, records: records.filter((r) => !grouped.has(r.path)) });
    const layout = layoutFor(activeTab, {});
    const chunker = drawInChunks({
      doc, win, root: els.contentScroll, container, groups: sections,
      openGroup: (section) => openCustomSection(container, section, record, layout),
      drawRow: rowDrawer(layout),
    });
    chunkers.push(chunker);
    if (pendingRenameId) {
      const id = pendingRenameId;
      pendingRenameId = "";
      win.requestAnimationFrame(() => startRename(id));
    }
  }

  function openCustomSection(container, { group, records }, record, layout) {
    const collapsed = group ? group.collapsed : record.ungroupedCollapsed;
    const section = el(doc, "section", "sort-group sort-group--custom", { dataset: { groupId: group?.id ?? "" } });
    section.classList.toggle("sort-group--collapsed", collapsed);
    const header = groupHeader(group ? group.name : t("sort.group.ungrouped"), records.length, collapsed, () => {
      if (group) group.collapsed = !group.collapsed;
      else record.ungroupedCollapsed = !record.ungroupedCollapsed;
      storeCustomGroups();
      renderItems(lastItems);
    });
    if (group) {
      const rename = button(doc, "sort-group__action sort-group__action--rename", "✎",
        { "aria-label": t("fileGroup.rename"), title: t("fileGroup.rename") });
      rename.addEventListener("click", () => startRename(group.id));
      const remove = button(doc, "sort-group__action sort-group__action--delete", undefined,
        { "aria-label": t("fileGroup.delete"), title: t("fileGroup.delete") });
      remove.append(crossIcon(doc));
      remove.addEventListener("click", () => {
        record.groups = record.groups.filter((g) => g !== group);
        storeCustomGroups();
        renderItems(lastItems);
      });
      header.append(rename, remove);
    }
    section.append(header);
    bindGroupDrop(section, record, group?.id ?? "");
    container.append(section);
    const body = bodyFor(layout, {});
    section.append(body);
    if (records.length === 0) body.append(el(doc, "p", "sort-group__drop-hint", { text: t("fileGroup.dropHint") }));
    return collapsed ? null : body;
  }

  function bindGroupDrop(section, record, groupId) {
    const carriesFile = (event) => [...(event.dataTransfer?.types ?? [])].includes(FILE_DRAG_TYPE);
    section.addEventListener("dragover", (event) => {
      if (!carriesFile(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "copy";
      section.classList.add("sort-group--drop");
    });
    section.addEventListener("dragleave", (event) => {
      if (!section.contains(event.relatedTarget)) section.classList.remove("sort-group--drop");
    });
    section.addEventListener("drop", (event) => {
      section.classList.remove("sort-group--drop");
      if (!carriesFile(event)) return;
      event.preventDefault();
      const path = event.dataTransfer.getData(FILE_DRAG_TYPE);
      if (!path) return;
      if (!movePathToGroup(record, path, groupId)) return;
      storeCustomGroups();
      renderItems(lastItems);
    });
  }

  function startRename(groupId) {
    const record = customRecord(activeTab);
    const group = record.groups.find((g) => g.id === groupId);
    const section = [...(els.tabContent?.querySelectorAll(".sort-group--custom") ?? [])]
      .find((s) => s.dataset.groupId === groupId);
    const title = section?.querySelector(".sort-group__title");
    if (!group || !title) return;
    const input = el(doc, "input", "sort-group__rename-input", {
      attrs: { type: "text", maxlength: GROUP_NAME_MAX, "aria-label": t("fileGroup.rename") },
    });
    input.value = group.name;
    let done = false;
    const finish = (commit) => {
      if (done) return;
      done = true;
      const name = cutCodePoints(input.value.trim(), GROUP_NAME_MAX);
      if (commit && name !== "" && name !== group.name) {
        group.name = name;
        storeCustomGroups();
      }
      renderItems(lastItems);
    };
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter" && !event.isComposing) {
        event.preventDefault();
        finish(true);
      } else if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        finish(false);
      }
    });
    input.addEventListener("blur", () => finish(true));
    input.addEventListener("click", (event) => event.stopPropagation());
    title.replaceWith(input);
    input.focus();
    input.select();
  }

  return {
    renderItems, renderItemsForQuery, renderTabBar, renderTabContent, renderSearchSections, renderGroupedItemSections, renderSectionsInOrder,
    renderNameGroupIndex, renderEmptyFileState, buildCategoryItems, buildCategoryRecords, buildTabCounts,
    syncActiveTabWithAvailableItems, categoryFromItems, sortFileItems, setFileSortMode, toggleFileSortDirection,
    scrollToTabSection, sortRuleLabel, getActiveTab, setActiveTab, getFileSortState, syncSortIndexActive,
    sortStateOf: stateOf,
    /** Counts the full render passes (a collapse or sort change is one). */
    renderPasses: () => passes,
    isRenaming: () => !!els.tabContent?.querySelector(".sort-group__rename-input"),
  };
}
