// Page-test harness of the settings window page: settings.html from the
// built tree with the fake bridge, and a state with the settings window's
// fields.
import { serveDir, launchBrowser, distDir, uiState } from "./harness.mjs";
import { installFakeBridge } from "./fake-bridge.js";

function init(installSource) {
  const config = JSON.parse(decodeURIComponent(location.hash.slice(1) || "%7B%7D"));
  try {
    localStorage.clear();
    for (const [key, value] of Object.entries(config.storage || {})) localStorage.setItem(key, value);
  } catch {}
  if (config.initScript) new Function(config.initScript)();
  // eslint-disable-next-line no-new-func
  if (!config.noBridge) new Function(`return (${installSource})`)()(config);
}

/** A settings-mode state: the fixture with two displays and the settings fields. */
export function settingsState(overrides = {}) {
  return uiState("settings", {
    version: "1.4.0",
    locale: "en-US",
    desktop: {
      userDesktopPath: "/home/ada/Desktop", publicDesktopPath: "", customPaths: ["/srv/shared/$&-docs"], items: null,
    },
    desktopPanelMonitors: [
      { id: "m1", name: "", index: 1, primary: false, scale: 1, bounds: { Left: 0, Top: 0, Right: 1920, Bottom: 1080 } },
      { Id: "m2", Name: "", Index: 2, Primary: true, Scale: 1.5, Bounds: { Left: 1920, Top: 0, Right: 4480, Bottom: 1440 } },
    ],
    desktopPanelMonitorId: "m2",
    ...overrides,
  });
}

/** Shared browser and server for one test file; open() gives a fresh context per case. */
export async function settingsSuite() {
  const server = await serveDir(distDir);
  const browser = await launchBrowser();
  async function open(options = {}) {
    const context = await browser.newContext({
      viewport: options.viewport ?? { width: 860, height: 720 }, locale: options.locale ?? "en-US",
    });
    const page = await context.newPage();
    const errors = [];
    const consoleLines = [];
    page.on("pageerror", (error) => errors.push(error));
    page.on("console", (m) => consoleLines.push({ type: m.type(), text: m.text() }));
    page.on("dialog", (dialog) => {
      consoleLines.push({ type: "dialog", kind: dialog.type(), text: dialog.message() });
      const answer = options.dialogAnswer ?? true;
      if (dialog.type() === "confirm" && !answer) dialog.dismiss().catch(() => {});
      else dialog.accept().catch(() => {});
    });
    if (options.clock) {
      // Time moves only when a test runs the clock.
      const start = new Date("2025-01-06T09:00:00Z").getTime();
      await page.clock.install({ time: start });
      await page.clock.pauseAt(start + 1000).catch(() => page.clock.pauseAt(start + 60000));
    }
    const config = {
      bound: options.bound, results: options.results ?? {}, noEvents: !!options.noEvents, noBridge: !!options.noBridge,
      initScript: options.initScript ?? "", storage: options.storage ?? {},
    };
    await page.addInitScript(init, installFakeBridge.toString());
    await page.goto(`${server.url}settings.html#${encodeURIComponent(JSON.stringify(config))}`);
    await page.waitForFunction(() => !!window.__vellomarSettings);
    return {
      page, context, errors, console: consoleLines,
      dialogs: () => consoleLines.filter((l) => l.type === "dialog"),
      close: () => context.close(),
    };
  }
  return {
    open,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

/** The answers a settings page needs to start, with state as GetState's answer. */
export function startResults(state = settingsState(), more = {}) {
  return { GetState: { value: state }, GetSystemLocale: { value: "en-US" }, ConsumeSettingsIntent: { value: null }, ...more };
}
