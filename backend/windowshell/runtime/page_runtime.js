// The page runtime of the window shell, injected into the top frame at
// document start. The native side appends the call with the configuration:
//   {"bound": [names], "storage": {"version": n, "items": text},
//    "channels": [names of the relayed broadcast channels],
//    "desktop": {"doubleClickTime": ms} (the desktop's settings; each may be absent)}
// where text is the JSON text of [key, value, key, value, ...]: one string
// token costs the parser next to nothing, and the page parses it only when
// it first uses its storage.
//
// It defines window.__vellomarBridge, the one object the pages use (the
// contract is BRIDGE.md beside the window shell's sources):
//   bound, has(name), invoke(name, args) -> Promise, on(event, handler) ->
//   unsubscribe, off(event, handler), emit(event, payload), desktop
// and makes localStorage and the relayed broadcast channels shared by every
// process of the program.
//
// Transport: three message handlers of the native side, each taking one
// JSON text; the page reaches them only through the shell's port
// (page_port.js), which lives in a script world of its own:
//   vellomarInvoke (with reply): {"name", "args"} -> JSON text of the result
//     ("" for none), or a rejection with the error text;
//   vellomarEmit: {"event", "payload"?};
//   vellomarShell: {"op": "hello" | "storage" | "channel" | "drag", ...}.
// The native side calls back through the non-enumerable `_native` member.
(function (config) {
  'use strict';
  if (window.__vellomarBridge) return;

  // ---- the port to the native side ---------------------------------------
  // Messages wait until the port has answered the handshake; the port
  // starts at document start too, before or after this runtime.
  const doc = document;
  const Custom = CustomEvent;
  let portReady = false;
  const outgoing = [];
  const waiting = new Map();
  let nextCall = 0;
  const toPort = (detail) => {
    if (!portReady) {
      outgoing.push(detail);
      return;
    }
    doc.dispatchEvent(new Custom('vellomar-port:send', { detail }));
  };
  doc.addEventListener('vellomar-port:ready', () => {
    if (portReady) return;
    portReady = true;
    for (const detail of outgoing.splice(0)) toPort(detail);
  });
  doc.addEventListener('vellomar-port:reply', (e) => {
    let r;
    try {
      r = JSON.parse(e.detail);
    } catch (err) {
      return;
    }
    const call = r && waiting.get(r.id);
    if (!call) return;
    waiting.delete(r.id);
    if (r.ok) call.resolve(r.value);
    else call.reject(new Error(String(r.value)));
  });
  const send = (handler, message) => {
    try {
      toPort(JSON.stringify({ handler, text: JSON.stringify(message) }));
    } catch (err) {
      console.error('vellomar bridge: cannot send to the native side:', err);
    }
  };
  const call = (handler, text) => new Promise((resolve, reject) => {
    nextCall += 1;
    waiting.set(nextCall, { resolve, reject });
    toPort(JSON.stringify({ handler, text, id: nextCall }));
  });
  doc.dispatchEvent(new Event('vellomar-port:hello'));

  // ---- bound operations -------------------------------------------------
  const bound = Object.freeze(Array.isArray(config.bound) ? config.bound.slice() : []);
  const boundNames = new Set(bound);

  function invoke(name, args) {
    let message;
    try {
      message = JSON.stringify({ name: String(name), args: args === undefined ? [] : args });
    } catch (err) {
      return Promise.reject(err);
    }
    return call('vellomarInvoke', message).then((reply) =>
      typeof reply !== 'string' || reply === '' ? undefined : JSON.parse(reply));
  }

  // ---- events -----------------------------------------------------------
  const listeners = new Map();

  function off(event, handler) {
    const key = String(event);
    if (handler === undefined) {
      listeners.delete(key);
      return;
    }
    const set = listeners.get(key);
    if (set) {
      set.delete(handler);
      if (set.size === 0) listeners.delete(key);
    }
  }

  function on(event, handler) {
    if (typeof handler !== 'function') throw new TypeError('event handler must be a function');
    const key = String(event);
    if (!listeners.has(key)) listeners.set(key, new Set());
    listeners.get(key).add(handler);
    return () => off(key, handler);
  }

  function emit(event, payload) {
    const message = { event: String(event) };
    if (payload !== undefined) message.payload = payload;
    send('vellomarEmit', message);
  }

  function dispatch(event, payloadText) {
    let payload;
    if (payloadText !== undefined) {
      try {
        payload = JSON.parse(payloadText);
      } catch (err) {
        console.error('vellomar bridge: bad payload for', event, err);
        return;
      }
    }
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of Array.from(set)) {
      try {
        handler(payload);
      } catch (err) {
        console.error('vellomar bridge: handler of', event, 'failed:', err);
      }
    }
  }

  // ---- shared localStorage ----------------------------------------------
  // The page's copy of the store lives in a Map behind a Storage-like
  // object that takes the place of window.localStorage; WebKit's own
  // localStorage is left unused.
  const storageConfig = config.storage || { version: 0, items: '[]' };
  let applyStorage = () => {};
  try {
    const proto = Storage.prototype;
    let items = null;
    const stored = () => {
      if (items !== null) return items;
      items = new Map();
      let flat = [];
      try {
        flat = JSON.parse(typeof storageConfig.items === 'string' ? storageConfig.items : '[]');
      } catch (err) {
        console.warn('vellomar bridge: the stored items cannot be read:', err);
      }
      for (let i = 0; i + 1 < flat.length; i += 2) items.set(String(flat[i]), String(flat[i + 1]));
      return items;
    };
    // key(i) over a list of the keys, made again after a key came or went.
    let keyList = null;
    const keysChanged = () => { keyList = null; };

    // Changes not yet acknowledged by the native side: a remote value for
    // such a key is older than the page's own and is not applied.
    let seq = 0;
    const pending = new Map();
    let pendingClear = 0;
    let outbox = [];
    const flush = () => {
      const changes = outbox;
      outbox = [];
      if (changes.length) send('vellomarShell', { op: 'storage', changes });
    };
    const forward = (change) => {
      seq += 1;
      change.seq = seq;
      if (change.kind === 'clear') {
        pendingClear = seq;
      } else {
        pending.set(change.key, seq);
      }
      if (outbox.length === 0) queueMicrotask(flush);
      outbox.push(change);
    };
    const needs = (name, count, given) => {
      if (given < count) {
        throw new TypeError(`Failed to execute '${name}' on 'Storage': ${count} argument${count > 1 ? 's' : ''} required`);
      }
    };
    const put = (key, value) => {
      const m = stored();
      if (!m.has(key)) keysChanged();
      m.set(key, value);
    };
    const drop = (key) => {
      if (stored().delete(key)) keysChanged();
    };
    const methods = {
      getItem(key) {
        needs('getItem', 1, arguments.length);
        const m = stored();
        const k = String(key);
        return m.has(k) ? m.get(k) : null;
      },
      setItem(key, value) {
        needs('setItem', 2, arguments.length);
        const k = String(key);
        const v = String(value);
        put(k, v);
        forward({ kind: 'set', key: k, value: v });
      },
      removeItem(key) {
        needs('removeItem', 1, arguments.length);
        const k = String(key);
        drop(k);
        forward({ kind: 'remove', key: k });
      },
      clear() {
        items = new Map();
        keysChanged();
        forward({ kind: 'clear' });
      },
      key(index) {
        needs('key', 1, arguments.length);
        if (keyList === null) keyList = Array.from(stored().keys());
        const i = index >>> 0;
        return i < keyList.length ? keyList[i] : null;
      },
    };
    // A key is a property unless the name belongs to Storage itself
    // (getItem, length, toString, ...), as in the browser.
    const isKey = (prop) => typeof prop === 'string' && !(prop in proto);
    const own = (target, prop) => Object.prototype.hasOwnProperty.call(target, prop);
    const area = new Proxy({}, {
      get(target, prop) {
        if (own(target, prop)) return target[prop];
        if (typeof prop === 'string' && own(methods, prop)) return methods[prop];
        if (prop === 'length') return stored().size;
        if (isKey(prop)) return methods.getItem(prop) ?? undefined;
        return Reflect.get(proto, prop, target);
      },
      set(target, prop, value) {
        if (!isKey(prop)) return Reflect.set(target, prop, value);
        methods.setItem(prop, value);
        return true;
      },
      deleteProperty(target, prop) {
        if (!isKey(prop)) return Reflect.deleteProperty(target, prop);
        methods.removeItem(prop);
        return true;
      },
      has: (target, prop) => (isKey(prop) && stored().has(prop)) || prop in proto || Reflect.has(target, prop),
      ownKeys: (target) => [...Array.from(stored().keys()).filter(isKey), ...Reflect.ownKeys(target)],
      getOwnPropertyDescriptor(target, prop) {
        if (isKey(prop) && stored().has(prop)) {
          return { value: stored().get(prop), writable: true, enumerable: true, configurable: true };
        }
        return Reflect.getOwnPropertyDescriptor(target, prop);
      },
      defineProperty(target, prop, descriptor) {
        if (!isKey(prop) || !('value' in descriptor)) return Reflect.defineProperty(target, prop, descriptor);
        methods.setItem(prop, descriptor.value);
        return true;
      },
      getPrototypeOf: () => proto,
      setPrototypeOf: () => false,
      preventExtensions: () => false,
    });
    try {
      Object.defineProperty(window, 'localStorage', { get: () => area, configurable: true, enumerable: true });
    } catch (err) {
      console.warn('vellomar bridge: localStorage is not shared:', err);
    }

    const announce = (key, oldValue, newValue) => {
      // The event's own storageArea takes only WebKit's storage objects.
      const event = new StorageEvent('storage', { key, oldValue, newValue, url: location.href, storageArea: null });
      Object.defineProperty(event, 'storageArea', { value: area, enumerable: true });
      window.dispatchEvent(event);
    };
    // update: {"clear": bool, "changes": [[key, value | null]], "ack": n}
    applyStorage = (update) => {
      const ack = Number(update.ack) || 0;
      for (const [key, n] of Array.from(pending)) if (n <= ack) pending.delete(key);
      if (pendingClear <= ack) pendingClear = 0;
      const ownLater = (key) => pendingClear !== 0 || pending.has(key);
      const changes = Array.isArray(update.changes) ? update.changes : [];
      const m = stored();
      if (update.clear) {
        const incoming = new Set(changes.map((c) => c[0]));
        let removed = false;
        for (const key of Array.from(m.keys())) {
          if (ownLater(key) || incoming.has(key)) continue;
          drop(key);
          removed = true;
        }
        if (removed) announce(null, null, null);
      }
      for (const [key, value] of changes) {
        if (ownLater(key)) continue;
        const oldValue = m.has(key) ? m.get(key) : null;
        if (oldValue === value) continue;
        if (value === null) drop(key);
        else put(key, String(value));
        announce(key, oldValue, value);
      }
    };
  } catch (err) {
    console.warn('vellomar bridge: storage is not shared:', err);
  }

  // ---- broadcast channels across processes -------------------------------
  const relayed = new Set(Array.isArray(config.channels) ? config.channels : []);
  const openChannels = new Map();
  const NativeChannel = window.BroadcastChannel;
  if (typeof NativeChannel === 'function' && relayed.size) {
    class RelayedBroadcastChannel extends NativeChannel {
      constructor(name) {
        super(name);
        if (relayed.has(this.name)) {
          if (!openChannels.has(this.name)) openChannels.set(this.name, new Set());
          openChannels.get(this.name).add(this);
        }
      }
      postMessage(message) {
        super.postMessage(message);
        if (!relayed.has(this.name)) return;
        let data;
        try {
          data = JSON.stringify(message);
        } catch (err) {
          console.warn('vellomar bridge: message not relayed:', err);
          return;
        }
        if (data !== undefined) send('vellomarShell', { op: 'channel', channel: this.name, data });
      }
      close() {
        const set = openChannels.get(this.name);
        if (set) set.delete(this);
        super.close();
      }
    }
    window.BroadcastChannel = RelayedBroadcastChannel;
  }
  const deliverChannel = (name, dataText) => {
    const set = openChannels.get(name);
    if (!set || !set.size) return;
    let data;
    try {
      data = JSON.parse(dataText);
    } catch (err) {
      return;
    }
    for (const channel of Array.from(set)) {
      channel.dispatchEvent(new MessageEvent('message', { data, origin: location.origin }));
    }
  };

  // ---- window drag regions ----------------------------------------------
  let pressed = null;
  const dragValue = (target) => {
    const el = target instanceof Element ? target : target && target.parentElement;
    if (!el) return '';
    return getComputedStyle(el).getPropertyValue('--vellomar-draggable').trim();
  };
  window.addEventListener('mousedown', (e) => {
    pressed = e.button === 0 && dragValue(e.target) === 'drag' ? { x: e.screenX, y: e.screenY } : null;
  }, true);
  window.addEventListener('mousemove', (e) => {
    if (!pressed) return;
    if ((e.buttons & 1) === 0) {
      pressed = null;
      return;
    }
    if (e.screenX === pressed.x && e.screenY === pressed.y) return;
    pressed = null;
    send('vellomarShell', { op: 'drag', button: 1 });
  }, true);
  window.addEventListener('mouseup', () => { pressed = null; }, true);

  // ---- the desktop's settings --------------------------------------------
  const desktop = {};
  const doubleClickTime = config.desktop && config.desktop.doubleClickTime;
  if (Number.isInteger(doubleClickTime) && doubleClickTime > 0) desktop.doubleClickTime = doubleClickTime;

  // ---- the bridge ----------------------------------------------------------
  const bridge = {
    version: 1,
    bound,
    desktop: Object.freeze(desktop),
    has: (name) => boundNames.has(name),
    invoke,
    on,
    off,
    emit,
  };
  Object.defineProperty(bridge, '_native', {
    value: Object.freeze({ dispatch, applyStorage: (u) => applyStorage(u), deliverChannel }),
  });
  Object.defineProperty(window, '__vellomarBridge', { value: Object.freeze(bridge), enumerable: false });

  send('vellomarShell', { op: 'hello', storageVersion: storageConfig.version || 0 });
})
