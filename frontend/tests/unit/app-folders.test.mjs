// App folders without a document: normalisation, the reconcile, the
// organise classifier and its summary text.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  normalizeAppFolder, reconcileAppFolders, classifyApplication, organizeSummary, UNTITLED_FOLDER_NAME, newAppFolderId,
} from "../../src/items/app-folders-model.js";
import en from "../../src/i18n/catalog-en-US.js";
import zh from "../../src/i18n/catalog-zh-CN.js";

const app = (name, extra = {}) => ({ name, path: `/apps/${name}.lnk`, category: "application", iconDataURI: "", ...extra });
const folder = (id, items) => normalizeAppFolder({ id, name: id, items });

test("folder normalisation: the name cut by code points, blanks untitled, entries merged without repeats", () => {
  const thirty = "abcdefghijklmnopqrstuvwxyz1234";
  assert.equal(normalizeAppFolder({ name: `  ${thirty}  ` }).name, thirty.slice(0, 24));
  const emojiAtCut = `${"a".repeat(23)}😀tail`;
  assert.equal(normalizeAppFolder({ name: emojiAtCut }).name, `${"a".repeat(23)}😀`, "the emoji at the cut stays whole");
  for (const blank of ["", "   ", null, undefined]) assert.equal(normalizeAppFolder({ name: blank }).name, UNTITLED_FOLDER_NAME);
  const merged = normalizeAppFolder({
    id: 7, name: "x",
    items: [" /a ", { path: "/b", name: " B ", iconDataURI: "data:image/png;base64,AA" }, { itemPath: "/c" }, { path: "" }, 42],
    itemPaths: ["/a", "/d", "/b", "  "],
  });
  assert.deepEqual(merged, {
    id: "7", name: "x",
    items: [
      { path: "/a", name: "", iconDataURI: "" }, { path: "/b", name: "B", iconDataURI: "data:image/png;base64,AA" },
      { path: "/c", name: "", iconDataURI: "" }, { path: "/d", name: "", iconDataURI: "" },
    ],
    itemPaths: ["/a", "/b", "/c", "/d"],
  });
  assert.match(newAppFolderId(1736000000000, () => 0.5), /^app-folder-1736000000000-iiiiii$/);
});

test("reconcile: unknown entries before ready, re-attach by a unique name once ready, one place per app, changes saved", () => {
  const chrome = app("Chrome", { iconDataURI: "data:image/png;base64,CC" });
  const moved = { ...app("Notes"), path: "/elsewhere/Notes.lnk" };
  const twinA = { ...app("Twin"), path: "/x/Twin.lnk" };
  const twinB = { ...app("Twin"), path: "/y/Twin.lnk" };
  const rows = [
    {
      why: "not ready keeps unknown entries",
      folders: [folder("f", [{ path: "/gone/Old.lnk", name: "Old" }])], apps: [chrome], ready: false,
      expect: [["/gone/Old.lnk"]], changed: false,
    },
    {
      why: "ready re-attaches by a unique name key",
      folders: [folder("f", [{ path: "/apps/Notes.lnk", name: "Notes.lnk" }])], apps: [moved], ready: true,
      expect: [["/elsewhere/Notes.lnk"]], changed: true,
    },
    {
      why: "two namesakes: the entry is dropped",
      folders: [folder("f", [{ path: "/z/Twin.lnk", name: "Twin" }])], apps: [twinA, twinB], ready: true,
      expect: [[]], changed: true,
    },
    {
      why: "the same application in two folders stays in the first",
      folders: [folder("a", [chrome.path]), folder("b", [chrome.path])], apps: [chrome], ready: true,
      expect: [[chrome.path], []], changed: true,
    },
    {
      why: "a hidden application (not among the current ones) leaves",
      folders: [folder("f", [chrome.path])], apps: [], ready: true, expect: [[]], changed: true,
    },
    {
      why: "a changed icon is taken over and saved",
      folders: [folder("f", [{ path: chrome.path, name: "Chrome" }])], apps: [chrome], ready: true,
      expect: [[chrome.path]], changed: true,
    },
    {
      why: "nothing to change",
      folders: [folder("f", [{ path: chrome.path, name: "Chrome", iconDataURI: "data:image/png;base64,CC" }])],
      apps: [chrome], ready: true, expect: [[chrome.path]], changed: false,
    },
  ];
  for (const row of rows) {
    const result = reconcileAppFolders(row.folders, row.apps, row.ready);
    assert.deepEqual(result.folders.map((f) => f.itemPaths), row.expect, row.why);
    assert.equal(result.changed, row.changed, row.why);
  }
  const renamed = reconcileAppFolders([folder("f", [{ path: "/apps/Notes.lnk", name: "Notes.lnk" }])], [moved], true);
  assert.deepEqual(renamed.folders[0].items[0], { path: "/elsewhere/Notes.lnk", name: "Notes", iconDataURI: "" });
});

test("organise classifier: the earlier row wins, desktop categories first, unmatched stay out", () => {
  const rows = [
    [app("Google Chrome"), "category.browser"],
    [app("Vellomar"), "category.utility"],
    [app("QQ音乐"), "category.communication"],
    [app("Photo Thing", { path: "/usr/share/applications/photo.desktop" }), ""],
    [app("Video Editor", { classifierText: "Categories=AudioVideo;Video;" }), "category.media"],
    [app("Tunes", { classifierText: "categories=AudioVideo;Audio;Player;" }), "category.music"],
    [app("Foxy", { classifierText: "Categories=Network;WebBrowser;" }), "category.browser"],
    [app("Gadget", { classifierText: "Categories=Qt;KDE;" }), ""],
    [app("Nothing Known"), ""],
  ];
  for (const [item, key] of rows) assert.equal(classifyApplication(item), key, item.name);
});

test("organise summary in both languages", () => {
  const groups = [{ name: zh["category.browser"], apps: [1, 2] }, { name: zh["category.music"], apps: [1] }];
  assert.equal(organizeSummary(groups, "zh-CN"), "浏览器（2）、音乐（1）");
  const english = [{ name: en["category.browser"], apps: [1, 2] }, { name: en["category.music"], apps: [1] }];
  assert.equal(organizeSummary(english, "en-US"), "Browsers (2), Music (1)");
});

test("without a load operation the folder list is ready and empty, with no error", async () => {
  const { createAppFolderManager, createFolderState } = await import("../../src/items/app-folder-manager.js");
  const errors = [];
  const logger = { error: (...a) => errors.push(a), warn: () => {}, info: () => {} };
  const manager = createAppFolderManager({
    bridge: { has: () => false, call: () => Promise.reject(new Error("unbound")) }, storage: null, logger,
    state: createFolderState(), layoutScope: () => "classic", getApplicationItems: () => [], renderItems: () => {},
    launcher: {},
  });
  assert.deepEqual(await manager.ensureAppFoldersLoaded(), []);
  assert.equal(manager.state.appFoldersReady, true);
  assert.deepEqual(errors, []);
});
