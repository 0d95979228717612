// The settings dialog of one widget, shown through the page's dialog queue:
// the news source and categories and the cloud-sync switch (drawn by the
// widget data), the weather city form, the size chips in the workspace layout and the
// command buttons.
import { escapeHTML } from "./format.js";
import { WEATHER_ID } from "./weather-widget.js";
import { supportedSizesOf } from "./grid-model.js";

export const NEWS_ID = "vellomar.plugin.news";

export const SETTINGS_COMMAND_DELAY_MS = 80;

/** "Error: x" → "x": the message of an error or the text of anything else. */
export function errorText(error) {
  return String(error?.message ?? error ?? "");
}

/**
 * Options: t, doc, win, bridge, uiContext, logger, definition, entry (the
 * layout entry or null), workspace (bool), cityText, setSize(size),
 * runCommand(name), applyState(state).
 */
export function openPluginSettingsDialog(options) {
  const { t, doc, win, bridge, uiContext, logger, definition, entry, workspace, cityText } = options;
  const title = `${t(definition.titleKey)} · ${t("plugins.settings")}`;
  const sections = [];
  if (definition.id === NEWS_ID) sections.push(uiContext.renderNewsSettingsSection?.() ?? "");
  if (definition.id === WEATHER_ID) {
    sections.push(`<form class="plugin-settings-section plugin-settings-form" data-plugin-settings-form="weather-location">
      <label class="plugin-settings-section__label">${escapeHTML(t("sidebar.changeCityTitle"))}
        <input class="plugin-settings-input" type="text" name="city" autocomplete="off" value="${escapeHTML(cityText)}"
          placeholder="${escapeHTML(t("sidebar.changeCityPlaceholder"))}"></label>
      <button class="plugin-settings-save" type="submit">${escapeHTML(t("common.save"))}</button></form>`);
  }
  sections.push(uiContext.renderPluginCloudSyncSection?.(definition.id) ?? "");
  if (workspace && entry) {
    const chips = supportedSizesOf(definition).map((size) => `<button type="button" class="plugin-settings-chip${
      size === entry.size ? " plugin-settings-chip--active" : ""}" data-plugin-layout-option="${escapeHTML(size)}"
      aria-pressed="${size === entry.size}">${escapeHTML(size)}</button>`).join("");
    sections.push(`<div class="plugin-settings-section"><span class="plugin-settings-section__label">${
      escapeHTML(t("plugins.layout"))}</span><div class="plugin-settings-chips">${chips}</div></div>`);
  }
  if (definition.widgetType === "notes") {
    sections.push(`<div class="plugin-settings-section"><button type="button" class="plugin-settings-command"
      data-plugin-settings-command="add-note">${escapeHTML(t("plugins.addNote"))}</button></div>`);
  }
  const shown = uiContext.showPanelModal({
    kind: "alert", title, hideActions: true, showCloseButton: true,
    htmlMessage: `<div class="plugin-settings-panel" data-plugin-settings-id="${escapeHTML(definition.id)}">${sections.join("")}</div>`,
  });
  // The queue may show the dialog later, after the one open now.
  whenShown(doc, win, (panel) => bindPanel(panel, options));
  return shown;
}

function whenShown(doc, win, bind) {
  const find = () => {
    const panel = doc.querySelector(".plugin-settings-panel:not([data-bound])");
    if (panel) panel.dataset.bound = "1";
    return panel;
  };
  const panel = find();
  if (panel) {
    bind(panel);
    return;
  }
  const body = doc.getElementById("panelModalBody");
  if (!body || typeof win.MutationObserver !== "function") return;
  const observer = new win.MutationObserver(() => {
    const shown = find();
    if (!shown) return;
    observer.disconnect();
    bind(shown);
  });
  observer.observe(body, { childList: true });
}

function bindPanel(panel, options) {
  const { t, win, bridge, uiContext, logger, definition } = options;
  try {
    if (definition.id === NEWS_ID) uiContext.bindNewsSettingsSection?.(panel);
    uiContext.bindPluginCloudSyncSection?.(panel);
  } catch (error) {
    logger.error("plugin settings section failed:", error);
  }
  const close = () => uiContext.resolvePanelModal?.(undefined);
  panel.addEventListener("click", (event) => {
    const chip = event.target.closest("[data-plugin-layout-option]");
    if (chip) {
      options.setSize(chip.dataset.pluginLayoutOption);
      for (const other of panel.querySelectorAll("[data-plugin-layout-option]")) {
        const active = other === chip;
        other.classList.toggle("plugin-settings-chip--active", active);
        other.setAttribute("aria-pressed", String(active));
      }
      return;
    }
    const command = event.target.closest("[data-plugin-settings-command]");
    if (command) {
      close();
      win.setTimeout(() => options.runCommand(command.dataset.pluginSettingsCommand), SETTINGS_COMMAND_DELAY_MS);
    }
  });
  const form = panel.querySelector('[data-plugin-settings-form="weather-location"]');
  form?.addEventListener("submit", async (event) => {
    event.preventDefault();
    const input = form.querySelector("input");
    const button = form.querySelector("button");
    const place = input.value.trim();
    if (!place) {
      input.focus();
      return;
    }
    button.disabled = true;
    try {
      const state = await bridge.call("SetSidebarWeatherLocation", place);
      if (state && typeof state === "object") options.applyState(state);
      close();
    } catch (error) {
      close();
      uiContext.panelAlert?.(t("sidebar.changeCityErrorTitle"), errorText(error));
    } finally {
      button.disabled = false;
    }
  });
}
