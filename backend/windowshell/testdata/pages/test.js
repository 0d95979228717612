// Test page of the window shell's display tests. It reports what it sees as
// "test:*" events; the tests drive it with scripts and bound calls.
const b = window.__vellomarBridge;

b.emit('test:boot', {
  origin: location.origin,
  secure: isSecureContext,
  bound: [...b.bound],
  hasGetState: b.has('GetState'),
  hasMissing: b.has('Missing'),
  stored: {
    test: localStorage.getItem('vellomar.test.v1'),
    reply: localStorage.getItem('vellomar.reply.v1'),
  },
});
b.emit('test:early');

if (b.has('GetState')) {
  b.invoke('GetState').then((s) => b.emit('test:state', s), (e) => b.emit('test:state-failed', e.message));
}
b.on('test:ping', (p) => b.emit('test:pong', p));
window.addEventListener('storage', (e) => {
  b.emit('test:storage', { key: e.key, oldValue: e.oldValue, newValue: e.newValue, at: Date.now() });
});
const orb = new BroadcastChannel('vellomar.orbStyle.v1.sync');
orb.onmessage = (e) => b.emit('test:channel', e.data);

// __report(name, valueOrPromise): answers with "test:report".
window.__report = (name, value) => Promise.resolve()
  .then(() => (typeof value === 'function' ? value() : value))
  .then((v) => b.emit('test:report', { name, ok: true, value: v === undefined ? null : v }),
        (e) => b.emit('test:report', { name, ok: false, value: String(e && e.message) }));
window.__reportEvent = (name, value) => b.emit('test:report', { name, ok: true, value });
