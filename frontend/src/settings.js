// The page script of the settings window (assets/settings.js).
import { createSettingsPage } from "./settings/page.js";

const appIconUrl = new URL("./vellomar-app-icon.png", import.meta.url).href;
const settingsPage = createSettingsPage({ win: window, doc: document, appIconUrl });
// A read-only handle for diagnostics and the page tests.
Object.defineProperty(window, "__vellomarSettings", { value: settingsPage, configurable: false, writable: false });
settingsPage.start().catch((error) => console.error("settings page start failed:", error));
