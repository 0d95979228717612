// The settings window's own catalogue: its keys taken from the pages'
// catalogues, with the texts in which this page differs from the panel
// page's settings view.
import zhPanel from "../i18n/catalog-zh-CN.js";
import enPanel from "../i18n/catalog-en-US.js";

export const SETTINGS_PAGE_KEYS = Object.freeze([
  "common.cancel", "common.confirm", "dialog.removeCustomPath.title", "dialog.removeCustomPath.confirmBody",
  "dialog.createDesktopFailed.title", "settings.aboutDescription", "settings.aboutTitle",
  "settings.aboutWebsiteLabel", "settings.appearanceDescription", "settings.appearanceGalleryHint",
  "settings.appearanceTitle", "settings.autoHideOrbFullscreenDescription",
  "settings.autoHideOrbFullscreenLabel", "settings.autoHideOrbFullscreenOff",
  "settings.autoHideOrbFullscreenOn", "settings.autostartCardOffDescription",
  "settings.autostartCardOnDescription", "settings.autostartCardTitle", "settings.behaviorDescription",
  "settings.behaviorEyebrow", "settings.behaviorTitle", "settings.checkUpdates", "settings.closeAria",
  "settings.customPathsDescription", "settings.customPathsTitle", "settings.desktopIconsCardHiddenDescription",
  "settings.desktopIconsCardTitle", "settings.desktopIconsCardVisibleDescription",
  "settings.desktopPanelDescription", "settings.desktopPanelLabel", "settings.desktopPanelMonitorDefault",
  "settings.desktopPanelMonitorDescription", "settings.desktopPanelMonitorLabel",
  "settings.desktopPanelMonitorPrimary", "settings.desktopPanelMonitorUnavailable", "settings.desktopPanelOff",
  "settings.desktopPanelOn", "settings.desktopPanelOpacityLabel", "settings.desktopPanelOpacityValue",
  "settings.disableAutostart", "settings.displayDescription", "settings.displayEyebrow",
  "settings.displayTitle", "settings.enableAutostart", "settings.feedbackButton",
  "settings.feedbackCategoryIssue", "settings.feedbackCategoryLabel", "settings.feedbackCategoryOther",
  "settings.feedbackCategorySuggestion", "settings.feedbackContactLabel",
  "settings.feedbackContactPlaceholder", "settings.feedbackIntro", "settings.feedbackMessageLabel",
  "settings.feedbackMessagePlaceholder", "settings.feedbackSubmit", "settings.feedbackSubmitting",
  "settings.feedbackSuccessBody", "settings.feedbackSuccessTitle", "settings.feedbackTitle",
  "settings.feedbackValidation", "settings.floatingOrbCardDesktopPanelDescription",
  "settings.floatingOrbCardHiddenDescription", "settings.floatingOrbCardTitle",
  "settings.floatingOrbCardVisibleDescription", "settings.floatingOrbDisabledByDesktopPanel",
  "settings.headerEyebrow", "settings.headerTitle", "settings.hideDesktopIcons", "settings.hideFloatingOrb",
  "settings.hotkeyDescription", "settings.hotkeyErrorInUse", "settings.hotkeyErrorModifierOnly",
  "settings.hotkeyErrorTitle", "settings.hotkeyErrorUnsupported", "settings.hotkeyEyebrow",
  "settings.hotkeyFocusOnly", "settings.hotkeyHint", "settings.hotkeyListening", "settings.hotkeyOpensSearchDescription",
  "settings.hotkeyOpensSearchLabel", "settings.hotkeyOpensSearchOff", "settings.hotkeyOpensSearchOn",
  "settings.hotkeyRecording", "settings.hotkeyReset", "settings.hotkeyTitle", "settings.languageChinese",
  "settings.languageEnglish", "settings.languageSystem", "settings.languageTitle", "settings.layoutClassic",
  "settings.layoutDescription", "settings.layoutTitle", "settings.layoutWorkspace", "settings.noCustomPaths",
  "settings.panelOpacityDescription", "settings.panelOpacityHigh", "settings.panelOpacityLow",
  "settings.panelOpacityStandard", "settings.panelOpacityTitle", "settings.publicDesktopLabel",
  "settings.removeCustomPath", "settings.saveFailedBody", "settings.saveFailedTitle", "settings.showDesktopIcons", "settings.showFloatingOrb",
  "settings.sidebarEyebrow", "settings.supportDescription", "settings.supportEyebrow", "settings.supportTitle",
  "settings.themeDark", "settings.themeLight", "settings.themeSystem", "settings.uiSizeRangeLabel",
  "settings.updateCheckFailedBody", "settings.updateCheckFailedTitle", "settings.updateChecking",
  "settings.updateCheckingButton", "settings.updateDescription", "settings.updateDownload",
  "settings.updateDownloadFailedTitle", "settings.updateDownloadKeepOpenHint", "settings.updateDownloaded",
  "settings.updateDownloading", "settings.updateDownloadingButton", "settings.updateInstall",
  "settings.updateInstallFailedTitle", "settings.updateInstalling", "settings.updateInstallingButton",
  "settings.updateNotesLine", "settings.updateProgressDetail", "settings.updateProgressPercent",
  "settings.updateStatusAvailable", "settings.updateStatusFailed", "settings.updateStatusLatest",
  "settings.updateTitle", "settings.updateUnavailableBody", "settings.updateUnknownError",
  "settings.userDesktopLabel",
]);

const OWN_TEXTS = Object.freeze({
  "en-US": {
    "settings.displayEyebrow": "Display & Theme",
    "settings.behaviorEyebrow": "Startup & Interaction",
    "settings.supportEyebrow": "About & Support",
    // A section's heading reads as its navigation entry.
    "settings.displayTitle": "Display & Theme",
    "settings.behaviorTitle": "Startup & Interaction",
    "settings.supportTitle": "About & Support",
    "settings.uiSizeRangeLabel": "Interface size",
    "settings.panelOpacityTitle": "Panel transparency",
    "settings.panelOpacityDescription": "Choose how much of the desktop shows through the panel.",
    "settings.appearanceGalleryHint": "Time-based themes adjust panel brightness by time of day.",
    "settings.hotkeyHint": "Click the shortcut button, then press a new combo with Ctrl, Alt, or Shift.",
    "settings.hotkeyRecording": "Recording...",
    "settings.hotkeyErrorInUse": "That shortcut is already used by another app.",
    "settings.hotkeyErrorUnsupported": "Supported keys: letters, digits, F1-F12, Space, Enter, Tab, Backspace, Delete, arrows.",
    "settings.hotkeyErrorModifierOnly": "Include at least one of Ctrl, Alt, or Shift.",
    "settings.hotkeyOpensSearchLabel": "Focus search on shortcut",
    "settings.hotkeyOpensSearchDescription": "Opening the panel with the shortcut puts the cursor in the search field.",
    "settings.customPathsDescription": "Files in these folders show in the panel next to the desktop. Removing a folder never deletes files.",
    "settings.userDesktopLabel": "Your desktop",
    "settings.noCustomPaths": "No custom paths yet",
    "settings.removeCustomPath": "Remove",
    "settings.enableAutostart": "Enable autostart",
    "settings.disableAutostart": "Disable autostart",
    "settings.showDesktopIcons": "Show desktop icons",
    "settings.aboutWebsiteLabel": "Website",
    "dialog.removeCustomPath.title": "Stop syncing path",
    "dialog.removeCustomPath.confirmBody": "Stop syncing {path}? Files will not be deleted.",
    "dialog.createDesktopFailed.title": "Could not change paths",
  },
  "zh-CN": {
    "settings.displayEyebrow": "显示与主题",
    "settings.behaviorEyebrow": "启动与交互",
    "settings.supportEyebrow": "关于与支持",
    "settings.displayTitle": "显示与主题",
    "settings.behaviorTitle": "启动与交互",
    "settings.supportTitle": "关于与支持",
    "settings.uiSizeRangeLabel": "界面大小",
    "settings.panelOpacityTitle": "面板透明度",
    "settings.panelOpacityDescription": "选择面板透出桌面的程度。",
    "settings.appearanceGalleryHint": "时间主题会随早/中/晚/夜自动调整面板明暗。",
    "settings.hotkeyHint": "点击快捷键按钮，然后按下包含 Ctrl、Alt 或 Shift 的新组合键。",
    "settings.hotkeyRecording": "正在录制...",
    "settings.hotkeyErrorInUse": "该快捷键已被其他应用占用。",
    "settings.hotkeyErrorUnsupported": "支持的按键：字母、数字、F1-F12、空格、回车、Tab、退格、Delete、方向键。",
    "settings.hotkeyErrorModifierOnly": "请至少包含 Ctrl、Alt 或 Shift 之一。",
    "settings.hotkeyOpensSearchLabel": "快捷键打开时聚焦搜索",
    "settings.hotkeyOpensSearchDescription": "用快捷键打开面板时，光标直接进入搜索框。",
    "settings.customPathsDescription": "这些文件夹中的文件会与桌面一起显示在面板中。移除文件夹不会删除文件。",
    "settings.userDesktopLabel": "你的桌面",
    "settings.noCustomPaths": "还没有自定义路径",
    "settings.removeCustomPath": "移除",
    "settings.enableAutostart": "开启开机自启",
    "settings.disableAutostart": "关闭开机自启",
    "settings.showDesktopIcons": "显示桌面图标",
    "settings.aboutWebsiteLabel": "网站",
    "dialog.removeCustomPath.title": "停止同步路径",
    "dialog.removeCustomPath.confirmBody": "确定停止同步 {path} 吗？文件不会被删除。",
    "dialog.createDesktopFailed.title": "无法修改路径",
  },
});

function pageCatalog(panel, locale) {
  const catalog = {};
  for (const key of SETTINGS_PAGE_KEYS) catalog[key] = OWN_TEXTS[locale][key] ?? panel[key];
  catalog["settings.sidebarEyebrow"] = "VELLOMAR SETTINGS";
  return Object.freeze(catalog);
}

export const SETTINGS_CATALOGS = Object.freeze({
  "zh-CN": pageCatalog(zhPanel, "zh-CN"),
  "en-US": pageCatalog(enPanel, "en-US"),
});

/** The keys whose texts differ from the panel page's. */
export const OWN_TEXT_KEYS = Object.freeze(Object.keys(OWN_TEXTS["en-US"]));
