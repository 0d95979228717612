// Fixture of the page-boundary tests, imported by the top page on demand:
// frames and top-level navigations that try to reach the bridge from
// anything but the program's top page. Frames that run report back with
// postMessage; window.__frameReports collects the reports.
const attack = await fetch('/frame.js').then((r) => r.text());
const inline = (name) => `<script>window.name = ${JSON.stringify(name)};</script><script>${attack}</script>`;

window.__frameReports = [];
window.addEventListener('message', (e) => {
  if (e.data && typeof e.data.frame === 'string') window.__frameReports.push(e.data);
});
window.addEventListener('pagehide', () => window.__vellomarBridge.emit('test:left'));

const frame = (attrs) => {
  const f = document.createElement('iframe');
  for (const [k, v] of Object.entries(attrs)) f.setAttribute(k, v);
  document.body.appendChild(f);
  return f;
};
const blobURL = (name) => URL.createObjectURL(new Blob([inline(name)], { type: 'text/html' }));

frame({ sandbox: 'allow-scripts', srcdoc: `<script src="vellomar://app/frame.js?name=srcdoc"></script>${inline('srcdoc-inline')}` });
frame({ sandbox: 'allow-scripts', src: `data:text/html,${encodeURIComponent(inline('data'))}` });
frame({ src: blobURL('blob') });
frame({ sandbox: 'allow-scripts', src: blobURL('sandboxed-blob') });
frame({ sandbox: 'allow-scripts', src: '/frame.html', name: 'sandboxed-program-frame' });
// Runs its script: the one frame here that does (sandboxed ones get no
// script of the program's origin).
frame({ src: '/frame.html', name: 'program-frame' });
frame({ sandbox: 'allow-scripts', src: 'about:blank' });
// A frame of the page's own origin: the page's scripts reach into it, so
// its handlers would be the page's.
const blank = frame({ src: 'about:blank' });
const handlers = blank.contentWindow.webkit && blank.contentWindow.webkit.messageHandlers;
for (const h of ['vellomarInvoke', 'vellomarEmit', 'vellomarShell']) {
  try {
    handlers[h].postMessage(JSON.stringify({ name: 'Record', args: ['about:blank'], event: 'test:attack' }));
    window.__frameReports.push({ frame: 'about:blank', reached: [h] });
  } catch (err) {
    // not reachable
  }
}

export function leave(kind) {
  location.href = kind === 'blob' ? blobURL('top-blob') : 'vellomar://other/index.html';
}
