// The pointer drag of the widget grid: a 6 px threshold, pointer capture on
// the card, a candidate cell shown by the drop marker, edge auto-scroll and
// the delete zone.
import { autoScrollSpeed, candidateCell, columnCount, cellMetrics, parsePluginSize } from "./grid-model.js";

export const DRAG_THRESHOLD_PX = 6;
const SETTLE_MS = 280;
const NO_DRAG = "button, input, textarea, select, a, [data-plugin-action], [data-note-editor]";

/**
 * Options: doc, win, grid(), deleteZone(), dropMarker(), layoutEntry(id),
 * onMove(id, cell), onRemove(id), onCancel(), enabled() (workspace layout only).
 */
export function createCardDrag({
  doc, win, grid, deleteZone, dropMarker, layoutEntry, onMove, onRemove, onCancel: cancelled = () => {}, enabled,
}) {
  let drag = null;
  let scrollSpeed = 0;
  let scrollFrame = null;

  /** Screen pixels per layout pixel of the grid (the panel is drawn scaled). */
  function scaleOf(node) {
    const width = node.getBoundingClientRect().width;
    return node.offsetWidth > 0 && width > 0 ? width / node.offsetWidth : 1;
  }

  /** The grid's metrics in its own layout pixels, its rectangle with the origin at its top left. */
  function metrics(node) {
    const style = win.getComputedStyle(node);
    const rect = node.getBoundingClientRect();
    const s = scaleOf(node);
    return {
      cols: columnCount(style.gridTemplateColumns),
      colGap: parseFloat(style.columnGap) || 0,
      rowGap: parseFloat(style.rowGap) || 0,
      clientWidth: node.clientWidth, clientHeight: node.clientHeight, scrollTop: node.scrollTop,
      rect: { left: 0, top: 0, right: rect.width / s, bottom: rect.height / s },
      origin: { x: rect.left, y: rect.top }, scale: s,
    };
  }

  function stopAutoScroll() {
    scrollSpeed = 0;
    if (scrollFrame !== null) win.cancelAnimationFrame(scrollFrame);
    scrollFrame = null;
  }

  function scrollStep() {
    scrollFrame = null;
    const node = grid();
    if (!node || scrollSpeed === 0) return;
    const max = Math.max(0, node.scrollHeight - node.clientHeight);
    const next = Math.min(max, Math.max(0, node.scrollTop + scrollSpeed));
    node.scrollTop = next;
    if (next === 0 || next === max) {
      scrollSpeed = 0;
      return;
    }
    if (drag) follow(drag.lastX, drag.lastY);
    scrollFrame = win.requestAnimationFrame(scrollStep);
  }

  function setAutoScroll(y) {
    const rect = grid().getBoundingClientRect();
    scrollSpeed = autoScrollSpeed(y, rect.top, rect.bottom);
    if (scrollSpeed === 0) stopAutoScroll();
    else if (scrollFrame === null) scrollFrame = win.requestAnimationFrame(scrollStep);
  }

  function inside(node, x, y) {
    if (!node || node.hidden) return false;
    const r = node.getBoundingClientRect();
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
  }

  function candidateAt(x, y) {
    const node = grid();
    const scrolled = node.scrollTop - drag.startScroll;
    const m = metrics(node);
    // The pointer moves in screen pixels; the card and the cells are laid out in the grid's own.
    const dx = (x - drag.startX) / m.scale;
    const dy = (y - drag.startY) / m.scale;
    drag.card.style.transform = `translate(${dx}px, ${dy + scrolled}px)`;
    const left = (drag.cardLeft - m.origin.x) / m.scale + dx;
    const top = (drag.cardTop - m.origin.y) / m.scale + dy;
    // Rows are measured in the scrolled content: the card's place in the grid plus the scroll offset.
    return { cell: candidateCell(m, left, top, drag.span), m };
  }

  function showMarker(cell, m) {
    const marker = dropMarker();
    if (!marker) return;
    if (!cell) {
      marker.hidden = true;
      return;
    }
    const { cellWidth, rowHeight } = cellMetrics(m);
    marker.hidden = false;
    marker.style.gridColumn = `${cell.col + 1} / span ${drag.span.cols}`;
    marker.style.gridRow = `${cell.row + 1} / span ${drag.span.rows}`;
    marker.dataset.pluginCol = String(cell.col);
    marker.dataset.pluginRow = String(cell.row);
    marker.style.minHeight = `${rowHeight * drag.span.rows}px`;
    marker.style.minWidth = `${cellWidth * drag.span.cols}px`;
  }

  function follow(x, y) {
    drag.lastX = x;
    drag.lastY = y;
    const { cell, m } = candidateAt(x, y);
    const zone = deleteZone();
    const overZone = inside(zone, x, y);
    zone?.classList.toggle("plugin-delete-zone--active", overZone);
    drag.overZone = overZone;
    if (cell) drag.candidate = cell;
    showMarker(overZone ? null : cell, m);
  }

  function begin() {
    drag.started = true;
    drag.card.classList.add("plugin-card--pointer-dragging");
    doc.body.classList.add("sidebar-plugin-dragging");
    const zone = deleteZone();
    if (zone) {
      zone.hidden = false;
      zone.dataset.pluginId = drag.id;
    }
    grid().classList.add("sidebar-plugin-grid--delete-visible");
  }

  function end({ settle }) {
    const current = drag;
    drag = null;
    stopAutoScroll();
    const zone = deleteZone();
    if (zone) {
      zone.hidden = true;
      zone.classList.remove("plugin-delete-zone--active");
      delete zone.dataset.pluginId;
    }
    const marker = dropMarker();
    if (marker) marker.hidden = true;
    doc.body.classList.remove("sidebar-plugin-dragging");
    grid()?.classList.remove("sidebar-plugin-grid--delete-visible");
    const card = current.card;
    card.classList.remove("plugin-card--pointer-dragging");
    card.style.transform = "";
    card.style.zIndex = "";
    card.style.willChange = "";
    if (settle && card.isConnected) {
      card.classList.add("plugin-card--pointer-settling");
      win.setTimeout(() => card.classList.remove("plugin-card--pointer-settling"), SETTLE_MS);
    }
  }

  function onDown(event) {
    if (drag || !enabled()) return;
    if (event.pointerType !== "mouse" || event.button !== 0) return;
    if (event.target?.closest?.(NO_DRAG)) return;
    const card = event.target?.closest?.(".plugin-card[data-plugin-id]");
    if (!card || !grid()?.contains(card)) return;
    const entry = layoutEntry(card.dataset.pluginId);
    if (!entry) return;
    const rect = card.getBoundingClientRect();
    const size = parsePluginSize(entry.size);
    drag = {
      id: entry.id, card, pointerId: event.pointerId, started: false, overZone: false, candidate: null,
      startX: event.clientX, startY: event.clientY, lastX: event.clientX, lastY: event.clientY,
      cardLeft: rect.left, cardTop: rect.top, startScroll: grid().scrollTop,
      span: { cols: size.cols, rows: size.rows },
    };
    try {
      card.setPointerCapture(event.pointerId);
    } catch {
      // a synthetic pointer has nothing to capture
    }
  }

  function onMoveEvent(event) {
    if (!drag || event.pointerId !== drag.pointerId) return;
    if (!drag.started) {
      const dx = Math.abs(event.clientX - drag.startX);
      const dy = Math.abs(event.clientY - drag.startY);
      if (dx < DRAG_THRESHOLD_PX && dy < DRAG_THRESHOLD_PX) return;
      begin();
    }
    event.preventDefault();
    follow(event.clientX, event.clientY);
    setAutoScroll(event.clientY);
  }

  function onUp(event) {
    if (!drag || event.pointerId !== drag.pointerId) return;
    if (!drag.started) {
      drag = null;
      return;
    }
    follow(event.clientX, event.clientY);
    const { id, overZone } = drag;
    const cell = candidateAt(event.clientX, event.clientY).cell ?? drag.candidate;
    end({ settle: !overZone && !!cell });
    if (overZone) onRemove(id);
    else if (cell) onMove(id, cell);
  }

  function onCancel(event) {
    if (!drag || event.pointerId !== drag.pointerId) return;
    if (!drag.started) {
      drag = null;
      return;
    }
    end({ settle: false });
    cancelled();
  }

  /** Listens on the grid (the cards come and go with each render). */
  function bind(node) {
    node.addEventListener("pointerdown", onDown);
    node.addEventListener("pointermove", onMoveEvent);
    node.addEventListener("pointerup", onUp);
    node.addEventListener("pointercancel", onCancel);
    node.addEventListener("lostpointercapture", onCancel);
  }

  return { bind, stopAutoScroll, isDragging: () => !!drag?.started };
}
