// The agenda entry editor, shown through the page's dialog queue.
import {
  AGENDA_TAG_MAX, agendaDateKey, agendaStartAt, agendaTimeText, cutCodePoints, defaultAgendaStart, newAgendaId,
} from "./agenda-rules.js";
import { escapeHTML } from "./escape.js";

function editorMarkup({ t, item, dateValue, timeValue }) {
  const e = escapeHTML;
  const field = (label, control) =>
    `<label class="agenda-editor__field"><span class="agenda-editor__label">${e(t(label))}</span>${control}</label>`;
  return `<form class="agenda-editor" data-agenda-form novalidate>
  <p class="agenda-editor__error" data-agenda-error hidden>${e(t("agenda.dateRequired"))}</p>
  ${field("agenda.titleLabel", `<input class="agenda-editor__input" name="title" type="text" placeholder="${e(t("agenda.titlePlaceholder"))}" value="${e(item?.title ?? "")}">`)}
  <div class="agenda-editor__row">
    ${field("agenda.dateLabel", `<input class="agenda-editor__input" name="date" type="date" required value="${e(dateValue)}">`)}
    ${field("agenda.timeLabel", `<input class="agenda-editor__input" name="time" type="time" required value="${e(timeValue)}">`)}
  </div>
  ${field("agenda.tagLabel", `<input class="agenda-editor__input" name="tag" type="text" maxlength="${AGENDA_TAG_MAX}" placeholder="${e(t("agenda.tagPlaceholder"))}" value="${e(item?.tag ?? "")}">`)}
  ${field("agenda.notesLabel", `<textarea class="agenda-editor__input agenda-editor__notes" name="body" placeholder="${e(t("agenda.notesPlaceholder"))}">${e(item?.body ?? "")}</textarea>`)}
  <label class="agenda-editor__check"><input name="completed" type="checkbox"${item?.completed ? " checked" : ""}><span>${e(t("agenda.completedLabel"))}</span></label>
  <div class="agenda-editor__actions">
    ${item ? `<button type="button" class="agenda-editor__delete" data-agenda-delete>${e(t("common.delete"))}</button>` : ""}
    <button type="submit" class="agenda-editor__save">${e(t("common.save"))}</button>
  </div>
</form>`;
}

/**
 * Opens the editor for item (or a new entry on dateKey). onSave(entry,
 * dateKey) and onDelete(id) run before the dialog closes. Resolves when the
 * dialog closed.
 */
export function openAgendaEditor({ doc, t, uiContext, now, item, dateKey, onSave, onDelete }) {
  const start = item && Number.isFinite(Date.parse(item.startAt))
    ? new Date(Date.parse(item.startAt)) : defaultAgendaStart(dateKey, now());
  const markup = editorMarkup({ t, item, dateValue: agendaDateKey(start), timeValue: agendaTimeText(start) });
  const close = () => uiContext.panelModalDismissCurrent?.();

  function bind() {
    const form = doc.querySelector("[data-agenda-form]");
    if (!form) return;
    const value = (name) => form.elements.namedItem(name)?.value ?? "";
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const date = value("date").trim();
      const startAt = agendaStartAt(date, value("time"));
      const error = form.querySelector("[data-agenda-error]");
      if (!startAt) {
        if (error) error.hidden = false;
        form.elements.namedItem("date")?.focus();
        return;
      }
      const stamp = now().getTime();
      await onSave({
        id: item?.id || newAgendaId(stamp),
        type: "task",
        title: value("title").trim() || t("agenda.untitled"),
        body: value("body").trim(),
        completed: form.elements.namedItem("completed")?.checked === true,
        startAt,
        hasTime: true,
        tag: cutCodePoints(value("tag").trim(), AGENDA_TAG_MAX),
        priority: "normal",
        createdAt: item?.createdAt ?? stamp,
        updatedAt: stamp,
      }, date);
      close();
    });
    form.querySelector("[data-agenda-delete]")?.addEventListener("click", async () => {
      await onDelete(item.id);
      close();
    });
    // The dialog focuses its close button right after this; the title field comes after that.
    queueMicrotask(() => form.elements.namedItem("title")?.focus({ preventScroll: true }));
  }

  return Promise.resolve(uiContext.showPanelModal?.({
    kind: "alert", title: t(item ? "agenda.editTitle" : "agenda.add"), htmlMessage: markup,
    hideActions: true, showCloseButton: true, onOpen: bind,
  }));
}
