// Long lists drawn in chunks: the first rows at once, the next ones when a
// sentinel at the end of what is drawn scrolls into view.

export const FIRST_CHUNK = 48;
export const NEXT_CHUNK = 120;

/**
 * Draws groups of rows into container. groups: [{records, ...}];
 * openGroup(group) appends the group's section and returns the container of
 * its rows, or null when it takes none (collapsed); drawRow(record, group)
 * returns a row element; root: the scrolling element the sentinel is
 * observed in (null: the viewport). Returns {drawAll, stop}.
 */
export function drawInChunks({ doc, win, root = null, container, groups, openGroup, drawRow, first = FIRST_CHUNK }) {
  let g = 0;
  let r = 0;
  let body = null;
  let sentinel = null;
  let observer = null;

  function drawSome(budget) {
    while (g < groups.length && budget > 0) {
      const group = groups[g];
      if (r === 0) {
        body = openGroup(group);
        if (!body || group.records.length === 0) {
          g += 1;
          continue;
        }
      }
      const end = Math.min(group.records.length, r + budget);
      const fragment = doc.createDocumentFragment();
      for (let i = r; i < end; i += 1) fragment.append(drawRow(group.records[i], group));
      body.append(fragment);
      budget -= end - r;
      r = end;
      if (r >= group.records.length) {
        g += 1;
        r = 0;
      }
    }
    // Empty sections after the last drawn row still get their headers.
    while (g < groups.length && r === 0 && groups[g].records.length === 0) {
      openGroup(groups[g]);
      g += 1;
    }
    if (g < groups.length) placeSentinel();
  }

  function removeSentinel() {
    observer?.disconnect();
    sentinel?.remove();
    sentinel = null;
  }

  function placeSentinel() {
    const IO = win.IntersectionObserver;
    if (typeof IO !== "function") {
      drawSome(Number.MAX_SAFE_INTEGER);
      return;
    }
    sentinel = doc.createElement("div");
    sentinel.className = "item-chunk-sentinel";
    sentinel.setAttribute("aria-hidden", "true");
    container.append(sentinel);
    observer = new IO((entries) => {
      if (!entries.some((e) => e.isIntersecting)) return;
      removeSentinel();
      drawSome(NEXT_CHUNK);
    }, { root, rootMargin: "300px 0px" });
    observer.observe(sentinel);
  }

  drawSome(first);
  return {
    /** Draws everything that is left. */
    drawAll() {
      removeSentinel();
      drawSome(Number.MAX_SAFE_INTEGER);
    },
    stop: removeSentinel,
  };
}
