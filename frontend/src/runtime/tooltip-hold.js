// A menu hides the tooltip of the element it opened from. The web view shows
// an element's title as a tooltip window of its own, above the page: over a
// menu that opens at the pointer it hides the menu's first entries. The
// element goes without its title while the menu shows.

/**
 * Takes the title of `node` (or of the nearest ancestor that has one) away;
 * returns the function that gives it back, unless the page set a new one
 * meanwhile.
 */
export function holdTooltip(node) {
  const holder = node?.closest?.("[title]");
  if (!holder) return () => {};
  const title = holder.getAttribute("title");
  holder.removeAttribute("title");
  return () => {
    if (!holder.hasAttribute("title")) holder.setAttribute("title", title);
  };
}

/** The element under the pointer: the last of the hovered chain. */
export function hoveredElement(doc) {
  const chain = doc.querySelectorAll(":hover");
  return chain.length > 0 ? chain[chain.length - 1] : null;
}
