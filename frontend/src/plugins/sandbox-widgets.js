// Downloaded widgets as the sidebar host sees them: definitions whose
// render and update run the widget's code in the plugin sandbox (a web
// view of its own, without the bridge) and put the markup it answers into
// the card through the sanitizer. Also the one click action that needs
// the native side: "open-story".
import { widgetDefinitionFields } from "./package-rules.js";

const TRACE_TEXT_LIMIT = 300;
const SANDBOX_ROOT = "data-plugin-sandbox-root";
// What the host keeps as a downloaded card's cached nodes: the real nodes
// live in the sandbox, which puts them back in place of this mark.
const SANDBOX_NODES = Object.freeze({ __vellomarSandbox: "nodes" });

// Only JSON values cross into the sandbox: nodes and functions become null.
function jsonArgument(value, seen = new WeakSet()) {
  if (value === null || typeof value !== "object") {
    return typeof value === "function" || typeof value === "symbol" || value === undefined ? null : value;
  }
  if (typeof value.nodeType === "number" || seen.has(value)) return null;
  seen.add(value);
  if (Array.isArray(value)) return value.map((v) => jsonArgument(v, seen));
  const out = {};
  for (const [key, v] of Object.entries(value)) {
    if (typeof v !== "function") out[key] = jsonArgument(v, seen);
  }
  return out;
}

/** The data members of the host's PluginContext; t and the helpers live in the sandbox. */
export function sandboxContext(context = {}) {
  const { t, escapeHTML, pluginSizeLabel, ...data } = context ?? {};
  return jsonArgument(data);
}

// The sandbox restarted or stopped the widget (it hung, or outgrew its
// memory): its card shows why instead of disappearing.
const SANDBOX_FAILURE = "plugin sandbox: the widget ";
// A call that ran past its limit: the sandbox restarts the widget and
// reports why a moment before or after this answer.
const SANDBOX_TIMED_OUT = "plugin sandbox: timed out";

function escapeText(value) {
  return String(value ?? "").replace(/[&<>"']/g, (c) =>
    ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
}

const messageOf = (error) => String(error?.message ?? error ?? "");

/** The sandbox stopped the widget or gave up on its call: the card stays and shows why. */
export function isSandboxFailure(error) {
  const message = messageOf(error);
  return message.startsWith(SANDBOX_FAILURE) || message === SANDBOX_TIMED_OUT;
}

/**
 * options: bridge, doc, sanitize (markup, pluginId), trace (topic, fields),
 * logger, t (catalogue lookup).
 */
export function createSandboxWidgets({ bridge, doc, sanitize, trace = () => {}, logger = console, t = (k) => k }) {
  // The sandbox's last report per widget, until the widget renders again.
  const reported = new Map();

  function failureMarkup(why) {
    return `<div class="plugin-card__sandboxed" ${SANDBOX_ROOT}><div class="plugin-card__failure" role="status">` +
      `<strong>${escapeText(t("plugins.widgetFailed"))}</strong><small>${escapeText(why)}</small></div></div>`;
  }

  // Why a failed call stopped the card: for a call that timed out, the
  // sandbox's report when it came first.
  function failureReason(id, error) {
    const message = messageOf(error);
    if (message !== SANDBOX_TIMED_OUT) return message;
    return reported.get(id) ?? t("plugins.widgetNotAnswering");
  }

  /**
   * The sandbox reported the widget restarted or stopped: its cards show
   * why, a card still waiting for its render too.
   */
  function markFailed(id, why) {
    const text = String(why ?? "");
    reported.set(String(id), text);
    const cards = [...doc.querySelectorAll(".plugin-card[data-plugin-id]")].filter((c) => c.dataset.pluginId === String(id));
    for (const card of cards) {
      const root = card.querySelector(`[${SANDBOX_ROOT}]`);
      if (root) root.outerHTML = failureMarkup(text);
      else card.insertAdjacentHTML("afterbegin", failureMarkup(text));
      card.classList.remove("plugin-card--loading");
    }
    trace("plugin-failed", { id: String(id), error: text.slice(0, TRACE_TEXT_LIMIT), cards: cards.length });
  }

  function cardText(markup) {
    const template = doc.createElement("template");
    template.innerHTML = markup;
    return (template.content.textContent ?? "").replace(/\s+/g, " ").trim().slice(0, TRACE_TEXT_LIMIT);
  }

  function clean(id, markup) {
    if (typeof markup !== "string") throw new Error("plugin sandbox: bad answer");
    const safe = sanitize(markup, id);
    trace("plugin-card", { id, text: cardText(safe) });
    return safe;
  }

  async function render(id, entry, context) {
    const markup = await bridge.call("RenderPluginCard", id, jsonArgument(entry ?? {}), sandboxContext(context));
    const safe = clean(id, markup);
    reported.delete(id);
    return `<div class="plugin-card__sandboxed" ${SANDBOX_ROOT}>${safe}</div>`;
  }

  // An argument object with functions (the host's helpers) is rebuilt by
  // the sandbox from its own helpers and the object's data members.
  function updateArgument(value) {
    if (value === SANDBOX_NODES) return value;
    if (value && typeof value === "object" && Object.values(value).some((v) => typeof v === "function")) {
      return { __vellomarSandbox: "helpers", values: jsonArgument(value) };
    }
    return jsonArgument(value);
  }

  // The widget refreshed its own nodes in the sandbox: the card shows its new markup.
  async function update(id, args) {
    const markup = await bridge.call("UpdatePluginCard", id, args.map(updateArgument));
    const safe = clean(id, markup);
    for (const card of doc.querySelectorAll(".plugin-card[data-plugin-id]")) {
      if (card.dataset.pluginId !== id) continue;
      const root = card.querySelector(`[${SANDBOX_ROOT}]`);
      if (root) root.innerHTML = safe;
    }
    return safe;
  }

  /**
   * The package's definition from its manifest. The module itself is
   * loaded in the sandbox only when the first card renders (so a process
   * that shows no downloaded card starts no sandbox); its descriptor then
   * completes the definition in place.
   */
  function loadDefinition(install) {
    const sandboxId = String(install.id);
    const definition = widgetDefinitionFields(install, {});
    let loading = null;
    const moduleDescriptor = () => {
      loading ??= bridge.call("LoadPluginModule", sandboxId).then((descriptor) => {
        if (!descriptor || typeof descriptor !== "object" || descriptor.hasRender !== true) {
          throw new Error("Downloaded plugin must export a render function.");
        }
        Object.assign(definition, widgetDefinitionFields(install, descriptor));
        return descriptor;
      }).catch((error) => {
        loading = null;
        throw error;
      });
      return loading;
    };
    const warned = (what, error) => {
      logger.warn(`failed to ${what} downloaded plugin`, definition.id, error);
      throw error;
    };
    definition.render = (entry, context) => moduleDescriptor()
      .then(() => render(sandboxId, entry, context))
      .catch((error) => {
        if (!isSandboxFailure(error)) return warned("render", error);
        logger.warn("failed to render downloaded plugin", definition.id, error);
        return failureMarkup(failureReason(sandboxId, error));
      });
    definition.cacheNodes = () => SANDBOX_NODES;
    definition.update = (...args) => moduleDescriptor()
      .then((descriptor) => (descriptor.hasUpdate ? update(sandboxId, args) : ""))
      .catch((error) => warned("update", error));
    return definition;
  }

  return { loadDefinition, markFailed };
}

/** "open-story": the button's data-story-url, http(s) only, through OpenExternalURL. */
export function openStoryFromButton(button, bridge, logger = console) {
  const raw = String(button?.dataset?.storyUrl ?? "").trim();
  let url;
  try {
    url = new URL(raw);
  } catch {
    return false;
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return false;
  if (!bridge.has("OpenExternalURL")) return false;
  bridge.call("OpenExternalURL", url.href).catch((error) => logger.error("OpenExternalURL failed:", error));
  return true;
}
