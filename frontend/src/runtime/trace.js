// One line per page event for the end-to-end checks: "vellomar-trace
// <topic> <JSON>" on the console and, as the event "vellomar:trace", to the
// native side, which writes it to its debug log. Counts, queries and names
// only.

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
