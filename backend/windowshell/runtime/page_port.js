// The page's port to the native side. The window shell injects it into the
// top frame of the program's own page only, in a script world of its own:
// the message handlers exist in that world alone, so neither the page's
// scripts nor any frame inside the page can post to them directly. The
// native side appends the call with the port's key, which prefixes every
// message it takes.
//
// The page runtime (page_runtime.js, in the page's own world) reaches this
// port through events on the document, whose detail is always a string:
//   "vellomar-port:send"   {"handler", "text", "id"?}  page -> port; with an
//                          id the reply comes back as
//   "vellomar-port:reply"  {"id", "ok", "value"}        port -> page
//   "vellomar-port:hello"  page -> port, and "vellomar-port:ready" port ->
//                          page: whichever side starts second completes
//                          the handshake.
(function (key) {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || window.top !== window) return;
  const names = new Set(['vellomarInvoke', 'vellomarEmit', 'vellomarShell']);
  const doc = document;
  const reply = (id, ok, value) => {
    doc.dispatchEvent(new CustomEvent('vellomar-port:reply', { detail: JSON.stringify({ id, ok, value }) }));
  };
  doc.addEventListener('vellomar-port:send', (e) => {
    let m;
    try {
      m = typeof e.detail === 'string' ? JSON.parse(e.detail) : null;
    } catch (err) {
      return;
    }
    if (!m || !names.has(m.handler) || typeof m.text !== 'string') return;
    const posted = handlers[m.handler].postMessage(key + m.text);
    if (m.id === undefined) return;
    Promise.resolve(posted).then((value) => reply(m.id, true, typeof value === 'string' ? value : ''),
      (err) => reply(m.id, false, String(err && err.message !== undefined ? err.message : err)));
  });
  const ready = () => doc.dispatchEvent(new Event('vellomar-port:ready'));
  doc.addEventListener('vellomar-port:hello', ready);
  ready();
})
