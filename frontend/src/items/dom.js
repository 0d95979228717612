// Small element helpers: every text goes in as text, never as markup.

/** An element with a class and optional text and attributes. */
export function el(doc, tag, className = "", { text, attrs, dataset } = {}) {
  const node = doc.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = String(text);
  if (attrs) for (const [name, value] of Object.entries(attrs)) if (value != null) node.setAttribute(name, String(value));
  if (dataset) Object.assign(node.dataset, dataset);
  return node;
}

/** A button of type button. */
export function button(doc, className, text, attrs) {
  return el(doc, "button", className, { text, attrs: { type: "button", ...attrs } });
}

/** The small × icon of remove and delete actions (an inline SVG, no text). */
export function crossIcon(doc) {
  const ns = "http://www.w3.org/2000/svg";
  const svg = doc.createElementNS(ns, "svg");
  svg.setAttribute("viewBox", "0 0 12 12");
  svg.setAttribute("width", "10");
  svg.setAttribute("height", "10");
  svg.setAttribute("aria-hidden", "true");
  const path = doc.createElementNS(ns, "path");
  path.setAttribute("d", "M2 2l8 8M10 2l-8 8");
  path.setAttribute("stroke", "currentColor");
  path.setAttribute("stroke-width", "1.6");
  path.setAttribute("stroke-linecap", "round");
  svg.append(path);
  return svg;
}

/** Logs a failed promise-returning step; never throws. */
export function logFailure(logger, label, promise) {
  return Promise.resolve(promise).catch((error) => {
    logger.error(label, error);
    return undefined;
  });
}

export function errorMessage(error) {
  if (error && typeof error === "object" && "message" in error) return String(error.message);
  return String(error ?? "");
}
