// The page of the plugin sandbox: a web view per widget package, each at
// an origin of its own and without the program's bridge, where that one
// widget's downloaded code runs. The native side calls
// window.__vellomarSandbox with JSON texts and takes back text only: a
// module's descriptor, or a card's markup (sanitized again by the panel).
import { createI18n } from "../i18n/i18n.js";

// The built-ins this page relies on, taken before any widget code runs: a
// widget that redefines them changes only what it itself sees.
const { parse: parseJSON, stringify: stringifyJSON } = JSON;
const { entries: entriesOf, freeze, defineProperty } = Object;
const { isArray } = Array;
const createElement = Document.prototype.createElement.bind(document);
const appendToBody = Node.prototype.appendChild.bind(document.body ?? document.documentElement);
const { remove: removeElement, setAttribute } = Element.prototype;
const removeNode = (node) => removeElement.call(node);
const innerHTML = Object.getOwnPropertyDescriptor(Element.prototype, "innerHTML");
const readMarkup = (node) => innerHTML.get.call(node);
const writeMarkup = (node, markup) => innerHTML.set.call(node, markup);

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
  for (const [key, value] of entriesOf(plugin)) {
    if (typeof value === "function") continue;
    try {
      out[key] = parseJSON(stringifyJSON(value));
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

const api = freeze({
  async load(id, address) {
    return stringifyJSON(descriptorOf(await importModule(id, address)));
  },

  async render(id, address, entryText, contextText) {
    const plugin = await moduleFor(id, address);
    const data = parseJSON(contextText || "{}");
    if (typeof data.locale === "string" && data.locale) translator.setLocale(data.locale);
    const context = { ...data, ...helpers(), locale: translator.getActiveLocale() };
    const markup = await plugin.render(parseJSON(entryText || "{}"), context);
    const old = cards.get(id)?.container;
    if (old) removeNode(old);
    const container = createElement("div");
    setAttribute.call(container, "data-plugin-id", id);
    writeMarkup(container, String(markup ?? ""));
    appendToBody(container);
    const nodes = typeof plugin.cacheNodes === "function" ? (await plugin.cacheNodes(container)) ?? null : null;
    cards.set(id, { container, nodes });
    return readMarkup(container);
  },

  async update(id, address, argsText) {
    const plugin = await moduleFor(id, address);
    const card = cards.get(id);
    if (!card) throw new Error("plugin sandbox: card was not rendered");
    if (typeof plugin.update !== "function") throw new Error("plugin sandbox: widget has no update");
    const args = parseJSON(argsText || "[]");
    await plugin.update(...(isArray(args) ? args : []).map((value) => argumentFor(id, value)));
    return readMarkup(card.container);
  },
});

// Fixed in place: a widget cannot put an object of its own where the
// native side calls.
defineProperty(window, "__vellomarSandbox", { value: api, writable: false, configurable: false, enumerable: false });
