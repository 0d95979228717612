// Long lists drawn in chunks: the rows that reach into view at once, the
// next ones when a sentinel at the end of what is drawn scrolls into view.

export const FIRST_CHUNK = 48;
export const NEXT_CHUNK = 120;
// Rows within this distance below the scroll area count as in view.
const NEAR_PX = 120;
const FILL_CHUNK = 12;
const MAX_FILL_MEASURES = 2;

/**
 * Draws groups of rows into container. groups: [{records, ...}];
 * openGroup(group) appends the group's section and returns the container of
 * its rows, or null when it takes none (collapsed); drawRow(record, group)
 * returns a row element; root: the scrolling element the sentinel is
 * observed in (null: the viewport). The first `first` rows are drawn, then
 * more until the end of what is drawn lies out of view (a layout read, so
 * the area is filled in the same frame). Returns {drawAll, drawUntil, stop}.
 */
export function drawInChunks({ doc, win, root = null, container, groups, openGroup, drawRow, first = FIRST_CHUNK }) {
  let g = 0;
  let r = 0;
  let body = null;
  let sentinel = null;
  let observer = null;

  function drawSome(budget, { observe = true } = {}) {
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
    if (g < groups.length && observe) placeSentinel();
  }

  function removeSentinel() {
    observer?.disconnect();
    sentinel?.remove();
    sentinel = null;
  }

  function makeSentinel() {
    sentinel = doc.createElement("div");
    sentinel.className = "item-chunk-sentinel";
    sentinel.setAttribute("aria-hidden", "true");
    container.append(sentinel);
  }

  function placeSentinel() {
    const IO = win.IntersectionObserver;
    if (typeof IO !== "function") {
      drawSome(Number.MAX_SAFE_INTEGER);
      return;
    }
    makeSentinel();
    observer = new IO((entries) => {
      if (!entries.some((e) => e.isIntersecting)) return;
      removeSentinel();
      drawSome(NEXT_CHUNK);
    }, { root, rootMargin: `${NEAR_PX}px 0px` });
    observer.observe(sentinel);
  }

  /**
   * How many more rows reach into view, judged by the height of the rows
   * drawn so far (0 when the end of what is drawn is out of reach or the
   * area is not rendered).
   */
  function rowsStillInView(drawn) {
    if (typeof container.getBoundingClientRect !== "function" || drawn <= 0) return 0;
    makeSentinel();
    const mark = sentinel.getBoundingClientRect();
    const start = container.getBoundingClientRect();
    const view = root ? root.getBoundingClientRect() : { height: win.innerHeight, bottom: win.innerHeight };
    // A scroll area that does not overflow yet may grow with its rows (the
    // search's results do, up to the overlay's height): it is filled to the
    // window's bottom, not to its own, which a row more would move.
    const growing = !!root && root.scrollHeight <= root.clientHeight;
    const bottom = growing ? Math.max(view.bottom, win.innerHeight) : view.bottom;
    removeSentinel();
    if (!(view.height > 0) || (mark.height === 0 && mark.top === 0 && mark.bottom === 0)) return 0;
    const missing = bottom + NEAR_PX - mark.top;
    if (missing <= 0) return 0;
    const perRow = Math.max(1, (mark.top - start.top) / drawn);
    // Headers and short groups make rows uneven: a margin over the estimate saves a second measure.
    return Math.max(FILL_CHUNK, Math.ceil((1.5 * missing) / perRow));
  }

  // The view is filled in this frame (a measure or a few); the observer takes the rest.
  drawSome(first, { observe: false });
  let drawnRows = first;
  for (let measures = 0; measures < MAX_FILL_MEASURES && g < groups.length; measures += 1) {
    const more = rowsStillInView(drawnRows);
    if (more <= 0) break;
    drawSome(more, { observe: false });
    drawnRows += more;
  }
  if (g < groups.length) placeSentinel();

  return {
    /** Draws everything that is left. */
    drawAll() {
      removeSentinel();
      drawSome(Number.MAX_SAFE_INTEGER);
    },
    /** Draws on until done() holds or nothing is left. */
    drawUntil(done) {
      if (g >= groups.length || done()) return;
      removeSentinel();
      while (g < groups.length && !done()) drawSome(NEXT_CHUNK, { observe: false });
      if (g < groups.length) placeSentinel();
    },
    stop: removeSentinel,
  };
}
