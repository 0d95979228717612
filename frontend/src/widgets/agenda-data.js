// The agenda's data side in the page: entries and view in browser storage,
// the view state (day or month, selected day, month picker), the entry
// actions of the click protocol, and the cloud push after a change.
import {
  agendaDateKey, normalizeAgendaItem, normalizeAgendaItems, normalizeAgendaView, parseAgendaDateKey,
} from "./agenda-rules.js";
import { readStoredJSON, readStoredText, writeStoredJSON, writeStoredText } from "./storage.js";
import { openAgendaEditor } from "./agenda-editor.js";

export const AGENDA_ITEMS_KEY = "vellomar.sidebarAgenda.v1";
export const AGENDA_VIEW_KEY = "vellomar.sidebarAgendaView.v1";
export const AGENDA_PLUGIN = "vellomar.plugin.agenda";
const COMPACT_SIZES = new Set(["2x2", "1x2"]);

/**
 * Options: doc, t, logger, uiContext, storage, now (clock), cloud
 * ({ agendaChanged, isApplying }), host ({ renderCard(id) }).
 */
export function createAgendaData({ doc, t, logger, uiContext, storage, now = () => new Date(), cloud, host }) {
  const render = () => host.renderCard(AGENDA_PLUGIN);

  function loadSidebarAgendaItems() {
    const raw = readStoredJSON(storage, AGENDA_ITEMS_KEY, { logger, warning: "failed to load sidebar agenda items", fallback: [] });
    uiContext.sidebarAgendaItems = normalizeAgendaItems(raw, { now: now().getTime(), cap: Infinity });
    return uiContext.sidebarAgendaItems;
  }

  /** Normalises, stores and (unless pulled data is being applied) pushes the entries. */
  async function saveSidebarAgendaItems(items) {
    const list = normalizeAgendaItems(items, { now: now().getTime(), cap: Infinity });
    uiContext.sidebarAgendaItems = list;
    writeStoredJSON(storage, AGENDA_ITEMS_KEY, list, { logger, warning: "failed to save sidebar agenda items" });
    if (!cloud.isApplying()) await cloud.agendaChanged();
    return list;
  }

  function loadSidebarAgendaView() {
    const stored = readStoredText(storage, AGENDA_VIEW_KEY, { logger, warning: "failed to load sidebar agenda view" });
    uiContext.activeAgendaView = normalizeAgendaView(stored);
    return uiContext.activeAgendaView;
  }

  function saveSidebarAgendaView(view) {
    uiContext.activeAgendaView = normalizeAgendaView(view);
    writeStoredText(storage, AGENDA_VIEW_KEY, uiContext.activeAgendaView, { logger, warning: "failed to save sidebar agenda view" });
  }

  function selectedDate() {
    return parseAgendaDateKey(uiContext.activeAgendaSelectedDate) ? uiContext.activeAgendaSelectedDate : agendaDateKey(now());
  }

  function selectSidebarAgendaDate(key) {
    if (!parseAgendaDateKey(key)) return false;
    uiContext.activeAgendaSelectedDate = String(key).trim();
    return true;
  }

  function cardSize() {
    const entry = (uiContext.sidebarPluginLayout ?? []).find((e) => e?.id === AGENDA_PLUGIN);
    return entry?.size ?? "2x2";
  }

  /** The agenda fields of the widget context for a card of the given size. */
  function agendaContext(size = cardSize()) {
    return {
      agendaItems: uiContext.sidebarAgendaItems ?? [],
      agendaView: COMPACT_SIZES.has(size) ? "day" : normalizeAgendaView(uiContext.activeAgendaView),
      agendaSelectedDate: selectedDate(),
      agendaPickerOpen: uiContext.activeAgendaPickerOpen === true,
      agendaPickerYear: Number.isInteger(uiContext.activeAgendaPickerYear)
        ? uiContext.activeAgendaPickerYear : now().getFullYear(),
    };
  }

  const findItem = (id) => (uiContext.sidebarAgendaItems ?? []).find((item) => item.id === id) ?? null;

  async function toggleSidebarAgendaItem(id) {
    const items = uiContext.sidebarAgendaItems ?? [];
    if (!items.some((item) => item.id === id)) return;
    await saveSidebarAgendaItems(items.map((item) => item.id === id
      ? { ...item, completed: !item.completed, updatedAt: now().getTime() } : item));
    render();
  }

  async function removeItem(id) {
    await saveSidebarAgendaItems((uiContext.sidebarAgendaItems ?? []).filter((item) => item.id !== id));
    render();
  }

  async function deleteSidebarAgendaItem(id) {
    if (!findItem(id)) return;
    const yes = await uiContext.panelConfirm?.(t("agenda.deleteItem"), t("agenda.deleteItemBody"),
      { confirmLabel: t("common.delete"), danger: true });
    if (yes === true) await removeItem(id);
  }

  /** A submitted editor: the entry in place (or first when new), saved; its day becomes the selected one. */
  async function storeEditedItem(entry, dateKey) {
    const items = uiContext.sidebarAgendaItems ?? [];
    const item = normalizeAgendaItem(entry, now().getTime());
    const at = items.findIndex((existing) => existing.id === item.id);
    const next = at >= 0 ? items.map((existing, i) => (i === at ? item : existing)) : [item, ...items];
    await saveSidebarAgendaItems(next);
    selectSidebarAgendaDate(dateKey);
    uiContext.activeAgendaPickerOpen = false;
    render();
  }

  function openAgendaItemDialog(id, dateKey) {
    return openAgendaEditor({
      doc, t, uiContext, now,
      item: id ? findItem(id) : null,
      dateKey: parseAgendaDateKey(dateKey) ? dateKey : "",
      onSave: storeEditedItem,
      onDelete: removeItem,
    });
  }

  function pickMonth(month) {
    const m = String(month ?? "").trim() === "" ? NaN : Number(month);
    if (!Number.isInteger(m) || m < 0 || m > 11) return;
    const year = agendaContext().agendaPickerYear;
    selectSidebarAgendaDate(agendaDateKey(new Date(year, m, 1)));
    uiContext.activeAgendaPickerOpen = false;
    if (!COMPACT_SIZES.has(cardSize()) && normalizeAgendaView(uiContext.activeAgendaView) !== "month") {
      saveSidebarAgendaView("month");
    }
    render();
  }

  /** The agenda part of the click protocol; true when the action was the agenda's. */
  function handleAgendaAction(action, button) {
    const data = (name) => button?.getAttribute?.(name) ?? "";
    const run = (promise) => Promise.resolve(promise).catch((error) => logger.error(`${action} failed:`, error));
    switch (action) {
      case "add-agenda-item": run(openAgendaItemDialog(null, data("data-agenda-date"))); return true;
      case "edit-agenda-item": run(openAgendaItemDialog(data("data-agenda-id"))); return true;
      case "toggle-agenda-item": run(toggleSidebarAgendaItem(data("data-agenda-id"))); return true;
      case "delete-agenda-item": run(deleteSidebarAgendaItem(data("data-agenda-id"))); return true;
      case "set-agenda-view": saveSidebarAgendaView(data("data-agenda-view")); render(); return true;
      case "select-agenda-date": if (selectSidebarAgendaDate(data("data-agenda-date"))) render(); return true;
      case "agenda-pick-month": {
        const open = uiContext.activeAgendaPickerOpen !== true;
        uiContext.activeAgendaPickerOpen = open;
        if (open) uiContext.activeAgendaPickerYear = parseAgendaDateKey(selectedDate()).getFullYear();
        render();
        return true;
      }
      case "agenda-picker-prev-year":
      case "agenda-picker-next-year":
        uiContext.activeAgendaPickerYear = agendaContext().agendaPickerYear + (action.endsWith("prev-year") ? -1 : 1);
        render();
        return true;
      case "agenda-picker-select-month": pickMonth(data("data-agenda-picker-month")); return true;
      default: return false;
    }
  }

  return {
    loadSidebarAgendaItems, saveSidebarAgendaItems, loadSidebarAgendaView, saveSidebarAgendaView,
    selectSidebarAgendaDate, openAgendaItemDialog, toggleSidebarAgendaItem, deleteSidebarAgendaItem,
    handleAgendaAction, agendaContext,
  };
}
