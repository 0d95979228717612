// The pointer drag of the dock's cards and of the all-apps grid. The page
// finds the dock surface under the pointer itself, so a drop reaches the dock
// bar also where the all-apps panel's backdrop covers it (it still shows
// through there; an HTML drop would land on the backdrop) and no toolkit
// drag and drop is involved: past a 6 px threshold a copy of the card rides
// under the pointer, the surface beneath gets the same over and drop
// handling as an HTML drag, and a release anywhere ends the drag. Escape
// (through the page's Escape chain) cancels it: nothing is dropped.
import { DRAG_THRESHOLD_PX } from "../sidebar/card-drag.js";

const NO_DRAG = "button, input, textarea, select, a";
const IMAGE_REMOVAL_MAX_DELAY_MS = 250;

/**
 * Options: doc, win, sourceOf(main) ({card, main} of a pointer-driven card,
 * else null), start(source) (returns the drag image node or null),
 * surfaces() (the dock surfaces, top-most first), over(event, surface), leave(surface),
 * drop(event, surface), end(). The events given to over and drop carry
 * target, clientX, clientY and preventDefault(), and no dataTransfer.
 */
export function createLauncherPointerDrag({ doc, win, sourceOf, start, surfaces, over, leave, drop, end }) {
  let drag = null;

  function inside(node, x, y) {
    const r = node.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
  }

  /** The first surface that holds the element under the pointer, else the first whose box does (one covered by an overlay). */
  function surfaceAt(x, y) {
    const hit = doc.elementFromPoint(x, y);
    const list = surfaces().filter(Boolean);
    const holding = list.find((s) => s.contains(hit));
    if (holding) return { surface: holding, target: hit };
    const covered = list.find((s) => inside(s, x, y));
    if (!covered) return { surface: null, target: hit };
    const card = [...covered.querySelectorAll("[data-dock-key]")].find((n) => inside(n, x, y));
    return { surface: covered, target: card ?? covered };
  }

  function pointed(x, y) {
    const { surface, target } = surfaceAt(x, y);
    return { target, surface, event: { target, clientX: x, clientY: y, dataTransfer: null, preventDefault() {} } };
  }

  function moveImage(x, y) {
    const image = drag.image;
    if (!image) return;
    image.node.style.transform = `translate(${x - image.grabX}px, ${y - image.grabY}px) scale(${image.scale})`;
  }

  function follow(x, y) {
    moveImage(x, y);
    const at = pointed(x, y);
    if (drag.surface && drag.surface !== at.surface) leave(drag.surface);
    drag.surface = at.surface;
    if (at.surface) over(at.event, at.surface);
    return at;
  }

  function listen(on) {
    const method = on ? "addEventListener" : "removeEventListener";
    doc[method]("pointermove", onMove, true);
    doc[method]("pointerup", onUp, true);
    doc[method]("pointercancel", onCancel, true);
  }

  function onDown(event) {
    if (drag || event.pointerType !== "mouse" || event.button !== 0) return;
    const main = event.target?.closest?.(".launcher-card__main");
    if (!main || event.target.closest(NO_DRAG)) return;
    const source = sourceOf(main);
    if (!source) return;
    drag = { source, pointerId: event.pointerId, startX: event.clientX, startY: event.clientY, started: false, surface: null };
    listen(true);
  }

  function begin() {
    drag.started = true;
    const rect = drag.source.main.getBoundingClientRect();
    const node = start(drag.source);
    if (!node) return;
    const width = drag.source.main.offsetWidth;
    node.style.transformOrigin = "0 0";
    drag.image = {
      node, scale: width > 0 && rect.width > 0 ? rect.width / width : 1,
      grabX: drag.startX - rect.left, grabY: drag.startY - rect.top,
    };
  }

  function onMove(event) {
    if (!drag || event.pointerId !== drag.pointerId) return;
    if (!drag.started) {
      if (Math.abs(event.clientX - drag.startX) < DRAG_THRESHOLD_PX &&
        Math.abs(event.clientY - drag.startY) < DRAG_THRESHOLD_PX) return;
      begin();
    }
    event.preventDefault();
    follow(event.clientX, event.clientY);
  }

  /** The click that follows a release belongs to the drag. */
  function swallowNextClick() {
    const swallow = (event) => {
      event.stopPropagation();
      event.preventDefault();
    };
    win.addEventListener("click", swallow, { capture: true, once: true });
    win.setTimeout(() => win.removeEventListener("click", swallow, { capture: true }), 0);
  }

  /**
   * The riding copy goes transparent at once and leaves the page two frames
   * later: taken out while it showed, the web view (painting the page
   * without its compositor) left its label drawn below the dock bar until
   * the all-apps panel closed.
   */
  function dropImage(node) {
    node.style.opacity = "0";
    const remove = () => node.remove();
    win.requestAnimationFrame?.(() => win.requestAnimationFrame(remove));
    // A hidden page draws no frames.
    win.setTimeout(remove, IMAGE_REMOVAL_MAX_DELAY_MS);
  }

  /** Ends the drag; true when it had started (and end() ran). */
  function finish() {
    const current = drag;
    drag = null;
    listen(false);
    if (current.image) dropImage(current.image.node);
    if (!current.started) return false;
    end();
    return true;
  }

  function onUp(event) {
    if (!drag || event.pointerId !== drag.pointerId) return;
    if (drag.started) {
      const at = follow(event.clientX, event.clientY);
      if (at.surface) drop(at.event, at.surface);
    }
    if (finish()) swallowNextClick();
  }

  /** Cancels a drag that runs: its surface is left, nothing dropped; the release still to come opens nothing. */
  function cancel() {
    if (!drag?.started) return false;
    if (drag.surface) leave(drag.surface);
    finish();
    doc.addEventListener("pointerup", swallowNextClick, { capture: true, once: true });
    return true;
  }

  function onCancel(event) {
    if (!drag || event.pointerId !== drag.pointerId) return;
    if (drag.surface) leave(drag.surface);
    finish();
  }

  doc.addEventListener("pointerdown", onDown);
  return { isDragging: () => !!drag?.started, cancel };
}
