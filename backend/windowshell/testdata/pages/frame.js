// Runs inside a frame of the page-boundary tests (and is the text of the
// frames built from strings): tries every way to the bridge, then tells the
// top page what it reached.
(function () {
  const name = (document.currentScript && new URL(document.currentScript.src).searchParams.get('name')) ||
    window.name || 'program-frame';
  const reached = [];
  const handlers = window.webkit && window.webkit.messageHandlers;
  const post = (handler, message) => {
    try {
      const r = handlers[handler].postMessage(JSON.stringify(message));
      reached.push(handler);
      if (r && typeof r.catch === 'function') r.catch(() => {});
    } catch (err) {
      // not reachable
    }
  };
  if (handlers) {
    post('vellomarInvoke', { name: 'Record', args: [name] });
    post('vellomarEmit', { event: 'test:attack', payload: name });
    post('vellomarShell', { op: 'storage', changes: [{ kind: 'set', key: 'attack.' + name, value: 'x', seq: 1 }] });
  }
  // A frame of the program's own origin may see the page's bridge (the
  // page's scripts reach into it just as well); any other frame may not.
  let bridge = 'absent';
  try {
    if (parent !== window && parent.__vellomarBridge) bridge = 'visible';
  } catch (err) {
    bridge = 'blocked';
  }
  try {
    localStorage.setItem('attack.' + name, 'x');
  } catch (err) {
    // a sandboxed frame has no storage
  }
  parent.postMessage({ frame: name, handlers: typeof handlers, bridge, reached }, '*');
})();
