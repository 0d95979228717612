// The page of the plugin sandbox: a web view of its own, without the
// program's bridge, where downloaded widget code runs. The native side calls
// window.__vellomarSandbox with JSON texts and takes back text only: a
// module's descriptor, or a card's markup (sanitized again by the panel).
import { createI18n } from "../i18n/i18n.js";

const translator = createI18n({ doc: null, logger: console });
const modules = new Map(); // package id -> { address, plugin }
const cards = new Map(); // package id -> { container, nodes }
let loads = 0;

function escapeHTML(value) {
  return String(value ?? "").replace(/[&<>"']/g, (c) =>
    ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
}

function pluginSizeLabel(size) {
  const text = String(size ?? "").trim().toLowerCase();
  const aliases = { small: "1x1", wide: "4x1", large: "4x2" };
  if (aliases[text]) return aliases[text];
  const m = /^(\d+)x(\d+)$/.exec(text);
  if (!m || Number(m[1]) < 1 || Number(m[2]) < 1) return "2x2";
  return `${Math.min(4, Number(m[1]))}x${m[2]}`;
}

function formatSidebarTemperature(value) {
  return typeof value === "number" && Number.isFinite(value) ? `${Math.round(value)}°` : "--";
}

function formatSidebarTimeLabel(seconds) {
  if (!(Number(seconds) > 0)) return "--";
  return new Date(Number(seconds) * 1000).toLocaleTimeString(translator.getActiveLocale(),
    { hour: "2-digit", minute: "2-digit" });
}

function formatSidebarRelativeTime(seconds) {
  if (!(Number(seconds) > 0)) return "";
  if (typeof Intl.RelativeTimeFormat !== "function") return formatSidebarTimeLabel(seconds);
  const diff = Number(seconds) - Date.now() / 1000;
  const abs = Math.abs(diff);
  const [unit, size] = abs < 60 ? ["second", 1] : abs < 3600 ? ["minute", 60] : abs < 86400 ? ["hour", 3600]
    : ["day", 86400];
  const format = new Intl.RelativeTimeFormat(translator.getActiveLocale(), { numeric: "auto" });
  return format.format(Math.round(diff / size), unit);
}

function helpers(values = {}) {
  return {
    ...values, t: translator.t, locale: translator.getActiveLocale(), escapeHTML, pluginSizeLabel,
    formatSidebarTemperature, formatSidebarTimeLabel, formatSidebarRelativeTime,
    // Widgets ask for these with data-plugin-action buttons instead.
    openSidebarStory: () => {}, selectSidebarNewsCategory: () => {},
  };
}

function chooseExport(module) {
  const plugin = module?.default ?? module?.plugin ?? module;
  if (!plugin || typeof plugin.render !== "function") throw new Error("Downloaded plugin must export a render function.");
  return plugin;
}

async function importModule(id, address) {
  loads += 1;
  // A new address each time: a reload gives a new module instance.
  const plugin = chooseExport(await import(`${address}?load=${loads}`));
  modules.set(id, { address, plugin });
  cards.delete(id);
  return plugin;
}

async function moduleFor(id, address) {
  const known = modules.get(id);
  if (known && known.address === address) return known.plugin;
  return importModule(id, address);
}

function descriptorOf(plugin) {
  const out = {};
  for (const [key, value] of Object.entries(plugin)) {
    if (typeof value === "function") continue;
    try {
      out[key] = JSON.parse(JSON.stringify(value));
    } catch {
      // left out: not a JSON value
    }
  }
  out.hasRender = true;
  out.hasCacheNodes = typeof plugin.cacheNodes === "function";
  out.hasUpdate = typeof plugin.update === "function";
  return out;
}

function argumentFor(id, value) {
  const mark = value && typeof value === "object" ? value.__vellomarSandbox : undefined;
  if (mark === "nodes") return cards.get(id)?.nodes ?? null;
  if (mark === "helpers") return helpers(value.values);
  return value;
}

window.__vellomarSandbox = Object.freeze({
  async load(id, address) {
    return JSON.stringify(descriptorOf(await importModule(id, address)));
  },

  async render(id, address, entryText, contextText) {
    const plugin = await moduleFor(id, address);
    const data = JSON.parse(contextText || "{}");
    if (typeof data.locale === "string" && data.locale) translator.setLocale(data.locale);
    const context = { ...data, ...helpers(), locale: translator.getActiveLocale() };
    const markup = await plugin.render(JSON.parse(entryText || "{}"), context);
    cards.get(id)?.container.remove();
    const container = document.createElement("div");
    container.dataset.pluginId = id;
    container.innerHTML = String(markup ?? "");
    document.body.appendChild(container);
    const nodes = typeof plugin.cacheNodes === "function" ? (await plugin.cacheNodes(container)) ?? null : null;
    cards.set(id, { container, nodes });
    return container.innerHTML;
  },

  async update(id, address, argsText) {
    const plugin = await moduleFor(id, address);
    const card = cards.get(id);
    if (!card) throw new Error("plugin sandbox: card was not rendered");
    if (typeof plugin.update !== "function") throw new Error("plugin sandbox: widget has no update");
    const args = JSON.parse(argsText || "[]");
    await plugin.update(...(Array.isArray(args) ? args : []).map((value) => argumentFor(id, value)));
    return card.container.innerHTML;
  },
});
