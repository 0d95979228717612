// The page script of the panel page (assets/app.js).
import { createPanelPage } from "./runtime/panel-page.js";

const appIconUrl = new URL("./vellomar-app-icon.png", import.meta.url).href;
const page = createPanelPage({ win: window, doc: document, appIconUrl });
// Read-only handle for diagnostics and the page tests.
Object.defineProperty(window, "__vellomarPage", { value: page, configurable: false, writable: false });
page.boot();
