// The markup of the settings views: the same structure in the settings
// window page and in the panel page's settings view. Texts are filled by
// the translation of data-i18n attributes; the release-notes block is the
// settings window's alone.

const SECTIONS = Object.freeze([
  ["settings-section-display", "settings.displayEyebrow"],
  ["settings-section-layout", "settings.layoutTitle"],
  ["settings-section-hotkey", "settings.hotkeyEyebrow"],
  ["settings-section-behavior", "settings.behaviorEyebrow"],
  ["settings-section-support", "settings.supportEyebrow"],
]);

const text = (key, tag = "span", cls = "") => `<${tag}${cls ? ` class="${cls}"` : ""} data-i18n="${key}"></${tag}>`;

function nav() {
  return SECTIONS.map(([target, key], index) => `
        <button class="settings-nav__item${index === 0 ? " active" : ""}" type="button" data-target="${target}"
                ${index === 0 ? 'aria-current="page"' : ""} data-i18n="${key}"></button>`).join("");
}

function segmented(attr, options, extra = "") {
  return `<div class="segmented-control" role="group" ${extra}>${options.map(([value, key]) => `
            <button class="segmented-control__button" type="button" data-${attr}="${value}" aria-pressed="false"
                    data-i18n="${key}"></button>`).join("")}
          </div>`;
}

function row(titleKey, descriptionKey, control) {
  return `<div class="settings-row">
          <div class="settings-row__text">${text(titleKey, "h3", "settings-row__title")}${
    descriptionKey ? text(descriptionKey, "p", "settings-row__description") : ""}</div>
          <div class="settings-row__control">${control}</div>
        </div>`;
}

function settingSwitch(id) {
  return `<button id="${id}" class="setting-switch" type="button" role="switch" aria-checked="false">
            <span class="setting-switch__thumb" aria-hidden="true"></span></button>`;
}

function actionCard(id, titleKey) {
  return `<button id="${id}" class="settings-action-card settings-action-card--off" type="button" aria-pressed="false">
            ${text(titleKey, "span", "settings-action-card__title")}
            <span class="settings-action-card__description" data-action-card-description></span>
            <span class="settings-action-card__switch" aria-hidden="true"><span></span></span>
          </button>`;
}

function section(id, titleKey, descriptionKey, body, first = false) {
  return `
      <section id="${id}" class="settings-section"${first ? "" : ' hidden aria-hidden="true"'}>
        <header class="settings-section__header">${text(titleKey, "h2", "settings-section__title")}${
    descriptionKey ? text(descriptionKey, "p", "settings-section__description") : ""}</header>
        ${body}
      </section>`;
}

function displaySection() {
  return section("settings-section-display", "settings.displayTitle", "settings.displayDescription", `
        <div class="settings-card">
        ${row("settings.uiSizeRangeLabel", "", `<input id="uiSizeInput" class="settings-range settings-range--long" type="range" min="50"
              max="300" step="5" value="180" data-i18n-attr="aria-label:settings.uiSizeRangeLabel">
            <span id="uiSizeValue" class="settings-range__value">180%</span>`)}
        ${row("settings.panelOpacityTitle", "settings.panelOpacityDescription", segmented("panel-opacity-option", [
    ["low", "settings.panelOpacityLow"], ["standard", "settings.panelOpacityStandard"],
    ["high", "settings.panelOpacityHigh"]]))}
        <div id="themeSetting" class="theme-setting">
        ${row("settings.appearanceTitle", "settings.appearanceDescription", `${segmented("theme-option", [
    ["system", "settings.themeSystem"], ["light", "settings.themeLight"], ["dark", "settings.themeDark"]],
  'id="themeModeControl"')}
            <p id="themeGalleryHint" class="theme-setting__hint" hidden></p>`)}
        </div>
        ${row("settings.languageTitle", "", segmented("language-option", [
    ["system", "settings.languageSystem"], ["zh-CN", "settings.languageChinese"],
    ["en-US", "settings.languageEnglish"]]))}
        </div>`, true);
}

function layoutSection() {
  const option = (value, key) => `
          <button class="layout-option" type="button" data-layout-option="${value}" aria-pressed="false">
            <span class="layout-option__picture layout-option__picture--${value}" aria-hidden="true">
              <span></span><span></span><span></span></span>
            ${text(key, "span", "layout-option__name")}
          </button>`;
  return section("settings-section-layout", "settings.layoutTitle", "settings.layoutDescription", `
        <div class="layout-options">${option("classic", "settings.layoutClassic")}${option("workspace", "settings.layoutWorkspace")}
        </div>`);
}

function hotkeySection() {
  return section("settings-section-hotkey", "settings.hotkeyTitle", "settings.hotkeyDescription", `
        <div class="settings-card">
          <div class="shortcut-recorder">
            <button id="globalHotkeyButton" class="shortcut-display" type="button" aria-pressed="false"
                    data-i18n-attr="aria-label:settings.hotkeyRecordAria">Ctrl + Alt + Space</button>
            <button id="resetHotkeyButton" class="settings-button" type="button" data-i18n="settings.hotkeyReset"></button>
          </div>
          <p id="globalHotkeyHint" class="shortcut-recorder__hint" aria-live="polite"></p>
        ${row("settings.hotkeyOpensSearchLabel", "settings.hotkeyOpensSearchDescription", settingSwitch("hotkeyOpensSearchButton"))}
        </div>`);
}

function behaviorSection() {
  return section("settings-section-behavior", "settings.behaviorTitle", "settings.behaviorDescription", `
        <div class="settings-card">
        ${row("settings.autoHideOrbFullscreenLabel", "settings.autoHideOrbFullscreenDescription", settingSwitch("autoHideOrbFullscreenButton"))}
        ${row("settings.desktopPanelLabel", "settings.desktopPanelDescription", settingSwitch("desktopPanelButton"))}
        ${row("settings.desktopPanelMonitorLabel", "settings.desktopPanelMonitorDescription",
    '<select id="desktopPanelMonitorSelect" class="settings-select"></select>')}
        ${row("settings.desktopPanelOpacityLabel", "", `<input id="desktopPanelOpacityInput" class="settings-range" type="range"
              min="0" max="100" step="1" value="14" data-i18n-attr="aria-label:settings.desktopPanelOpacityLabel">
            <span id="desktopPanelOpacityValue" class="settings-range__value">14%</span>`)}
        </div>
        <div class="settings-action-cards">
          ${actionCard("toggleDesktopButton", "settings.desktopIconsCardTitle")}
          ${actionCard("floatingOrbButton", "settings.floatingOrbCardTitle")}
          ${actionCard("autoStartButton", "settings.autostartCardTitle")}
        </div>
        <div class="settings-card custom-paths">
          <div class="custom-paths__head">
            <div>${text("settings.customPathsTitle", "h3", "settings-row__title")}${
    text("settings.customPathsDescription", "p", "settings-row__description")}</div>
            <button id="addCustomPathButton" class="settings-button settings-button--add" type="button"
                    data-i18n-attr="aria-label:settings.addCustomPath;title:settings.addCustomPath">+</button>
          </div>
          <dl class="custom-paths__known">
            <dt data-i18n="settings.userDesktopLabel"></dt><dd id="userDesktopPath">--</dd>
            <dt data-i18n="settings.publicDesktopLabel"></dt><dd id="publicDesktopPath">--</dd>
          </dl>
          <ul id="customPathsList" class="custom-paths__list"></ul>
        </div>`);
}

function supportSection(withNotes) {
  const notes = withNotes ? `
            <div id="updateNotes" class="about-card__notes" hidden>
              ${text("settings.updateNotesLine", "p", "about-card__notes-title")}
              <ul id="updateNotesList"></ul>
            </div>` : "";
  return section("settings-section-support", "settings.supportTitle", "settings.supportDescription", `
        <div class="settings-card about-card">
          ${text("settings.aboutTitle", "h3", "settings-row__title")}
          ${text("settings.aboutDescription", "p", "settings-row__description")}
          <p class="about-card__site">${text("settings.aboutWebsiteLabel")}
            <a id="officialWebsiteLink" class="about-card__link" href="#"></a></p>
          <button id="feedbackButton" class="settings-button" type="button" data-i18n="settings.feedbackButton"></button>
          <div class="about-card__updates">
            ${text("settings.updateTitle", "h3", "settings-row__title")}
            <p id="updateStatusLine" class="about-card__status"></p>${notes}
            <div id="updateProgress" class="update-progress" hidden>
              <div id="updateProgressBar" class="update-progress__bar"></div>
            </div>
            <p id="updateProgressText" class="update-progress__text" hidden></p>
            <p id="updateDownloadHint" class="update-progress__hint" hidden data-i18n="settings.updateDownloadKeepOpenHint"></p>
            <button id="checkUpdatesButton" class="settings-button settings-button--primary" type="button"
                    data-i18n="settings.checkUpdates"></button>
          </div>
        </div>`);
}

/** The settings frame: sidebar, header and the five sections. */
export function settingsMarkup({ withNotes = true, appIconUrl = "" } = {}) {
  return `
  <div class="settings-frame">
  <div class="settings-canvas settings-layout">
    <aside class="settings-sidebar">
      <div class="settings-brand">
        ${appIconUrl ? `<img class="settings-brand__icon" src="${appIconUrl}" alt="" width="40" height="40">` : ""}
        <div>
          ${text("settings.sidebarEyebrow", "p", "settings-brand__eyebrow")}
          <p class="settings-brand__name">Vellomar</p>
          <p id="appVersionLabel" class="settings-brand__version">v--</p>
        </div>
      </div>
      <nav class="settings-nav">${nav()}
      </nav>
    </aside>
    <div class="settings-main">
      <header class="settings-header">
        <div>${text("settings.headerEyebrow", "p", "settings-header__eyebrow")}${text("settings.headerTitle", "h1", "settings-header__title")}</div>
        <button id="hideWindowButton" class="settings-close" type="button"
                data-i18n-attr="aria-label:settings.closeAria;title:settings.closeWindow">×</button>
      </header>
      <div id="settingsScroll" class="settings-scroll">
      ${displaySection()}${layoutSection()}${hotkeySection()}${behaviorSection()}${supportSection(withNotes)}
      </div>
    </div>
  </div>
  </div>`;
}
