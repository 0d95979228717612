// The fake window-shell bridge, installed into the page before its script
// runs (page.addInitScript). It follows the shell's page-side contract:
// window.__vellomarBridge with bound/has/invoke/on/off/emit. Tests drive it
// through window.__fakeBridge: results per operation, recorded calls and
// emits, and push() to send an event as the native side would.
//
// config: { bound: [names] | undefined (every name in results), results:
//   { name: {value} | {error: "text"} | {hold: true} }, noEvents: bool,
//   desktop: the desktop settings the shell hands the page ({doubleClickTime}) }
export function installFakeBridge(config) {
  const results = { ...(config.results || {}) };
  const bound = Object.freeze([...(config.bound || Object.keys(results))]);
  const handlers = new Map();
  const held = new Map();
  const calls = [];
  const emitted = [];
  const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  function settle(entry, resolve, reject) {
    if (entry && Object.prototype.hasOwnProperty.call(entry, "error")) reject(new Error(entry.error));
    else resolve(clone(entry ? entry.value : undefined));
  }

  const bridge = {
    version: 1,
    bound,
    has: (name) => bound.includes(name),
    invoke(name, args) {
      const list = args === undefined ? [] : args;
      calls.push({ name, args: clone(list) });
      return new Promise((resolve, reject) => {
        if (!bound.includes(name)) {
          reject(new Error(`unknown bound operation "${name}"`));
          return;
        }
        const entry = results[name];
        if (entry && entry.hold) {
          if (!held.has(name)) held.set(name, []);
          held.get(name).push({ resolve, reject });
          return;
        }
        settle(entry, resolve, reject);
      });
    },
    on(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      return () => handlers.get(event)?.delete(handler);
    },
    off(event, handler) {
      if (handler === undefined) handlers.delete(event);
      else handlers.get(event)?.delete(handler);
    },
    emit(event, payload) {
      emitted.push(arguments.length > 1 ? { event, payload: clone(payload) } : { event });
    },
  };
  if (config.desktop) bridge.desktop = Object.freeze({ ...config.desktop });
  if (config.noEvents) {
    delete bridge.on;
    delete bridge.off;
    delete bridge.emit;
  }
  window.__vellomarBridge = bridge;
  window.__fakeBridge = {
    calls,
    emitted,
    results,
    push(event, payload) {
      for (const handler of [...(handlers.get(event) || [])]) handler(clone(payload));
    },
    /** Settles the oldest held call of name with {value} or {error}. */
    release(name, entry) {
      const waiting = held.get(name);
      const next = waiting && waiting.shift();
      if (!next) return false;
      settle(entry, next.resolve, next.reject);
      return true;
    },
    subscribed: (event) => (handlers.get(event)?.size ?? 0),
  };
}
