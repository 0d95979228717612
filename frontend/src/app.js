// The page script of the panel page (assets/app.js).
import { createPanelPage } from "./runtime/panel-page.js";
import { createItemsController } from "./items/controller.js";
import { createAccountController } from "./account/account-controller.js";
import { createSidebarHost } from "./sidebar/sidebar-host.js";
import { createStorePackageLoader } from "./plugins/store-package-loader.js";
import { createBridgeTrace } from "./runtime/trace.js";
import { createStoreController } from "./store/controller.js";
import { createWidgetData } from "./widgets/widget-data.js";
import { createSettingsViewController } from "./settings/panel-view.js";

const appIconUrl = new URL("./vellomar-app-icon.png", import.meta.url).href;
// One items controller fills the items, search and floating slots.
let itemsController = null;
const controller = (options) => (itemsController ??= createItemsController(options));
// The plugin host; it reaches the sidebar, the store and the theme layers when it needs them.
let packageLoader = null;
const storePackageLoader = (options) => (packageLoader ??= createStorePackageLoader({
  ...options,
  trace: createBridgeTrace(options.logger, options.bridge),
  getSidebarHost: () => page.modules()?.sidebarHost,
  getStore: () => page.modules()?.store,
  getTheme: () => page.theme(),
  showsWidgets: () => page.getLaunchMode() !== "settings",
}));
const page = createPanelPage({
  win: window, doc: document, appIconUrl,
  modules: {
    items: (options) => controller(options).items,
    search: (options) => controller(options).search,
    floating: (options) => controller(options).floating,
    account: (options) => createAccountController({ ...options, sidebarHost: () => page.modules()?.sidebarHost }),
    sidebarHost: (options) => createSidebarHost(options),
    storePackageLoader,
    pluginAutoUpdate: () => packageLoader?.checkAndApplyPluginUpdates(),
    store: (options) => createStoreController(options),
    widgetData: (options) => createWidgetData({ ...options, locale: () => options.i18n.getActiveLocale() }).install(),
    settingsView: (options) => createSettingsViewController({
      ...options, theme: () => page.theme(), modules: () => page.modules(),
    }),
  },
});
// Read-only handles for diagnostics and the page tests.
Object.defineProperty(window, "__vellomarPage", { value: page, configurable: false, writable: false });
Object.defineProperty(window, "__vellomarItems", { get: () => itemsController, configurable: false });
page.boot();
