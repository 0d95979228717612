// One line per page event for the end-to-end checks: "vellomar-trace
// <topic> <JSON>" on the console, which the window shell copies to its
// standard output when asked. Counts, queries and names only.

export function createTrace(logger = console) {
  return function trace(topic, fields) {
    try {
      logger.info(`vellomar-trace ${topic} ${JSON.stringify(fields)}`);
    } catch {
      // a trace never breaks the page
    }
  };
}
