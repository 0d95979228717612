// The store's library list in browser storage.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readStoreInstalls, saveStoreInstalls, readRemovedPlugins, mergeLibrary } from "../../src/store/library.js";

const NOTES = "vellomar.plugin.notes";
const WEATHER = "vellomar.plugin.weather";

function memoryStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => items.set(k, String(v)),
    raw: (k) => items.get(k),
  };
}

function recorder() {
  const lines = [];
  return { warn: (message) => lines.push(message), lines };
}

test("merging keeps stored ids once, drops removed ones and adds the defaults", () => {
  assert.deepEqual(mergeLibrary(["a", "b", "a", WEATHER], [NOTES]), ["a", "b", WEATHER]);
  assert.deepEqual(mergeLibrary([], []), [NOTES, WEATHER]);
  assert.deepEqual(mergeLibrary([WEATHER, "x"], [WEATHER]), ["x", NOTES]);
});

test("reading merges and survives unreadable storage", () => {
  const storage = memoryStorage({
    "vellomar.storeInstalls.v1": JSON.stringify(["t1", 3, "", "t1", WEATHER]),
    "vellomar.storeRemovedPlugins.v1": JSON.stringify([WEATHER, "not-a-default"]),
  });
  assert.deepEqual(readStoreInstalls(storage), ["t1", NOTES]);
  assert.deepEqual(readRemovedPlugins(storage), [WEATHER]);

  const log = recorder();
  const broken = memoryStorage({ "vellomar.storeInstalls.v1": "{not json", "vellomar.storeRemovedPlugins.v1": "[" });
  assert.deepEqual(readStoreInstalls(broken, log), [NOTES, WEATHER]);
  assert.deepEqual([...log.lines].sort(), ["failed to load removed plugins", "failed to load store installs"]);
  const throwing = { getItem: () => { throw new Error("denied"); }, setItem: () => { throw new Error("full"); } };
  const log2 = recorder();
  assert.deepEqual(readStoreInstalls(throwing, log2), [NOTES, WEATHER]);
  assert.deepEqual(saveStoreInstalls(throwing, ["a"], {}, log2), ["a", NOTES, WEATHER]);
  assert.ok(log2.lines.includes("failed to save removed plugins") && log2.lines.includes("failed to save store installs"));
});

test("saving with a removed and a re-installed built-in", () => {
  const storage = memoryStorage();
  assert.deepEqual(saveStoreInstalls(storage, ["t1", WEATHER], { removePluginId: WEATHER }), ["t1", NOTES]);
  assert.equal(storage.raw("vellomar.storeRemovedPlugins.v1"), JSON.stringify([WEATHER]));
  // Only default plugins can be removed.
  saveStoreInstalls(storage, ["t1"], { removePluginId: "t1" });
  assert.deepEqual(readRemovedPlugins(storage), [WEATHER]);
  // Enabling Weather again brings it back.
  assert.deepEqual(saveStoreInstalls(storage, ["t1", WEATHER], { installPluginId: WEATHER }), ["t1", WEATHER, NOTES]);
  assert.deepEqual(readRemovedPlugins(storage), []);
  assert.deepEqual(readStoreInstalls(storage), ["t1", WEATHER, NOTES]);
});
