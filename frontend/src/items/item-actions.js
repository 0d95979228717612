// Opening items, the state refresh, the toolbar's search and pin buttons,
// the search overlay (inline, spotlight, desktop search) and quick create.
import { RESULT_CATEGORIES, normalizeSortState, searchSortState } from "./model.js";
import { sourceLabelKey, categoryLabelKey, normalizeQuery } from "./item-index.js";
import { readJSON, STORAGE_KEYS } from "./view-store.js";
import { el, errorMessage } from "./dom.js";
import { EVENTS } from "../shared/themed-select.js";
import { sortRuleKey } from "./tabbed-view.js";
import { createRepeatClickFilter } from "./repeat-click.js";
import { FALLBACK_DOUBLE_CLICK_MS } from "../runtime/bridge.js";

export const CARD_RESULT_CLOSE_DELAY_MS = 60;
// Rows drawn at once before the view is measured; the rest follow as they scroll into view.
const FIRST_RESULT_ROWS = 16;
const ITEMS_BEHIND_SEARCH_MAX_DELAY_MS = 100;
const DOCUMENT_MENU_OFFSET = { x: 148, y: 176 };
const DOCUMENT_KINDS = ["txt", "word", "excel", "powerpoint"];

/**
 * Options: doc, win, els (page elements and the overlay's), t, bridge,
 * logger, storage, updateState, getLatestState, getViewMode, dialogs,
 * drag (shared drag fields), index, ops (the controller's table, with view()),
 * trace.
 */
export function createItemActions({
  doc, win, els, t, bridge, logger = console, storage, updateState, getLatestState, dialogs, drag, index, ops, trace,
}) {
  let mode = "inline";
  let open = false;
  let typedSinceOpen = false;
  let closeTimer = 0;
  let resultChunks = null;
  const now = () => win.performance?.now?.() ?? Date.now();
  const input = els.itemFilterInput;
  // Applications have no tab: the older single sort setting, else time, newest first.
  const applicationSort = normalizeSortState(readJSON(storage, STORAGE_KEYS.legacySort, logger) ?? {}, "application");

  const matchesFilter = (item, q) => {
    const record = index.recordOfItem(item) ?? index.recordOf(item?.path);
    return record ? index.matches(record, q) : q === "";
  };

  function shouldSuppressActivate() {
    return drag.isDraggingOut === true || now() < drag.suppressActivateUntil;
  }

  const isRepeatClick = createRepeatClickFilter({
    now, interval: () => bridge.doubleClickTime?.() ?? FALLBACK_DOUBLE_CLICK_MS,
  });

  /** A click on the card of `key` opens nothing after a drag, nor as the second click of a double-click. */
  function shouldSuppressClick(key) {
    const repeat = isRepeatClick(key);
    return repeat || shouldSuppressActivate();
  }

  function callLogged(name, ...args) {
    if (!bridge.has(name)) {
      logger.error(`${name} binding is not available`);
      return Promise.resolve(undefined);
    }
    return bridge.call(name, ...args).catch((error) => {
      logger.error(`${name} failed:`, errorMessage(error));
      return undefined;
    });
  }

  function openDesktopItem(path) {
    ops.resetOpenAppFolderState();
    return callLogged("OpenDesktopItem", path);
  }

  function openDesktopItemAsAdmin(path) {
    ops.resetOpenAppFolderState();
    return callLogged("OpenDesktopItemAsAdmin", path);
  }

  async function refreshState({ skipFolders = false, skipNotes = false } = {}) {
    if (!skipFolders) {
      try {
        await ops.appFolders().load();
      } catch (error) {
        logger.error("load app folders failed:", error);
      }
    }
    if (!skipNotes) {
      try {
        await ops.loadNotes?.();
      } catch (error) {
        logger.warn("load notes failed:", error);
      }
    }
    if (!bridge.has("GetState")) return null;
    try {
      const state = await bridge.call("GetState");
      // A list older than one a push brought meanwhile is dropped there.
      if (state && typeof state === "object") updateState(state, { fetched: true });
      return state ?? null;
    } catch (error) {
      logger.warn("GetState failed:", error);
      return null;
    }
  }

  function shouldDeferAppFoldersForState(state) {
    if (state?.viewMode === "orb") return true;
    return state?.appMode === "settings" && state?.viewMode === "settings";
  }

  function scrollContentToTop() {
    els.contentScroll?.scrollTo?.({ top: 0, behavior: "smooth" });
  }

  // --- quick create ------------------------------------------------------------

  function syncQuickCreateButton() {
    const b = els.quickCreateButton;
    if (!b) return;
    const tab = ops.view().getActiveTab();
    const shown = normalizeQuery(input?.value) === "" && (tab === "folder" || tab === "document");
    b.hidden = !shown;
    if (!shown) return;
    const label = t(tab === "folder" ? "create.folder" : "create.document");
    b.setAttribute("aria-label", label);
    b.setAttribute("title", label);
  }

  function handleQuickCreate() {
    if (ops.view().getActiveTab() === "folder") return createDesktopItem("folder", t("create.default.folder"));
    if (ops.view().getActiveTab() === "document") showDocumentCreateMenu();
    return Promise.resolve();
  }

  function showDocumentCreateMenu() {
    const rect = els.quickCreateButton.getBoundingClientRect();
    ops.presentContextMenu(DOCUMENT_KINDS.map((kind) => ({
      label: t(`create.${kind}`),
      onClick: () => createDesktopItem(kind, t(`create.default.${kind}`)),
    })), rect.right - DOCUMENT_MENU_OFFSET.x, rect.top - DOCUMENT_MENU_OFFSET.y);
  }

  async function createDesktopItem(kind, defaultName) {
    if (!bridge.has("CreateDesktopItem")) {
      logger.error("CreateDesktopItem binding is not available");
      return;
    }
    const answer = await dialogs.panelPrompt(t("dialog.createItem.title"), t("dialog.createItem.body"), defaultName,
      { placeholder: t("dialog.renameItem.placeholder"), confirmLabel: t("common.confirm") });
    if (answer == null || String(answer).trim() === "") return;
    const b = els.quickCreateButton;
    if (b) b.disabled = true;
    try {
      await bridge.call("CreateDesktopItem", kind, String(answer).trim());
      await refreshState({ skipFolders: true, skipNotes: true });
      ops.view().setActiveTab(kind === "folder" ? "folder" : "document");
      scrollContentToTop();
      ops.renderItems();
    } catch (error) {
      logger.error("CreateDesktopItem failed:", errorMessage(error));
      dialogs.panelAlert(t("dialog.createDesktopFailed.title"), errorMessage(error));
    } finally {
      if (b) b.disabled = false;
      syncQuickCreateButton();
    }
  }

  // --- pin button ----------------------------------------------------------------

  function syncPinButton(state) {
    const b = els.panelPinButton;
    if (!b) return;
    const pinned = state?.panelPinned === true;
    const desktop = state?.desktopPanelEnabled === true;
    b.classList.toggle("panel-pin-trigger--active", pinned);
    b.setAttribute("aria-pressed", String(pinned));
    if (!b.dataset.busy) b.disabled = desktop;
    const label = t(desktop ? "panel.pinDisabledDesktop" : pinned ? "panel.unpin" : "panel.pin");
    b.setAttribute("aria-label", label);
    b.setAttribute("title", label);
  }

  async function togglePinned() {
    const b = els.panelPinButton;
    if (!bridge.has("TogglePanelPinned")) return;
    b.disabled = true;
    b.dataset.busy = "1";
    try {
      const state = await bridge.call("TogglePanelPinned");
      if (state && typeof state === "object") updateState(state);
    } catch (error) {
      logger.error("TogglePanelPinned failed:", errorMessage(error));
    } finally {
      delete b.dataset.busy;
      syncPinButton(getLatestState());
    }
  }

  // --- search overlay ----------------------------------------------------------

  function syncClearButton() {
    if (els.itemFilterClear) els.itemFilterClear.hidden = !input?.value;
  }

  function openItemFilterOverlay({ spotlight = false, desktopSearch = false } = {}) {
    const overlay = els.itemFilterOverlay;
    if (!overlay) return;
    mode = desktopSearch ? "desktopSearch" : spotlight ? "spotlight" : "inline";
    if (!open) typedSinceOpen = false;
    open = true;
    overlay.hidden = false;
    overlay.classList.add("panel-search-overlay--open");
    overlay.classList.toggle("panel-search-overlay--spotlight", mode === "spotlight");
    overlay.classList.toggle("panel-search-overlay--desktop-search", mode === "desktopSearch");
    syncClearButton();
    renderItemFilterResults();
    // At once: a letter typed right after a click on the search button goes
    // to the field, not to the button.
    focusItemFilterInput();
  }

  // What the field held at the open is selected, so a letter replaces it;
  // letters typed since (before the window's own focus call came) are kept.
  function focusItemFilterInput() {
    if (!open || !input) return;
    input.focus({ preventScroll: true });
    if (!typedSinceOpen) input.select();
  }

  function setQuery(value) {
    if (!input) return;
    setFieldValue(value);
    input.dispatchEvent(new win.Event("input", { bubbles: true }));
  }

  // The web view paints the whole window again when a focused field's text
  // goes under its caret (a field emptied), and for the first letter typed
  // into a field that editing emptied. A value set with the selection taken
  // out first costs what the field's own box does.
  function setFieldValue(value) {
    doc.getSelection?.()?.removeAllRanges();
    input.value = value;
    input.setSelectionRange?.(value.length, value.length);
  }

  /** A key that deletes all that is left of the query empties the field as setQuery does. */
  function onFieldBeforeInput(event) {
    if (event.isComposing || !event.inputType?.startsWith("delete") || event.inputType === "deleteByCut" ||
      event.inputType === "deleteByDrag" || !input.value) return;
    const start = input.selectionStart ?? 0;
    const end = input.selectionEnd ?? 0;
    const length = input.value.length;
    const all = start === 0 && end === length;
    const lastOne = start === end && length === 1 && (event.inputType.endsWith("Backward") ? start === 1 : start === 0);
    if (!all && !lastOne) return;
    event.preventDefault();
    setQuery("");
  }

  function closeItemFilterOverlay({ clear = false, restoreFocus = true, restoreDesktopPanel = true } = {}) {
    const overlay = els.itemFilterOverlay;
    const was = mode;
    const focusBack = was === "inline" && restoreFocus !== false;
    mode = "inline";
    if (clear && input?.value) setQuery("");
    open = false;
    if (overlay) {
      overlay.hidden = true;
      overlay.classList.remove("panel-search-overlay--open", "panel-search-overlay--spotlight",
        "panel-search-overlay--desktop-search");
    }
    syncClearButton();
    if (focusBack) els.itemFilterToggle?.focus({ preventScroll: true });
    if (was === "desktopSearch" && restoreDesktopPanel !== false) closeDesktopSearch();
  }

  function closeDesktopSearch() {
    const name = bridge.has("CloseDesktopHotkeySearch") ? "CloseDesktopHotkeySearch"
      : bridge.has("CloseDesktopPanelSearch") ? "CloseDesktopPanelSearch" : "";
    if (!name) return;
    bridge.call(name).then((state) => {
      if (state && typeof state === "object") updateState(state);
    }).catch((error) => logger.error(`${name} failed:`, errorMessage(error)));
  }

  function hideSpotlightPanel() {
    if (!bridge.has("HideWindow")) return;
    bridge.call("HideWindow").catch((error) => logger.error("HideWindow failed:", errorMessage(error)));
  }

  /** The result sections: [{category, records}] in result order, empty ones left out. */
  function resultSections(q) {
    const sections = [];
    for (const category of RESULT_CATEGORIES) {
      const records = category === "application"
        ? index.matching("application", searchSortState(applicationSort), q)
        : ops.view().buildCategoryRecords(category, q);
      if (records.length) sections.push({ category, records });
    }
    return sections;
  }

  // What the results show: a typed query that matches the same records leaves them as they are.
  let drawnResults = null;

  function renderItemFilterResults({ forQuery = false } = {}) {
    const results = els.itemFilterResults;
    const hint = els.itemFilterHint;
    if (!results) return;
    const list = getLatestState()?.desktop?.items ?? [];
    index.update(list);
    const q = normalizeQuery(input?.value);
    const kept = drawnResults;
    if (forQuery && kept && q !== "" && kept.list === list && kept.generation === index.generation() &&
      kept.mode === mode && kept.passes === ops.view().renderPasses() && results.isConnected &&
      index.sameMatches(kept.query, q)) {
      drawnResults = { ...kept, query: q };
      trace?.("search", { mode, query: q, counts: kept.counts, shown: kept.shown });
      return;
    }
    drawnResults = null;
    resultChunks?.stop();
    resultChunks = null;
    // The rows are measured as they are drawn (chunks.js): meanwhile the
    // results keep their height, or the overlay would shrink and grow back
    // and be painted again whole, its shadow with it, at every keystroke.
    const heldHeight = results.hidden ? 0 : results.offsetHeight;
    if (heldHeight > 0) results.style.minHeight = `${heldHeight}px`;
    results.replaceChildren();
    try {
      drawItemFilterResults(results, hint, q, list);
    } finally {
      results.style.minHeight = "";
    }
  }

  function drawItemFilterResults(results, hint, q, list) {
    if (q === "") {
      results.hidden = true;
      if (hint) hint.hidden = false;
      trace?.("search", { mode, query: q, counts: {}, shown: [] });
      return;
    }
    if (hint) hint.hidden = true;
    results.hidden = false;
    const sections = resultSections(q);
    if (sections.length === 0) {
      results.append(el(doc, "p", "panel-search-empty", { text: t("search.empty") }));
    }
    // The sections follow one another; rows below the view are drawn as they scroll in.
    resultChunks = ops.view().renderSectionsInOrder(results, sections.map(({ category, records }) => ({
      records,
      options: {
        category, search: true, compact: true, overlay: true, gridClass: "panel-search-section__grid",
        sortState: category === "application" ? applicationSort : undefined,
      },
      open: () => {
        const section = el(doc, "section", "panel-search-section", { dataset: { category } });
        const header = el(doc, "header", "panel-search-section__header");
        const rule = category === "application" ? t(sortRuleKey(applicationSort)) : ops.view().sortRuleLabel(category);
        header.append(el(doc, "span", "panel-search-section__title", { text: t(categoryLabelKey(category)) }),
          el(doc, "span", "panel-search-section__sort", { text: rule }),
          el(doc, "span", "panel-search-section__count", { text: String(records.length) }));
        section.append(header);
        results.append(section);
        return section;
      },
    })), { root: results, first: FIRST_RESULT_ROWS });
    const counts = Object.fromEntries(sections.map((s) => [s.category, s.records.length]));
    const shown = sections.flatMap((s) => s.records).slice(0, 8).map((r) => r.name);
    drawnResults = { list, generation: index.generation(), passes: ops.view().renderPasses(), mode, query: q, counts, shown };
    trace?.("search", { mode, query: q, counts, shown });
  }

  function firstResult() {
    const q = normalizeQuery(input?.value);
    if (q === "") return null;
    return resultSections(q)[0]?.records[0]?.item ?? null;
  }

  function openFirstItemFilterResult() {
    const item = firstResult();
    if (item) openDesktopItem(item.path);
  }

  // The list behind an open search follows the query once the results have
  // been painted: a keystroke's own frame carries only what the person reads.
  // Keys typed before it runs are drawn once, with the query as it is then.
  let itemsBehindPending = false;
  function renderItemsBehindSearch() {
    if (itemsBehindPending) return;
    itemsBehindPending = true;
    const run = () => {
      if (!itemsBehindPending) return;
      itemsBehindPending = false;
      const passes = ops.view().renderPasses();
      ops.renderItemsForQuery();
      // A pass for the query alone changes nothing the results are drawn from.
      if (drawnResults?.passes === passes) drawnResults = { ...drawnResults, passes: ops.view().renderPasses() };
    };
    if (typeof win.requestAnimationFrame === "function") win.requestAnimationFrame(() => win.setTimeout(run, 0));
    // A hidden page draws no frames.
    win.setTimeout(run, ITEMS_BEHIND_SEARCH_MAX_DELAY_MS);
  }

  function onInput(event) {
    if (event?.isTrusted) typedSinceOpen = true;
    renewEmptiedField(event);
    syncClearButton();
    if (mode !== "desktopSearch") scrollContentToTop();
    if (open) {
      renderItemFilterResults({ forQuery: true });
      if (mode !== "desktopSearch") renderItemsBehindSearch();
    } else if (mode !== "desktopSearch") {
      ops.renderItemsForQuery();
    }
  }

  // A field that editing emptied all the same (a cut, a word deleted) takes
  // its empty value anew through setFieldValue, for its next letter's sake.
  function renewEmptiedField(event) {
    if (!input || input.value !== "" || !event?.isTrusted || event.isComposing) return;
    setFieldValue(" ");
    setFieldValue("");
  }

  function onFieldKeydown(event) {
    if (event.key === "Enter") {
      if (event.isComposing || event.keyCode === 229) return;
      event.preventDefault();
      openFirstItemFilterResult();
      closeItemFilterOverlay({ clear: true });
      return;
    }
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    if (input.value) {
      setQuery("");
      return;
    }
    const was = mode;
    closeItemFilterOverlay({ clear: true });
    const state = getLatestState();
    if (was !== "desktopSearch" && state?.viewMode === "panel" && state?.panelPinned !== true && bridge.has("ReturnToOrb")) {
      bridge.call("ReturnToOrb").catch((error) => logger.error("ReturnToOrb failed:", errorMessage(error)));
    }
  }

  /**
   * Escape elsewhere in the overlay (its clear button, a result): text in the
   * field is cleared first and the field takes the focus, so the next Escape
   * is the field's own; an empty field closes the overlay. A desktop search
   * ends at once.
   */
  function escapeOffField() {
    if (mode !== "desktopSearch" && input?.value) {
      setQuery("");
      input.focus({ preventScroll: true });
      return;
    }
    closeItemFilterOverlay({ clear: true, restoreFocus: false });
  }

  function onResultsClick(event) {
    const card = event.target.closest?.(".desktop-item");
    if (!card || event.target.closest(".desktop-item__action")) return;
    win.clearTimeout(closeTimer);
    closeTimer = win.setTimeout(() => closeItemFilterOverlay({ clear: true }), CARD_RESULT_CLOSE_DELAY_MS);
  }

  function onShellPointerDown(event) {
    if (!open || !els.panel?.classList.contains("panel--spotlight")) return;
    if (els.panelWrap?.contains(event.target)) return;
    event.preventDefault();
    event.stopPropagation();
    closeItemFilterOverlay({ clear: true, restoreFocus: false });
    hideSpotlightPanel();
  }

  function bind() {
    input?.addEventListener("beforeinput", onFieldBeforeInput);
    input?.addEventListener("input", onInput);
    input?.addEventListener("keydown", onFieldKeydown);
    els.itemFilterOverlayBackdrop?.addEventListener("click", () => closeItemFilterOverlay({ clear: true }));
    els.itemFilterClear?.addEventListener("click", () => {
      setQuery("");
      input?.focus({ preventScroll: true });
    });
    els.itemFilterResults?.addEventListener("click", onResultsClick);
    els.itemFilterToggle?.addEventListener("click", () => openItemFilterOverlay({}));
    els.panelPinButton?.addEventListener("click", togglePinned);
    els.quickCreateButton?.addEventListener("click", () => {
      handleQuickCreate()?.catch?.((error) => logger.error("quick create failed:", error));
    });
    els.panelShell?.addEventListener("pointerdown", onShellPointerDown, true);
  }
  bind();

  return {
    matchesFilter, shouldSuppressActivate, shouldSuppressClick, openDesktopItem, openDesktopItemAsAdmin, refreshState,
    shouldDeferAppFoldersForState, scrollContentToTop, syncQuickCreateButton, handleQuickCreate, showDocumentCreateMenu,
    createDesktopItem, openItemFilterOverlay, focusItemFilterInput, closeItemFilterOverlay, renderItemFilterResults,
    openFirstItemFilterResult, hideSpotlightPanel, syncPinButton, escapeOffField,
    sourceLabel: (source) => t(sourceLabelKey(source)),
    categoryLabel: (category) => t(categoryLabelKey(category)),
    isOverlayOpen: () => open,
    overlayMode: () => mode,
    emitFrameReady: (number) => bridge.emit(EVENTS.frameReady, number),
  };
}
