// A rig for the plugin host's page tests: one loopback server serves a
// blank page, the plugin modules bundled for it, and the stand-in routes of
// the web service that a test adds; the page gets a scriptable bridge.
import http from "node:http";
import { build } from "esbuild";
import { frontendDir, launchBrowser, refuseBrowserDialogs } from "./harness.mjs";
import { pagePolicy } from "./page-policy.mjs";

const ENTRY = `
export { createStorePackageLoader } from "./src/plugins/store-package-loader.js";
export { createMarkupSanitizer } from "./src/plugins/sanitize.js";
export { openStoryFromButton } from "./src/plugins/sandbox-widgets.js";
`;

async function bundle() {
  const out = await build({
    stdin: { contents: ENTRY, resolveDir: frontendDir, loader: "js" },
    bundle: true, format: "iife", globalName: "__plugins", write: false, target: "es2022", logLevel: "silent",
  });
  return out.outputFiles[0].text;
}

const PAGE = "<!doctype html><html><head><meta charset=utf-8><script src=/plugins.js></script></head>" +
  "<body><div id=grid></div></body></html>";

/**
 * The rig: open() gives a fresh page, route(method, path, handler) adds a
 * stand-in route (handler(req, body) → {status, json}), requests lists
 * what reached the stand-in.
 */
export async function pluginRig() {
  const script = await bundle();
  const routes = new Map();
  const requests = [];
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    // The program's own page policy: the stand-in routes are the page's own origin.
    if (url.pathname === "/") return send(res, 200, "text/html", PAGE, { "content-security-policy": pagePolicy() });
    if (url.pathname === "/plugins.js") return send(res, 200, "text/javascript", script);
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const body = Buffer.concat(chunks).toString("utf8");
    requests.push({ method: req.method, path: url.pathname + url.search, auth: req.headers.authorization ?? "", body });
    const handler = routes.get(`${req.method} ${url.pathname}`);
    if (!handler) return send(res, 404, "application/json", JSON.stringify({ error: { code: "not_found" } }));
    const answer = await handler(req, body, url);
    return send(res, answer.status ?? 200, "application/json", JSON.stringify(answer.json ?? {}));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();

  return {
    base,
    requests,
    route: (method, pathname, handler) => routes.set(`${method} ${pathname}`, handler),
    reset() {
      routes.clear();
      requests.length = 0;
    },
    async open() {
      const context = await browser.newContext();
      const page = await context.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(e));
      refuseBrowserDialogs(page);
      await page.goto(`${base}/`);
      await page.waitForFunction(() => !!window.__plugins);
      return { page, errors, close: () => context.close() };
    },
    async close() {
      await browser.close();
      await new Promise((r) => server.close(r));
    },
  };
}

function send(res, status, type, body, headers = {}) {
  res.writeHead(status, { "content-type": type, ...headers });
  res.end(body);
}

/**
 * Runs in the page: a bridge scripted by the packages of each kind
 * ({id, ready, manifest, files, descriptor | loadError, markup |
 * renderError}) whose native events a test sends with rig.emit, a
 * sidebar host double that renders registered widgets into #grid and
 * handles "resize" and "open-story", and the loader over both. Everything
 * lands on window.rig.
 */
export function installRig({ packages, bound, backend }) {
  const calls = [];
  const warnings = [];
  const traces = [];
  const all = (kind) => packages[kind] ?? [];
  const find = (kind, id) => all(kind).find((p) => p.id === id);
  const ops = {
    ListStorePackages: (kind) => all(kind).map(({ id, ready, manifest }) => ({ id, ready, manifest })),
    ReadStorePackageFile: (kind, id, file) => {
      const text = find(kind, id)?.files?.[file];
      if (text === undefined) throw new Error(`open ${file}: no such file`);
      return text;
    },
    LoadPluginModule: (id) => {
      const p = find("plugin", id);
      if (p.loadError) throw new Error(p.loadError);
      return p.descriptor;
    },
    RenderPluginCard: (id) => {
      const p = find("plugin", id);
      if (p.renderError) throw new Error(p.renderError);
      return p.markup;
    },
    UpdatePluginCard: (id) => find("plugin", id).updateMarkup,
    InstallStorePackage: (id, kind) => ({ id, type: kind, ready: true }),
    DeleteStorePackage: () => undefined,
    OpenExternalURL: () => undefined,
  };
  const names = bound ?? Object.keys(ops);
  const listeners = {};
  const bridge = {
    on: (event, fn) => (listeners[event] ??= []).push(fn),
    has: (name) => names.includes(name),
    call: (name, ...args) => {
      calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          try {
            resolve(ops[name](...args));
          } catch (error) {
            reject(error);
          }
        }, 0);
      });
    },
  };
  const definitions = [];
  const sizes = new Map();
  const grid = document.getElementById("grid");
  const host = {
    async refresh() {
      grid.textContent = "";
      for (const d of definitions) {
        const size = sizes.get(d.id) ?? d.defaultSize;
        const card = document.createElement("section");
        card.className = `plugin-card plugin-card--size-${size}`;
        card.dataset.pluginId = d.id;
        grid.appendChild(card);
        card.innerHTML = await d.render({ id: d.id, size, col: 0, row: 0 }, { t: (k) => k, locale: "en-US",
          escapeHTML: (s) => s, state: { viewMode: "panel" } });
        d.cacheNodes?.(document);
      }
    },
  };
  grid.addEventListener("click", (event) => {
    const button = event.target.closest("[data-plugin-action]");
    if (!button) return;
    const card = button.closest(".plugin-card");
    const id = button.dataset.pluginId || card?.dataset.pluginId;
    const definition = definitions.find((d) => d.id === id);
    if (button.dataset.pluginAction === "resize" && definition) {
      const list = definition.supportedSizes;
      const now = sizes.get(id) ?? definition.defaultSize;
      sizes.set(id, list[(list.indexOf(now) + 1) % list.length]);
      host.refresh();
    } else if (button.dataset.pluginAction === "open-story") {
      window.__plugins.openStoryFromButton(button, bridge);
    }
  });
  const registered = { orb: [], panel: [] };
  const uiContext = {
    registerSidebarPluginDefinition(definition) {
      const at = definitions.findIndex((d) => d.id === definition.id);
      if (at >= 0) definitions[at] = definition;
      else definitions.push(definition);
    },
    registerOrbStyles: (entries) => registered.orb.push(...entries),
    registerPanelTints: (entries) => registered.panel.push(...entries),
  };
  if (backend) {
    uiContext.backendRequest = async (path, options = {}) => {
      const headers = options.auth === false ? {} : { Authorization: "Bearer test-token" };
      const init = { method: options.method ?? "GET", headers };
      if (options.body !== undefined) {
        init.body = JSON.stringify(options.body);
        headers["Content-Type"] = "application/json";
      }
      const res = await fetch(path, init);
      const json = await res.json();
      if (!res.ok) throw new Error(json?.error?.message ?? `HTTP ${res.status}`);
      return json;
    };
  }
  const logger = {
    info: (...a) => {
      const line = a.map(String).join(" ");
      if (line.startsWith("vellomar-trace ")) traces.push(line);
    },
    warn: (...a) => warnings.push(a.map((v) => (v instanceof Error ? v.message : String(v))).join(" ")),
    error: (...a) => warnings.push(a.map(String).join(" ")),
  };
  const loader = window.__plugins.createStorePackageLoader({
    win: window, doc: document, bridge, logger, uiContext, storage: localStorage,
    trace: (topic, fields) => logger.info(`vellomar-trace ${topic} ${JSON.stringify(fields)}`),
    getSidebarHost: () => host,
  });
  const emit = (event, payload) => (listeners[event] ?? []).forEach((fn) => fn(payload));
  window.rig = { packages, calls, warnings, traces, definitions, registered, loader, host, uiContext, emit };
}
