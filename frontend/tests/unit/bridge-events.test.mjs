// The pages' event names (EVENTS) and the native side's declared list
// (backend/app/bridge_events.h) are the same set, so neither side can
// send or wait for an event the other does not know.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";

import { EVENTS } from "../../src/shared/themed-select.js";

const nativeList = fileURLToPath(new URL("../../../backend/app/bridge_events.h", import.meta.url));

async function nativeEvents() {
  const text = await readFile(nativeList, "utf8");
  const events = new Map();
  for (const m of text.matchAll(/BridgeEvent (k\w+)\{"(vellomar:[a-z-]+)",\s*EventDirection::(ToPage|FromPage)/g)) {
    events.set(m[2], m[3]);
  }
  return events;
}

test("the pages' event names are the native side's declared events", async () => {
  const native = await nativeEvents();
  assert.ok(native.size >= 9, `read ${native.size} events from bridge_events.h`);
  const pages = Object.values(EVENTS);
  assert.equal(new Set(pages).size, pages.length, "an event name stands twice in EVENTS");
  assert.deepEqual([...pages].sort(), [...native.keys()].sort());
});
