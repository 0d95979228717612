// The system-monitor strip: polled every 2 s while the workspace panel is
// shown and the page is visible, one request at a time.
import { monitorView } from "./format.js";

export const MONITOR_POLL_MS = 2000;

/**
 * Options: doc, win, bridge, logger, shouldPoll(state) (the layout and view
 * rule), onChange(ready) (after every shown snapshot).
 */
export function createMonitorStrip({ doc, win, bridge, logger = console, shouldPoll, onChange = () => {} }) {
  let timer = null;
  let inFlight = false;
  let ready = false;
  const byId = (id) => doc.getElementById(id);

  function show(snapshot) {
    const strip = byId("systemMonitorStrip");
    if (!strip) return;
    const view = monitorView(snapshot);
    ready = view.ready;
    strip.classList.toggle("system-monitor-strip--unavailable", !view.ready);
    const set = (id, text) => {
      const node = byId(id);
      if (node) node.textContent = text;
    };
    set("systemMonitorCpuValue", view.cpu.text);
    set("systemMonitorMemoryValue", view.memory.text);
    set("systemMonitorMemoryUsed", view.memory.used);
    set("systemMonitorMemoryTotal", view.memory.total);
    set("systemMonitorNetworkDown", view.network.down);
    set("systemMonitorNetworkUp", view.network.up);
    for (const [id, level] of [["systemMonitorCpu", view.cpu.level], ["systemMonitorMemory", view.memory.level],
      ["systemMonitorNetwork", view.network.level]]) {
      const pill = byId(id);
      if (pill) pill.dataset.level = level;
    }
    onChange(ready);
  }

  async function poll() {
    if (inFlight || !bridge.has("GetSystemMonitorSnapshot")) return;
    inFlight = true;
    try {
      show(await bridge.call("GetSystemMonitorSnapshot"));
    } catch (error) {
      logger.warn("system monitor refresh failed:", error);
      show(null);
    } finally {
      inFlight = false;
    }
  }

  function stop() {
    if (timer !== null) win.clearInterval(timer);
    timer = null;
  }

  /** After every state and visibility change: start (polling at once) or stop. */
  function sync(state) {
    const wanted = !!byId("systemMonitorStrip") && !!state && doc.visibilityState === "visible" && shouldPoll(state);
    if (!wanted) {
      stop();
      return;
    }
    if (timer !== null) return;
    timer = win.setInterval(poll, MONITOR_POLL_MS);
    poll();
  }

  return { sync, stop, poll, show, isReady: () => ready, isPolling: () => timer !== null };
}
