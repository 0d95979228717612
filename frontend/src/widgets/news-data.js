// The news widget's data side: the selection shown, the active category,
// the category save loop, the source and the marking of their controls.
import {
  NEWS_CATEGORIES, NEWS_SOURCES, filterNewsCategories, isNewsCategory, isUsableNewsSnapshot, normalizeNewsSource,
  resolveActiveNewsCategory, resolveNewsSelection, sameList,
} from "./news-rules.js";
import { readStoredText, writeStoredText } from "./storage.js";
import { escapeHTML } from "./escape.js";

export const ACTIVE_NEWS_CATEGORY_KEY = "vellomar.sidebar.activeNewsCategory";

/**
 * Options: doc, t, bridge, logger, uiContext, storage, locale (the active
 * locale), host ({ updateNews }: refreshes the news widget in place).
 */
export function createNewsData({ doc, t, bridge, logger, uiContext, storage, locale, host }) {
  let remembered = null; // the remembered selection (part of the sidebar view cache)
  let lastUsableSnapshot = null;
  let pending = null;
  let saving = false;

  const latestState = () => uiContext.latestState ?? null;
  const settings = () => latestState()?.sidebarSettings ?? {};

  function loadSidebarActiveNewsCategory() {
    const stored = readStoredText(storage, ACTIVE_NEWS_CATEGORY_KEY, { logger, warning: "failed to load sidebar news category" });
    uiContext.activeSidebarNewsCategory = isNewsCategory(stored) ? stored.trim().toLowerCase() : "";
    return uiContext.activeSidebarNewsCategory;
  }

  function storeActiveCategory(key) {
    if (uiContext.activeSidebarNewsCategory === key) return;
    uiContext.activeSidebarNewsCategory = key;
    writeStoredText(storage, ACTIVE_NEWS_CATEGORY_KEY, key, { logger, warning: "Persisting sidebar news category failed:" });
  }

  /** The news snapshot to show: the state's when usable, else the last usable one. */
  function newsSnapshot(state = latestState()) {
    const snapshot = state?.sidebar?.news ?? null;
    if (isUsableNewsSnapshot(snapshot)) lastUsableSnapshot = snapshot;
    return isUsableNewsSnapshot(snapshot) ? snapshot : lastUsableSnapshot ?? snapshot;
  }

  function currentSelection(state = latestState()) {
    const resolved = resolveNewsSelection(state?.sidebarSettings?.newsCategories, remembered, newsSnapshot(state));
    remembered = resolved.remembered;
    return resolved.selection;
  }

  /** What the news widget's update needs: { snapshot, categories, active }; stores a changed active category. */
  function resolveSidebarNewsView(state = latestState()) {
    const snapshot = newsSnapshot(state);
    const categories = currentSelection(state);
    const active = resolveActiveNewsCategory(categories, snapshot, uiContext.activeSidebarNewsCategory);
    storeActiveCategory(active);
    return { snapshot, categories, active };
  }

  function selectSidebarNewsCategory(key) {
    if (!isNewsCategory(key)) return;
    const value = String(key).trim().toLowerCase();
    const selection = currentSelection();
    if (!selection.includes(value)) remembered = [...selection, value];
    storeActiveCategory(value);
    host.updateNews();
  }

  function selectionRequired() {
    return uiContext.panelAlert?.(t("sidebar.newsSelectionRequiredTitle"), t("sidebar.newsSelectionRequiredBody"));
  }

  function toggleSidebarNewsSubscription(key) {
    if (!isNewsCategory(key)) return Promise.resolve();
    const value = String(key).trim().toLowerCase();
    const selection = currentSelection();
    const next = selection.includes(value) ? selection.filter((k) => k !== value) : [...selection, value];
    if (next.length === 0) return Promise.resolve(selectionRequired());
    return saveSidebarNewsCategories(next);
  }

  function categoryButtons() {
    return [...(doc?.querySelectorAll?.("[data-news-category-option]") ?? [])];
  }

  function sourceButtons() {
    return [...(doc?.querySelectorAll?.("[data-news-source-option]") ?? [])];
  }

  function mark(buttons, attribute, activeClass, isActive) {
    for (const button of buttons) {
      const on = isActive(button.getAttribute(attribute));
      button.classList.toggle(activeClass, on);
      button.setAttribute("aria-pressed", on ? "true" : "false");
    }
  }

  function syncNewsCategoryControl(selection = currentSelection()) {
    mark(categoryButtons(), "data-news-category-option", "multi-chip-control__button--active",
      (key) => selection.includes(key));
  }

  function syncNewsSourceControl(source = normalizeSidebarNewsSource(settings().newsSource)) {
    mark(sourceButtons(), "data-news-source-option", "segmented-control__button--active", (key) => key === source);
  }

  function setDisabled(buttons, disabled) {
    for (const button of buttons) button.disabled = disabled;
  }

  function applyState(state) {
    if (state && typeof state === "object") uiContext.updateState?.(state);
  }

  async function runSaveLoop() {
    saving = true;
    setDisabled(categoryButtons(), true);
    try {
      while (pending) {
        const list = pending;
        pending = null;
        try {
          const state = await bridge.call("SetSidebarNewsCategories", list);
          if (!pending) applyState(state);
        } catch (error) {
          logger.error("SetSidebarNewsCategories failed:", error);
        }
      }
    } finally {
      saving = false;
      setDisabled(categoryButtons(), false);
    }
  }

  /** Shows the selection at once; the native save runs behind, newest selection only. */
  function saveSidebarNewsCategories(keys) {
    const list = filterNewsCategories(keys);
    if (list.length === 0) return Promise.resolve(selectionRequired());
    remembered = list;
    const active = list.includes(uiContext.activeSidebarNewsCategory) ? uiContext.activeSidebarNewsCategory : list[0];
    storeActiveCategory(active);
    syncNewsCategoryControl(list);
    host.updateNews();
    if (!sameList(list, pending)) pending = list;
    if (saving) return Promise.resolve();
    return runSaveLoop();
  }

  function normalizeSidebarNewsSource(key) {
    return normalizeNewsSource(key, locale());
  }

  async function saveSidebarNewsSource(key) {
    const source = normalizeSidebarNewsSource(key);
    syncNewsSourceControl(source);
    const buttons = sourceButtons();
    setDisabled(buttons, true);
    try {
      applyState(await bridge.call("SetSidebarNewsSource", source));
    } catch (error) {
      logger.error("SetSidebarNewsSource failed:", error);
    } finally {
      setDisabled(buttons, false);
    }
  }

  /** The news part of the plugin settings dialog: source buttons and category chips. */
  function renderNewsSettingsSection() {
    const source = normalizeSidebarNewsSource(settings().newsSource);
    const selection = currentSelection();
    const button = (attr, key, label, on, cls) =>
      `<button type="button" class="${cls}${on ? ` ${cls}--active` : ""}" ${attr}="${escapeHTML(key)}" ` +
      `aria-pressed="${on}">${escapeHTML(t(label))}</button>`;
    return `<section class="plugin-settings-section plugin-settings-section--news">
  <div class="segmented-control" role="group">${NEWS_SOURCES.map((s) =>
    button("data-news-source-option", s.key, s.labelKey, s.key === source, "segmented-control__button")).join("")}</div>
  <div class="plugin-settings-section__label">${escapeHTML(t("sidebar.newsSubscriptions"))}</div>
  <div class="multi-chip-control" role="group">${NEWS_CATEGORIES.map((c) =>
    button("data-news-category-option", c.key, c.labelKey, selection.includes(c.key), "multi-chip-control__button"))
    .join("")}</div>
</section>`;
  }

  /** Wires the section inside root: chips toggle among the dialog's active chips, source buttons save. */
  function bindNewsSettingsSection(root) {
    root?.addEventListener("click", (event) => {
      const chip = event.target?.closest?.("[data-news-category-option]");
      if (chip && root.contains(chip)) {
        const key = chip.getAttribute("data-news-category-option");
        // The active chips in the order of the selection shown, so a toggle keeps the user's order.
        const order = currentSelection();
        const rank = (k) => (order.includes(k) ? order.indexOf(k) : order.length);
        const active = [...root.querySelectorAll("[data-news-category-option]")]
          .filter((b) => b.classList.contains("multi-chip-control__button--active"))
          .map((b) => b.getAttribute("data-news-category-option"))
          .sort((a, b) => rank(a) - rank(b));
        const next = active.includes(key) ? active.filter((k) => k !== key) : [...active, key];
        if (filterNewsCategories(next).length === 0) return;
        saveSidebarNewsCategories(next).catch((error) => logger.error("save news categories failed:", error));
        return;
      }
      const source = event.target?.closest?.("[data-news-source-option]");
      if (source && root.contains(source)) {
        saveSidebarNewsSource(source.getAttribute("data-news-source-option"));
      }
    });
  }

  return {
    loadSidebarActiveNewsCategory, resolveSidebarNewsView, selectSidebarNewsCategory, toggleSidebarNewsSubscription,
    saveSidebarNewsCategories, saveSidebarNewsSource, normalizeSidebarNewsSource, syncNewsSourceControl,
    syncNewsCategoryControl, renderNewsSettingsSection, bindNewsSettingsSection,
    currentNewsSelection: () => currentSelection(),
  };
}
