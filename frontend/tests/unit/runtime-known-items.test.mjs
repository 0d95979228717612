import { test } from "node:test";
import assert from "node:assert/strict";

import { createKnownItems } from "../../src/runtime/known-items.js";

const list = (n) => Array.from({ length: n }, (_, i) => ({ path: `/home/u/Desktop/f${i}`, name: `f${i}` }));
const state = (desktop) => ({ viewMode: "panel", desktop });

test("a state without its list gets the list of the revision it names", () => {
  const known = createKnownItems();
  const items = list(3);
  assert.equal(known.complete(state({ items, itemsRevision: 4, ready: true })).desktop.items, items);
  const later = known.complete(state({ itemsRevision: 4, ready: true, error: "" }));
  assert.equal(later.desktop.items, items);
  assert.equal(later.desktop.error, "");
  assert.equal(later.viewMode, "panel");
  // A new list replaces the kept one.
  const next = list(5);
  known.complete(state({ items: next, itemsRevision: 5 }));
  assert.equal(known.complete(state({ itemsRevision: 5 })).desktop.items, next);
});

test("a list the page was never given is asked for; states of other shapes pass as they are", () => {
  const known = createKnownItems();
  assert.equal(known.complete(state({ itemsRevision: 2 })), null, "no list kept yet");
  known.complete(state({ items: list(1), itemsRevision: 2 }));
  assert.equal(known.complete(state({ itemsRevision: 3 })), null, "a revision the page has not seen");
  const cases = [
    null,
    { viewMode: "orb" },
    state(null),
    state({ items: null, ready: false }),
    state({ ready: true }),  // neither list nor revision
  ];
  for (const c of cases) assert.equal(known.complete(c), c);
  // A state whose list is null keeps the kept list for later states.
  assert.equal(known.complete(state({ itemsRevision: 2 })).desktop.items.length, 1);
});

test("a state carrying a list older than the kept one is older; others are not", () => {
  const known = createKnownItems();
  assert.equal(known.isOlder(state({ items: list(1), itemsRevision: 3 })), false, "nothing kept yet");
  known.complete(state({ items: list(2), itemsRevision: 5 }));
  const cases = [
    [state({ items: list(1), itemsRevision: 4 }), true],
    [state({ items: list(1), itemsRevision: 5 }), false],
    [state({ items: list(1), itemsRevision: 6 }), false],
    [state({ itemsRevision: 4 }), false],  // no list: completed or fetched as it is
    [state({ items: list(1) }), false],
    [{ viewMode: "orb" }, false],
    [null, false],
  ];
  for (const [s, want] of cases) assert.equal(known.isOlder(s), want, JSON.stringify(s?.desktop ?? s));
});
