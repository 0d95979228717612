// Page-test harness of the settings window page: settings.html from the
// built tree with the fake bridge, and a state with the settings window's
// fields.
import { serveDir, launchBrowser, distDir, uiState, refuseBrowserDialogs, withServices } from "./harness.mjs";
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
    refuseBrowserDialogs(page);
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
    // The page's policy lets it reach the loopback stand-in named in its storage, as the program's does.
    const stored = String(config.storage["vellomar.backendBaseUrl.v1"] ?? "");
    const services = options.services ?? (stored.startsWith("http://127.0.0.1:") ? [stored] : []);
    await page.goto(`${withServices(`${server.url}settings.html`, services)}#${encodeURIComponent(JSON.stringify(config))}`);
    await page.waitForFunction(() => !!window.__vellomarSettings);
    return {
      page, context, errors, console: consoleLines,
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

/**
 * The window's own open dialog as {title, body}, waited for; then closed
 * with its confirm button ("confirm", the default), its cancel button
 * ("cancel") or left open (null).
 */
export async function windowDialog(page, answer = "confirm") {
  await page.waitForSelector(".settings-dialog-overlay .settings-dialog__text");
  const shown = await page.evaluate(() => ({
    title: document.querySelector(".settings-dialog__title").textContent,
    body: document.querySelector(".settings-dialog__text").textContent,
  }));
  if (answer) {
    await page.click(`.settings-dialog__${answer}`);
    await page.waitForFunction(() => !document.querySelector(".settings-dialog-overlay"));
  }
  return shown;
}
