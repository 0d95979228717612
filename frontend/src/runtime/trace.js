// One line per page event for the end-to-end checks: "vellomar-trace
// <topic> <JSON>" on the console and, as the event "vellomar:trace", to the
// native side, which writes it to its debug log. Counts, queries and names
// only.

import { EVENTS } from "../shared/themed-select.js";

/** emit(line): sends the line to the native side (optional). */
export function createTrace(logger = console, emit = null) {
  return function trace(topic, fields) {
    try {
      const line = `vellomar-trace ${topic} ${JSON.stringify(fields)}`;
      logger.info(line);
      emit?.(line);
    } catch {
      // a trace never breaks the page
    }
  };
}

/** The trace of a page module that talks to the native side through `bridge`. */
export function createBridgeTrace(logger, bridge) {
  return createTrace(logger, (line) => bridge?.emit?.(EVENTS.trace, line));
}
