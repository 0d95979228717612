// Page-test harness: serves the built pages from a loopback server under the
// program's own page policy, drives Debian's Chromium through
// playwright-core with a fake bridge, and loads the UIState fixtures. A page
// that opens the browser's own alert, confirm or prompt fails its test.
import http from "node:http";
import { afterEach } from "node:test";
import { readFile, stat } from "node:fs/promises";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { installFakeBridge } from "./fake-bridge.js";
import { pagePolicy, servicesOf } from "./page-policy.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const frontendDir = path.resolve(here, "../../..");
export const distDir = process.env.VELLOMAR_PAGES_DIST || path.join(frontendDir, "dist");
export const screenshotDir = process.env.VELLOMAR_SCREENSHOT_DIR ||
  path.resolve(frontendDir, "..", "build", "screenshots");

const CHROMIUM = process.env.VELLOMAR_CHROMIUM || "/usr/bin/chromium";
const CHROMIUM_ARGS = [
  "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
  "--disable-sync", "--no-first-run", "--font-render-hinting=none",
];

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".json": "application/json",
};

// The browser's own dialogs that pages opened: each fails the test it came in.
const browserDialogs = [];

afterEach(() => {
  const seen = browserDialogs.splice(0);
  if (seen.length) throw new Error(`the page opened the browser's own dialog: ${JSON.stringify(seen)}`);
});

/** Records and dismisses a dialog of the browser's own (window.alert, confirm, prompt). */
export function refuseBrowserDialogs(page) {
  page.on("dialog", (dialog) => {
    browserDialogs.push({ kind: dialog.type(), text: dialog.message() });
    dialog.dismiss().catch(() => {});
  });
}

/**
 * Serves dir on 127.0.0.1; resolves { url, close }. Documents carry the
 * program's page policy for the web-service addresses named in their
 * "service" parameters.
 */
export async function serveDir(dir) {
  const server = http.createServer(async (req, res) => {
    try {
      const url = new URL(req.url, "http://127.0.0.1");
      const rel = decodeURIComponent(url.pathname === "/" ? "/index.html" : url.pathname);
      const file = path.resolve(dir, "." + rel);
      if (!file.startsWith(path.resolve(dir) + path.sep)) throw new Error("outside");
      if (!(await stat(file)).isFile()) throw new Error("not a file");
      const headers = { "content-type": TYPES[path.extname(file)] || "application/octet-stream" };
      if (path.extname(file) === ".html") headers["content-security-policy"] = pagePolicy(servicesOf(url));
      res.writeHead(200, headers);
      res.end(await readFile(file));
    } catch {
      res.writeHead(404, { "content-type": "text/plain" });
      res.end("not found");
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) };
}

/** Launches Chromium (a fresh temporary profile per launch). */
export function launchBrowser() {
  if (!existsSync(path.join(distDir, "index.html"))) {
    throw new Error(`built pages missing in ${distDir}; run "node build.mjs" first`);
  }
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

/** The init script of a pooled page: the case's configuration comes in the address's hash. */
function pooledInit(installSource) {
  const hash = decodeURIComponent(location.hash.slice(1));
  const config = hash ? JSON.parse(hash) : {};
  try {
    localStorage.clear();
  } catch {}
  if (config.initScript) new Function(config.initScript)();
  // eslint-disable-next-line no-new-func
  if (!config.noBridge) new Function(`return (${installSource})`)()(config);
}

/** The page's address with the web-service addresses its policy allows. */
export function withServices(address, services = []) {
  const url = new URL(address);
  for (const service of services) url.searchParams.append("service", service);
  return url.href;
}

/**
 * Opens the page. options: bound, results, noEvents, desktop (fake bridge config),
 * noBridge, clock (install the fake clock, paused from the start),
 * viewport, locale, timezoneId, initScript (script text run before the page's own),
 * services (the web-service addresses the page's policy lets it reach).
 * Without clock and locale the case reuses the suite's pooled page, which is
 * much cheaper than a new one; it still starts from a fresh document.
 */
async function openPage(browser, baseUrl, options = {}, pool = null) {
  const viewport = options.viewport ?? { width: 800, height: 600 };
  const config = {
    bound: options.bound, results: options.results ?? {}, noEvents: !!options.noEvents, desktop: options.desktop,
    noBridge: !!options.noBridge, initScript: options.initScript ?? "",
  };
  const pooled = pool && !options.clock && !options.locale && !options.timezoneId;
  let entry;
  if (pooled) {
    if (!pool.entry) {
      const context = await browser.newContext({ viewport, locale: "en-US" });
      const page = await context.newPage();
      const state = { errors: [], console: [] };
      page.on("pageerror", (error) => state.errors.push(error));
      page.on("console", (m) => state.console.push({ type: m.type(), text: m.text() }));
      refuseBrowserDialogs(page);
      await page.addInitScript(pooledInit, installFakeBridge.toString());
      pool.entry = { context, page, state };
    }
    entry = pool.entry;
    entry.state.errors = [];
    entry.state.console = [];
    await entry.page.setViewportSize(viewport);
    pool.run = (pool.run ?? 0) + 1;
    const address = withServices(`${baseUrl}index.html?case=${pool.run}`, options.services);
    await entry.page.goto(`${address}#${encodeURIComponent(JSON.stringify(config))}`);
  } else {
    const context = await browser.newContext({ viewport, locale: options.locale ?? "en-US", timezoneId: options.timezoneId });
    const page = await context.newPage();
    const state = { errors: [], console: [] };
    page.on("pageerror", (error) => state.errors.push(error));
    page.on("console", (m) => state.console.push({ type: m.type(), text: m.text() }));
    refuseBrowserDialogs(page);
    if (options.clock) {
      // Time moves only when a test runs the clock.
      const start = new Date("2025-01-06T09:00:00Z").getTime();
      await page.clock.install({ time: start });
      // A loaded machine may take longer than a second to get here; the
      // clock then pauses a minute later instead (same day, same hour),
      // again a second past the minute, so the page never starts on one.
      await page.clock.pauseAt(start + 1000).catch(() => page.clock.pauseAt(start + 61_000));
    }
    await page.addInitScript(pooledInit, installFakeBridge.toString());
    await page.goto(`${withServices(`${baseUrl}index.html`, options.services)}#${encodeURIComponent(JSON.stringify(config))}`);
    entry = { context, page, state };
  }
  const { page, state } = entry;
  await page.waitForFunction(() => !!window.__vellomarPage);
  return {
    page,
    context: entry.context,
    errors: state.errors,
    console: state.console,
    close: pooled ? async () => {} : () => entry.context.close(),
  };
}

/** The emits the page sent, as [{event, payload}]. */
export function emitted(page, event) {
  return page.evaluate((name) => window.__fakeBridge.emitted.filter((e) => !name || e.event === name), event);
}

export function calls(page, name) {
  return page.evaluate((n) => window.__fakeBridge.calls.filter((c) => !n || c.name === n), name);
}

export function push(page, event, payload) {
  return page.evaluate(([e, p]) => window.__fakeBridge.push(e, p), [event, payload]);
}

export function hook(page, name, ...args) {
  return page.evaluate(([n, a]) => window[n](...a), [name, args]);
}

export function classes(page, selector = "#panel") {
  return page.evaluate((s) => [...document.querySelector(s).classList], selector);
}

export function rootProperty(page, name) {
  return page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);
}

/** Lets queued promise work (bridge calls, their then-steps) run. */
export function settle(page) {
  return page.evaluate(async () => {
    for (let i = 0; i < 20; i += 1) await Promise.resolve();
  });
}

const fixtureDir = () => {
  const generated = process.env.VELLOMAR_UISTATE_FIXTURES;
  return generated && existsSync(generated) ? generated : path.join(frontendDir, "tests/fixtures/uistate");
};

/** A UIState fixture by name, with optional overrides. */
export function uiState(name, overrides = {}) {
  const state = JSON.parse(readFileSync(path.join(fixtureDir(), `${name}.json`), "utf8"));
  return { ...state, ...overrides };
}

/** Shared browser, server and pooled page for one test file; dir: the page tree to serve (the built pages). */
export async function pageSuite({ dir = distDir } = {}) {
  const server = await serveDir(dir);
  const browser = await launchBrowser();
  const pool = {};
  return {
    open: (options) => openPage(browser, server.url, options, pool),
    async close() {
      await browser.close();
      await server.close();
    },
  };
}
