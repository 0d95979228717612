// Moving the desktop panel: a primary-button press near the panel window's
// edge, on its plain background, asks the native side to move the window.

export const DRAG_EDGE_PX = 24;
export const DRAG_MAX_MS = 5000;

const NOT_DRAGGABLE = [
  "button", "input", "textarea", "select", "a", "[role='button']", "[role='menu']", "[role='menuitem']",
  "[contenteditable]:not([contenteditable='false'])", ".launcher-card__main", ".desktop-item",
  ".panel-search-overlay", ".account-menu", ".app-folder-dialog", ".sidebar-plugin-grid", ".plugin-card",
].join(", ");

/** Whether a press at (x, y) on target starts a drag of a panel window with rectangle r. */
export function startsDesktopDrag(target, x, y, r) {
  if (target?.closest?.(NOT_DRAGGABLE) || target?.isContentEditable) return false;
  const inside = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
  if (!inside) return false;
  return Math.min(x - r.left, r.right - x, y - r.top, r.bottom - y) <= DRAG_EDGE_PX;
}

export function bindDesktopPanelDrag({ win, doc, els, bridge, logger }) {
  const { panel, panelWindow } = els;
  if (!panel || !panelWindow) return;
  let timer = null;

  function end() {
    if (timer !== null) {
      win.clearTimeout(timer);
      timer = null;
    }
    panel.classList.remove("panel--desktop-dragging");
  }

  panelWindow.addEventListener("pointerdown", (event) => {
    if (event.button !== 0 || !panel.classList.contains("panel--desktop-widget")) return;
    if (!startsDesktopDrag(event.target, event.clientX, event.clientY, panelWindow.getBoundingClientRect())) return;
    event.preventDefault();
    panel.classList.add("panel--desktop-dragging");
    if (timer !== null) win.clearTimeout(timer);
    timer = win.setTimeout(end, DRAG_MAX_MS);
    if (!bridge.has("BeginDesktopPanelDrag")) return;
    bridge.call("BeginDesktopPanelDrag").catch((error) => {
      logger.error("BeginDesktopPanelDrag failed:", error);
      end();
    });
  });
  for (const type of ["pointerup", "pointercancel"]) doc.addEventListener(type, end, true);
}
