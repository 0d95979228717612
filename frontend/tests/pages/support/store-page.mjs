// Helpers of the store page tests: the page opened on a panel state with
// the account and package pieces replaced by fakes (a fetch client of the
// loopback stand-in, a signed-in user or none, installed packages in a
// set), and readers of what the overlay shows.
import { hook, settle, uiState } from "./harness.mjs";

export const BASE = { GetLaunchMode: { value: "panel" }, GetSystemLocale: { value: "en-US" } };
export const INSTALLS = "vellomar.storeInstalls.v1";
export const REMOVED = "vellomar.storeRemovedPlugins.v1";

/** Runs in the page: replaces the account, package and sidebar pieces of the shared context. */
function installFakes(config) {
  const fakes = {
    calls: [], ready: new Set(config.ready), user: config.signedIn ? { id: "u-1", email: "a@example.com" } : null,
    signInResult: config.signInResult, holdInstall: config.holdInstall, held: [], installError: config.installError,
  };
  window.__storeFakes = fakes;
  const ctx = window.__vellomarPage.uiContext;
  Object.defineProperty(ctx, "currentUser", { get: () => fakes.user, configurable: true });
  if (config.base) {
    ctx.backendRequest = async (path, options = {}) => {
      const headers = {};
      if (options.body !== undefined) headers["Content-Type"] = "application/json";
      if (options.auth !== false && fakes.user) headers.Authorization = "Bearer token-1";
      const res = await fetch(config.base + path, {
        method: options.method ?? "GET", headers,
        body: options.body === undefined ? undefined : JSON.stringify(options.body),
      });
      const body = await res.json().catch(() => null);
      if (!res.ok) throw new Error(body?.message || `HTTP ${res.status}`);
      return body;
    };
    ctx.backendBaseUrl = () => config.base;
  }
  ctx.signInWithBackend = async () => {
    fakes.calls.push(["signIn"]);
    if (fakes.signInResult) fakes.user = { id: "u-1" };
    return fakes.signInResult === true;
  };
  ctx.storePackages = {
    isStorePackageReady: (kind, id) => fakes.ready.has(`${kind}:${id}`),
    async installStorePackage(id, kind, url) {
      fakes.calls.push(["install", id, kind, url]);
      if (fakes.holdInstall) await new Promise((resolve) => fakes.held.push(resolve));
      if (fakes.installError) throw new Error(fakes.installError);
      fakes.ready.add(`${kind}:${id}`);
      return { id, ready: true };
    },
    async deleteStorePackage(id, kind) {
      fakes.calls.push(["delete", id, kind]);
      if (fakes.deleteError) throw new Error(fakes.deleteError);
      fakes.ready.delete(`${kind}:${id}`);
    },
    saveInstalledPluginVersion: (id, version) => fakes.calls.push(["version", id, version]),
  };
  ctx.refreshSidebarPluginLayout = (options) => fakes.calls.push(["layout", options ?? null]);
}

/** The stored values as an initScript. */
function storageScript(values) {
  return Object.entries(values).filter(([, v]) => v !== undefined)
    .map(([k, v]) => `localStorage.setItem(${JSON.stringify(k)}, ${JSON.stringify(JSON.stringify(v))});`).join("\n");
}

/**
 * Opens the page on a panel state. options: state (overrides of the panel
 * fixture), library, removed (stored lists), service (stand-in), signedIn,
 * signInResult, ready (["kind:id"]), holdInstall, installError, results,
 * locale, viewport; the rest goes to suite.open.
 */
export async function openStore(suite, {
  state = {}, library, removed, service = null, signedIn = false, signInResult = false, ready = [],
  holdInstall = false, installError = "", results = {}, locale = "en-US", viewport = { width: 1318, height: 761 },
  ...options
} = {}) {
  const opened = await suite.open({
    viewport, ...options, services: service ? [service.url] : [],
    initScript: storageScript({ [INSTALLS]: library, [REMOVED]: removed }),
    results: { ...BASE, GetSystemLocale: { value: locale }, ...results },
  });
  const { page } = opened;
  await settle(page);
  await page.evaluate(installFakes, { base: service?.url ?? "", signedIn, signInResult, ready, holdInstall, installError });
  await hook(page, "VellomarApplyState", uiState("panel", { transitionID: undefined, locale, ...state }));
  await settle(page);
  return opened;
}

/** Opens the store on a tab and waits until its catalogue answer was drawn. */
export async function showTab(page, tab) {
  await page.evaluate((name) => window.__vellomarPage.modules().store.openTab(name), tab);
  await page.waitForFunction(() => window.__vellomarPage.modules().store.snapshot().loading === false);
}

/** The cards shown: [{ id, title, label, disabled, active, meta, del }]. */
export function cards(page) {
  return page.$$eval("#storeGrid .store-card", (nodes) => nodes.map((n) => {
    const main = n.querySelector('[data-store-action="main"]');
    return {
      id: n.dataset.storeItemId,
      title: n.querySelector(".store-card__title").textContent,
      label: main.textContent,
      disabled: main.disabled,
      active: main.dataset.active === "true",
      meta: n.querySelector(".store-card__meta").textContent,
      del: !!n.querySelector('[data-store-action="delete"]'),
    };
  }));
}

export const notice = (page) => page.$eval("#storeGrid .store-notice", (n) => n.textContent).catch(() => null);
export const fakeCalls = (page, name) => page.evaluate((n) => window.__storeFakes.calls.filter((c) => !n || c[0] === n), name);
export const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), key);

/** Presses a card's main (or delete) button. */
export function press(page, id, action = "main") {
  return page.click(`#storeGrid .store-card[data-store-item-id="${id}"] [data-store-action="${action}"]`);
}

/** Waits for the panel dialog and returns { title, body }; `answer` "confirm" or "cancel" closes it. */
export async function dialog(page, answer = "confirm") {
  await page.waitForSelector("#panelModal:not([hidden])");
  const shown = await page.evaluate(() => ({
    title: document.getElementById("panelModalTitle").textContent,
    body: document.getElementById("panelModalBody").textContent,
    html: document.getElementById("panelModalBody").innerHTML,
  }));
  if (answer) {
    await page.click(answer === "confirm" ? "#panelModalConfirm" : "#panelModalCancel");
    // Closed, or the next queued dialog took its place.
    await page.waitForFunction(([title, body]) => document.getElementById("panelModal").hidden ||
      document.getElementById("panelModalTitle").textContent !== title ||
      document.getElementById("panelModalBody").textContent !== body, [shown.title, shown.body]);
  }
  return shown;
}

/** Waits until a card's main button reads the label. */
export function waitLabel(page, id, label) {
  return page.waitForFunction(([i, l]) => {
    const node = [...document.querySelectorAll("#storeGrid .store-card")].find((n) => n.dataset.storeItemId === i);
    return node?.querySelector('[data-store-action="main"]').textContent === l;
  }, [id, label]);
}
