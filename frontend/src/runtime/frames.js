// Waiting for animation frames. A window that was never shown gets none
// (its document is hidden), so while the document is hidden the wait ends
// on a timer instead.

const HIDDEN_CHECK_MS = 50;

/** Runs callback after `count` animation frames, or soon while the document is hidden. */
export function afterAnimationFrames(count, callback, { win = globalThis, doc = globalThis.document } = {}) {
  let done = false;
  let timer = null;
  const finish = () => {
    if (done) return;
    done = true;
    if (timer !== null) win.clearTimeout(timer);
    callback();
  };
  const checkHidden = () => {
    timer = null;
    if (done) return;
    if (doc?.visibilityState === "hidden") finish();
    else timer = win.setTimeout(checkHidden, HIDDEN_CHECK_MS);
  };
  let left = Math.max(1, count);
  const step = () => {
    if (done) return;
    left -= 1;
    if (left <= 0) finish();
    else win.requestAnimationFrame(step);
  };
  if (typeof win.requestAnimationFrame === "function") win.requestAnimationFrame(step);
  timer = win.setTimeout(checkHidden, doc?.visibilityState === "hidden" ? 0 : HIDDEN_CHECK_MS);
  return () => {
    done = true;
    if (timer !== null) win.clearTimeout(timer);
  };
}
