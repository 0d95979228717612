// The page's one adapter over the window shell's bridge
// (window.__vellomarBridge): call a bound operation and get a promise, test
// whether one is bound, listen to events from the native side and send
// events to it. An operation that is not bound counts as absent. It also
// reads the desktop settings the shell hands the page at load
// (window.__vellomarBridge.desktop).

export class MissingOperationError extends Error {
  constructor(name) {
    super(`bound operation "${name}" is not available`);
    this.name = "MissingOperationError";
    this.operation = name;
  }
}

const noop = () => {};

/** The double-click time when the shell names none (GTK's own default). */
export const FALLBACK_DOUBLE_CLICK_MS = 400;

/** Builds the adapter over host.__vellomarBridge, looked up at each use. */
export function createBridge(host = globalThis) {
  function native() {
    const bridge = host?.__vellomarBridge;
    return bridge && typeof bridge === "object" ? bridge : null;
  }

  function has(name) {
    const bridge = native();
    if (!bridge || typeof bridge.invoke !== "function") return false;
    if (typeof bridge.has === "function") return bridge.has(name) === true;
    return Array.isArray(bridge.bound) && bridge.bound.includes(name);
  }

  /** Resolves with the result, rejects with the native error or MissingOperationError. */
  function call(name, ...args) {
    if (!has(name)) return Promise.reject(new MissingOperationError(name));
    try {
      return Promise.resolve(native().invoke(name, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function canListen() {
    return typeof native()?.on === "function";
  }

  function canEmit() {
    return typeof native()?.emit === "function";
  }

  /** Subscribes; returns the unsubscribe function (a no-op without the shell). */
  function on(event, handler) {
    const bridge = native();
    if (!bridge || typeof bridge.on !== "function") return noop;
    const off = bridge.on(event, handler);
    return typeof off === "function" ? off : () => bridge.off?.(event, handler);
  }

  /** Sends an event; false when the shell has no emit function. */
  function emit(event, payload) {
    const bridge = native();
    if (!bridge || typeof bridge.emit !== "function") return false;
    if (payload === undefined) bridge.emit(event);
    else bridge.emit(event, payload);
    return true;
  }

  /** The desktop's double-click time in milliseconds: the shell's, else the fallback. */
  function doubleClickTime() {
    const ms = native()?.desktop?.doubleClickTime;
    return Number.isInteger(ms) && ms > 0 ? ms : FALLBACK_DOUBLE_CLICK_MS;
  }

  return { has, call, on, emit, canListen, canEmit, doubleClickTime };
}
