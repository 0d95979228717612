// Shows a thumbnail address in an <img> and reports its natural size.
const b = window.__vellomarBridge;

window.showThumbnail = (address) => {
  const img = document.createElement('img');
  img.onload = () => b.emit('test:report', { name: 'thumbnail', ok: true, value: String(img.naturalWidth) });
  img.onerror = () => b.emit('test:report', { name: 'thumbnail', ok: false, value: 'error' });
  img.src = address;
  document.body.appendChild(img);
};

b.emit('test:boot', { origin: location.origin });
