// The stand-in web service for page tests, and a page opened against it.
import path from "node:path";
import { pathToFileURL } from "node:url";
import { frontendDir, hook, settle, uiState } from "./harness.mjs";

const standInPath = path.join(frontendDir, "..", "tests", "e2e", "service_standin.mjs");
const { startServiceStandIn } = await import(pathToFileURL(standInPath).href);
export { startServiceStandIn };

export const SESSION_KEY = "vellomar.authSession.v1";
export const CLOUD_SYNC_KEY = "vellomar.pluginCloudSync.v1";

/** An initScript storing the service's address and, when given, a session (and other values). */
export function seedScript(service, { session = null, values = {} } = {}) {
  const entries = { "vellomar.backendBaseUrl.v1": service.url, ...values };
  if (session) entries[SESSION_KEY] = JSON.stringify(session);
  return Object.entries(entries)
    .map(([k, v]) => `localStorage.setItem(${JSON.stringify(k)}, ${JSON.stringify(v)});`).join("\n");
}

/**
 * Opens the panel page against the service with a panel state applied.
 * options: suite.open's plus session, values, locale (en-US by default).
 */
export async function openAccountPage(suite, service, { session, values, locale = "en-US", results = {}, ...rest } = {}) {
  const opened = await suite.open({
    viewport: { width: 1400, height: 820 }, ...rest, ...(locale !== "en-US" ? { locale } : {}), services: [service.url],
    results: { GetLaunchMode: { value: "panel" }, GetSystemLocale: { value: locale }, ...results },
    initScript: seedScript(service, { session, values }),
  });
  await hook(opened.page, "VellomarApplyState", uiState("panel", { transitionID: undefined, locale }));
  await settle(opened.page);
  return opened;
}

/** The account's view of the page: session, user, menu and dialog. */
export function accountView(page) {
  return page.evaluate((key) => {
    const $ = (id) => document.getElementById(id);
    const ctx = window.__vellomarPage.uiContext;
    return {
      session: ctx.authSession, user: ctx.currentUser, stored: localStorage.getItem(key),
      name: $("sidebarAccountName").textContent, meta: $("sidebarAccountMeta").textContent,
      menuOpen: !$("accountMenu").hidden, dialogOpen: !$("authModal").hidden,
      error: $("authModalError").hidden ? null : $("authModalError").textContent,
      status: $("authModalStatus").hidden ? null : $("authModalStatus").textContent,
    };
  }, SESSION_KEY);
}

/** Runs uiContext.backendRequest in the page; resolves {value} or {error: {message, status, code}}. */
export function request(page, requestPath, options = {}) {
  return page.evaluate(([p, o]) => window.__vellomarPage.uiContext.backendRequest(p, o).then(
    (value) => ({ value }),
    (error) => ({ error: { message: error.message, status: error.status, code: error.code } })), [requestPath, options]);
}

/** Waits until the page's account is at rest: no request in flight for a moment. */
export async function waitForRequests(service, count, page) {
  await page.waitForFunction(() => true);
  const deadline = Date.now() + 10_000;
  while (service.requests.length < count) {
    if (Date.now() > deadline) throw new Error(`waited for ${count} requests, got ${service.requests.length}`);
    await new Promise((r) => setTimeout(r, 20));
  }
  await settle(page);
}
