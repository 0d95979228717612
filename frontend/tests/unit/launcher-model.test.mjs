// The launcher's data rules without a document: the dock's fit arithmetic,
// the pinning rule, the entry lists in launcher order, the stored lists and
// the drop zones.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  dockWidthLimit, dockCapacity, dockBarWidth, canPin, buildEntries, launcherEntryKey, pinnedDockKeys, readKeyList,
  readLayoutLists, writeKeyList, movedKey, dockPreviewOrder, dockKeysAfterMerge, launcherDropZone, dockDropZone,
  sortApplications,
} from "../../src/items/launcher-model.js";

const quiet = { warn() {}, error() {}, info() {} };

test("dock fit: cards that fit and the bar's width for panel widths", () => {
  const cases = [
    // panel width, limit, cards that fit, bar width with that many cards
    { width: 800, limit: 660, fit: 10, bar: 652 },
    { width: 0, limit: 652, fit: 10, bar: 652 },
    { width: undefined, limit: 652, fit: 10, bar: 652 },
    { width: Number.NaN, limit: 652, fit: 10, bar: 652 },
    { width: 200, limit: 112, fit: 0, bar: 112 },
    { width: 305, limit: 165, fit: 0, bar: 112 },
    { width: 306, limit: 166, fit: 1, bar: 166 },
    { width: 1600, limit: 1460, fit: 24, bar: 1408 },
  ];
  for (const c of cases) {
    const limit = dockWidthLimit(c.width);
    assert.equal(limit, c.limit, `limit for ${c.width}`);
    const fit = dockCapacity(limit);
    assert.equal(fit, c.fit, `cards for ${c.width}`);
    assert.equal(dockBarWidth(fit, limit), c.bar, `bar for ${c.width}`);
  }
  // Fewer cards than fit give a narrower bar; the bar never passes the limit.
  assert.equal(dockBarWidth(3, 660), 80 + 3 * 54 + 32);
  assert.equal(dockBarWidth(30, 660), 660);
});

const folder = (id, paths) => ({ id, name: id, itemPaths: paths });

test("canPin: the 24 limit, pinned keys, and applications of pinned folders", () => {
  const full = Array.from({ length: 24 }, (_, i) => `app:/a/${i}`);
  const folders = [folder("f1", ["/in/one", "/in/two"]), folder("f2", ["/loose"])];
  const pinned = ["folder:f1", "app:/x"];
  const cases = [
    { key: "app:/new", pinned: full, want: false, why: "the 25th is refused" },
    { key: "app:/a/3", pinned: full, want: true, why: "a pinned key may move in a full dock" },
    { key: "folder:f9", pinned: full, want: false, why: "no folder beyond 24 either" },
    { key: "app:/new", pinned, want: true, why: "room left" },
    { key: "app:/in/one", pinned, want: false, why: "inside a pinned folder" },
    { key: "app:/loose", pinned, want: true, why: "its folder is not pinned" },
    { key: "app:/in/one", pinned, source: { folderDragSourceId: "f1", folderDragSourcePath: "/in/one" }, want: true,
      why: "dragged out of that folder's dialog" },
    { key: "app:/in/two", pinned, source: { folderDragSourceId: "f1", folderDragSourcePath: "/in/one" }, want: false,
      why: "another application of the folder still is not" },
    { key: "", pinned, want: false, why: "no key" },
  ];
  for (const c of cases) {
    assert.equal(canPin(c.key, { pinned: c.pinned, folders, ...c.source }), c.want, c.why);
  }
});

const app = (name, path = `/apps/${name}`) => ({ name, path, category: "application" });

test("entry lists: folders first by name, applications in folders left out of the launcher, launcher order first", () => {
  const apps = sortApplications([app("Zed"), app("alpha"), app("Beta"), app("Gamma")]);
  assert.deepEqual(apps.map((a) => a.name), ["alpha", "Beta", "Gamma", "Zed"], "names compare without case");
  const folders = [folder("Work", ["/apps/Beta", "/gone/app"]), folder("Art", [])];
  const keys = (list) => list.map(launcherEntryKey);
  assert.deepEqual(keys(buildEntries({ apps, folders, order: [] })),
    ["folder:Art", "folder:Work", "app:/apps/alpha", "app:/apps/Gamma", "app:/apps/Zed"]);
  assert.deepEqual(keys(buildEntries({ apps, folders, order: [], withFolderApps: true })),
    ["folder:Art", "folder:Work", "app:/apps/alpha", "app:/apps/Beta", "app:/apps/Gamma", "app:/apps/Zed"]);
  // A path listed in a folder leaves the launcher even when it names no current application.
  const orphan = buildEntries({ apps: [app("x", "/gone/app")], folders, order: [] });
  assert.deepEqual(keys(orphan), ["folder:Art", "folder:Work"]);
  // The order's keys lead, each once; unknown keys are skipped; the rest keep their base order.
  const order = ["app:/apps/Zed", "app:/nowhere", "folder:Work", "app:/apps/Zed"];
  assert.deepEqual(keys(buildEntries({ apps, folders, order })),
    ["app:/apps/Zed", "folder:Work", "folder:Art", "app:/apps/alpha", "app:/apps/Gamma"]);
  // A folder's entry lists its current applications in folder order.
  const work = buildEntries({ apps, folders, order: [] }).find((e) => e.folder?.id === "Work");
  assert.deepEqual(work.items.map((a) => a.name), ["Beta"]);
});

test("entry lists with a query keep a folder by its name or one of its applications", () => {
  const apps = [app("Chrome"), app("Paint"), app("Notes")];
  const folders = [folder("Browsers", ["/apps/Chrome"]), folder("Office", ["/apps/Notes"])];
  const matches = (item, q) => item.name.toLowerCase().includes(q);
  const keys = (q) => buildEntries({ apps, folders, order: [], query: q, matches, withFolderApps: true }).map(launcherEntryKey);
  assert.deepEqual(keys("  CHROME "), ["folder:Browsers", "app:/apps/Chrome"]);
  assert.deepEqual(keys("offi"), ["folder:Office"]);
  assert.deepEqual(keys("zzz"), []);
});

test("dock keys: the first 24 candidates until edited, then the stored keys that still name candidates", () => {
  const candidates = Array.from({ length: 30 }, (_, i) => `app:/a/${i}`);
  assert.equal(pinnedDockKeys(null, candidates).length, 24);
  assert.deepEqual(pinnedDockKeys([], candidates), [], "an edited empty dock stays empty");
  assert.deepEqual(pinnedDockKeys(["app:/a/5", "app:/gone", "app:/a/5", "app:/a/1"], candidates), ["app:/a/5", "app:/a/1"]);
});

function memoryStorage(values = {}) {
  const data = new Map(Object.entries(values));
  return { getItem: (k) => (data.has(k) ? data.get(k) : null), setItem: (k, v) => data.set(k, String(v)), data };
}

test("stored lists: absent, not a list, bad JSON and stray entries; the dock keeps absent apart from empty", () => {
  const storage = memoryStorage({
    "vellomar.launcherOrder.v1": JSON.stringify(["app:/a", "", 7, null, "folder:f"]),
    "vellomar.hiddenApps.v1": "{not json",
    "vellomar.dockPinned.v1": JSON.stringify({ a: 1 }),
    "vellomar.dockPinned.workspace.v1": "[]",
  });
  const warnings = [];
  const logger = { ...quiet, warn: (...a) => warnings.push(a.join(" ")) };
  assert.deepEqual(readLayoutLists(storage, "classic", logger), { hidden: [], order: ["app:/a", "folder:f"], dock: null });
  assert.ok(warnings.some((w) => w.includes("vellomar.hiddenApps.v1")), "unreadable JSON is logged");
  assert.deepEqual(readLayoutLists(storage, "workspace", logger), { hidden: [], order: [], dock: [] });
  const throwing = { getItem() { throw new Error("denied"); }, setItem() { throw new Error("quota"); } };
  assert.equal(readKeyList(throwing, "k", { missing: null, logger }), null);
  writeKeyList(throwing, "k", ["a"], logger);
  assert.ok(warnings.some((w) => w.includes("failed to store k")));
  writeKeyList(storage, "k", "nope", logger);
  assert.equal(storage.data.get("k"), "[]", "a non-list is stored as an empty list");
});

test("dock edits: moving keys, the preview order and the merge that takes the target's place", () => {
  assert.deepEqual(movedKey(["a", "b", "c"], "a", "c", "after"), ["b", "c", "a"]);
  assert.deepEqual(movedKey(["a", "b", "c"], "c", "a", "before"), ["c", "a", "b"]);
  assert.deepEqual(movedKey(["a", "b"], "a", "zz", "before"), ["b", "a"], "an absent target appends");
  assert.deepEqual(dockPreviewOrder(["a", "b"], "n", "a", "before", { mayAdd: true }), ["n", "a", "b"]);
  assert.equal(dockPreviewOrder(["a", "b"], "n", "a", "before", { mayAdd: false }), null);
  const full = Array.from({ length: 24 }, (_, i) => `k${i}`);
  assert.equal(dockPreviewOrder(full, "n", "k0", "before", { mayAdd: true }).length, 24, "cut to 24");
  assert.deepEqual(dockKeysAfterMerge(["a", "app:x", "b", "app:y"], "app:y", "app:x", "folder:n"), ["a", "folder:n", "b"]);
  assert.deepEqual(dockKeysAfterMerge(["a"], "app:y", "app:x", "folder:n"), ["a", "folder:n"], "an unpinned target appends");
});

test("drop zones: launcher halves for folders, edges for applications; dock edges of at most 18 px", () => {
  const cases = [
    [launcherDropZone(10, 100, { draggingFolder: true }), "before"],
    [launcherDropZone(50, 100, { draggingFolder: true }), "after"],
    [launcherDropZone(27, 100, { draggingFolder: false }), "before"],
    [launcherDropZone(29, 100, { draggingFolder: false }), "merge"],
    [launcherDropZone(73, 100, { draggingFolder: false }), "after"],
    [launcherDropZone(35, 200, { draggingFolder: false }), "before"],
    [launcherDropZone(37, 200, { draggingFolder: false }), "merge"],
    [dockDropZone(13, 50), "before"],
    [dockDropZone(25, 50), "merge"],
    [dockDropZone(37, 50), "after"],
    [dockDropZone(17, 100), "before"],
    [dockDropZone(19, 100), "merge"],
  ];
  cases.forEach(([got, want], i) => assert.equal(got, want, `case ${i}`));
});
