// The page runtime of the window shell, injected into the top frame at
// document start. The native side appends the call with the configuration:
//   {"bound": [names], "storage": {"version": n, "items": {key: value}},
//    "channels": [names of the relayed broadcast channels]}
//
// It defines window.__vellomarBridge, the one object the pages use (the
// contract is BRIDGE.md beside the window shell's sources):
//   bound, has(name), invoke(name, args) -> Promise, on(event, handler) ->
//   unsubscribe, off(event, handler), emit(event, payload)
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
  const storageConfig = config.storage || { version: 0, items: {} };
  let applyStorage = () => {};
  try {
    const storage = window.localStorage;
    const proto = Storage.prototype;
    const native = {
      getItem: proto.getItem,
      setItem: proto.setItem,
      removeItem: proto.removeItem,
      clear: proto.clear,
      key: proto.key,
    };
    native.clear.call(storage);
    for (const [key, value] of Object.entries(storageConfig.items || {})) {
      native.setItem.call(storage, key, value);
    }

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
    const patch = (name, fn) => Object.defineProperty(proto, name, {
      value: fn, writable: true, configurable: true, enumerable: true,
    });
    patch('setItem', function setItem(key, value) {
      native.setItem.apply(this, arguments);
      if (this === storage) forward({ kind: 'set', key: String(key), value: String(value) });
    });
    patch('removeItem', function removeItem(key) {
      native.removeItem.apply(this, arguments);
      if (this === storage) forward({ kind: 'remove', key: String(key) });
    });
    patch('clear', function clear() {
      native.clear.apply(this, arguments);
      if (this === storage) forward({ kind: 'clear' });
    });

    // Assigning or deleting a key as a property bypasses the methods; a
    // proxy in place of window.localStorage turns both into method calls.
    const methodCache = new Map();
    const proxy = new Proxy(storage, {
      get(target, prop) {
        if (typeof prop === 'string' && prop in proto) {
          const value = Reflect.get(proto, prop, target);
          if (typeof value !== 'function') return value;
          if (!methodCache.has(prop)) methodCache.set(prop, value.bind(target));
          return methodCache.get(prop);
        }
        return Reflect.get(target, prop, target);
      },
      set(target, prop, value) {
        if (typeof prop !== 'string' || prop in proto) return Reflect.set(target, prop, value, target);
        target.setItem(prop, value);
        return true;
      },
      deleteProperty(target, prop) {
        if (typeof prop !== 'string' || prop in proto) return Reflect.deleteProperty(target, prop);
        target.removeItem(prop);
        return true;
      },
      has: (target, prop) => Reflect.has(target, prop),
      ownKeys: (target) => Reflect.ownKeys(target),
      getOwnPropertyDescriptor: (target, prop) => Reflect.getOwnPropertyDescriptor(target, prop),
      defineProperty(target, prop, descriptor) {
        if (typeof prop !== 'string' || prop in proto || !('value' in descriptor)) {
          return Reflect.defineProperty(target, prop, descriptor);
        }
        target.setItem(prop, descriptor.value);
        return true;
      },
    });
    try {
      Object.defineProperty(window, 'localStorage', { get: () => proxy, configurable: true, enumerable: true });
    } catch (err) {
      console.warn('vellomar bridge: localStorage property writes stay local:', err);
    }

    const announce = (key, oldValue, newValue) => {
      window.dispatchEvent(new StorageEvent('storage', {
        key, oldValue, newValue, url: location.href, storageArea: storage,
      }));
    };
    // update: {"clear": bool, "changes": [[key, value | null]], "ack": n}
    applyStorage = (update) => {
      const ack = Number(update.ack) || 0;
      for (const [key, n] of Array.from(pending)) if (n <= ack) pending.delete(key);
      if (pendingClear <= ack) pendingClear = 0;
      const ownLater = (key) => pendingClear !== 0 || pending.has(key);
      const changes = Array.isArray(update.changes) ? update.changes : [];
      if (update.clear) {
        const keys = [];
        for (let i = 0; i < storage.length; i += 1) keys.push(native.key.call(storage, i));
        const before = new Map(keys.map((k) => [k, native.getItem.call(storage, k)]));
        const incoming = new Set(changes.map((c) => c[0]));
        let removed = false;
        for (const [key] of before) {
          if (ownLater(key) || incoming.has(key)) continue;
          native.removeItem.call(storage, key);
          removed = true;
        }
        if (removed) announce(null, null, null);
      }
      for (const [key, value] of changes) {
        if (ownLater(key)) continue;
        const oldValue = native.getItem.call(storage, key);
        if (oldValue === value) continue;
        if (value === null) native.removeItem.call(storage, key);
        else native.setItem.call(storage, key, value);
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

  // ---- the bridge ----------------------------------------------------------
  const bridge = {
    version: 1,
    bound,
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
