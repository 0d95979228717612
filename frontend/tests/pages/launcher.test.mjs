// The launcher in Chromium with the fake bridge: the workspace dock with its
// fit, drags and pin limit, merges in the classic grid and in the dock, the
// all-apps editor, hiding, and the layout switch behind a pending folder save.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { pageSuite, hook, settle, calls, screenshotDir } from "./support/harness.mjs";
import { openItems, panelWithItems, storedValues } from "./support/items.mjs";

let suite;
before(async () => { suite = await pageSuite(); });
after(() => suite.close());

const app = (name) => ({ id: `/apps/${name}.desktop`, name, path: `/apps/${name}.desktop`, source: "start_pinned",
  kind: "application", category: "application", extension: ".desktop", isDirectory: false, modifiedUnix: 0, iconDataURI: "" });
const NAMES = ["Atlas", "Beacon", "Canvas", "Delta", "Echo", "Fable", "Garnet", "Harbor", "Indigo", "Juniper", "Kestrel",
  "Lumen", "Meadow", "Nimbus", "Orbit", "Pixel", "Quartz", "Raven", "Sable", "Tundra", "Umber", "Violet", "Willow",
  "Xenon", "Yonder", "Zephyr"];
const APPS = NAMES.map(app);
const key = (a) => `app:${a.path}`;
const WORKSPACE_DOCK = "vellomar.dockPinned.workspace.v1";

const stateOf = (items, layoutMode, extra = {}) =>
  panelWithItems(items, { layoutMode, desktop: { ready: true, items }, ...extra });

async function openLauncher({ layout = "classic", items = APPS, folders = [], workspaceFolders = [], stored = {}, results = {},
  ...options } = {}) {
  const opened = await openItems(suite, {
    state: stateOf(items, layout), initScript: storedValues(stored), ...options,
    results: {
      LoadAppFolders: { value: folders }, SaveAppFolders: { value: null },
      LoadWorkspaceAppFolders: { value: workspaceFolders }, SaveWorkspaceAppFolders: { value: null }, ...results,
    },
  });
  const { page } = opened;
  await page.waitForFunction((l) => {
    const st = window.__vellomarItems.items.appFolders.state;
    return st.appFoldersReady && document.documentElement.dataset.layoutMode === l;
  }, layout);
  await settle(page);
  await hook(page, "VellomarApplyState", options.state ?? stateOf(items, layout));
  await settle(page);
  return opened;
}

/** What of a pointer drag is left once its copy is gone (it leaves two frames after the drop). */
async function dragLeftovers(page) {
  await page.waitForFunction(() => document.querySelectorAll(".launcher-drag-image").length === 0);
  return page.$$eval(".launcher-card__main--dragging, .launcher-card--drag-origin", (n) => n.length);
}

const dockKeys = (page) => page.$$eval("#appSidebar > [data-dock-key]", (cards) => cards.map((c) => c.dataset.dockKey));
const gridKeys = (page) => page.$$eval("#appSidebar > .launcher-card", (cards) => cards.map((c) => c.dataset.launcherKey));
const stored = (page, name) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), name);
const items = (page, fn, ...args) => page.evaluate(([f, a]) => window.__vellomarItems.items[f](...a), [fn, args]);
const folderList = (page) => page.evaluate(() => window.__vellomarItems.items.appFolders.folders()
  .map((f) => ({ id: f.id, name: f.name, itemPaths: f.itemPaths })));
const lastTrace = (log) => {
  const line = log.filter((m) => m.text.startsWith("vellomar-trace launcher ")).at(-1)?.text ?? "";
  return line ? JSON.parse(line.slice("vellomar-trace launcher ".length)) : null;
};

/**
 * One HTML drag in the page: dragstart on the source, dragover and drop on
 * the target at a fraction of its width, dragend on the source. Returns
 * whether the dragover was accepted.
 */
function drag(page, source, target, { at = 0.5, drop = true } = {}) {
  return page.evaluate(([s, tg, at, drop]) => {
    const src = document.querySelector(s);
    const dst = document.querySelector(tg);
    if (!src || !dst) throw new Error(`missing ${src ? tg : s}`);
    const dt = new DataTransfer();
    const fire = (node, type, x = 0, y = 0) => {
      const event = new DragEvent(type, { bubbles: true, cancelable: true, composed: true, dataTransfer: dt, clientX: x, clientY: y });
      node.dispatchEvent(event);
      return event.defaultPrevented;
    };
    fire(src, "dragstart");
    const rect = dst.getBoundingClientRect();
    const x = rect.left + rect.width * at;
    const y = rect.top + rect.height / 2;
    const accepted = fire(dst, "dragover", x, y);
    if (drop && accepted) fire(dst, "drop", x, y);
    fire(src, "dragend");
    return accepted;
  }, [source, target, at, drop]);
}

test("a fresh dock shows the first candidates, folders first, as many as fit; one dock drag stores the list", async () => {
  const folders = [{ id: "app-folder-1-aaaaaa", name: "Tools", items: [APPS[2].path] }];
  const { page, console: log } = await openLauncher({ layout: "workspace", workspaceFolders: folders });
  const candidates = ["folder:app-folder-1-aaaaaa", ...APPS.map(key)];
  assert.equal((await dockKeys(page)).length, 24, "the designed panel width holds the whole dock");
  // An 800 px panel: 10 cards in a 652 px bar.
  await page.evaluate(() => { document.getElementById("panelWindow").style.width = "800px"; });
  await hook(page, "VellomarApplyState", stateOf(APPS, "workspace", { orbLeft: 2 }));
  await settle(page);
  const fit = 10;
  assert.deepEqual(await dockKeys(page), candidates.slice(0, fit), "folders first, applications in folders included");
  assert.equal(await page.$eval(".app-sidebar", (bar) => bar.style.width), "652px");
  assert.equal(await stored(page, WORKSPACE_DOCK), null, "nothing stored before an edit");
  assert.deepEqual(lastTrace(log), { layout: "workspace", shown: candidates.slice(0, fit), applications: 26, folders: 1 });

  // Drag the second card after the third: the preview is committed and stored.
  const first = `#appSidebar > [data-dock-key="${candidates[1]}"] .launcher-card__main`;
  assert.ok(await drag(page, first, `#appSidebar > [data-dock-key="${candidates[2]}"]`, { at: 0.95 }));
  await settle(page);
  const after = [candidates[0], candidates[2], candidates[1], ...candidates.slice(3, 24)];
  assert.deepEqual(await stored(page, WORKSPACE_DOCK), after);
  assert.deepEqual(await dockKeys(page), after.slice(0, fit));
  assert.equal(await stored(page, "vellomar.dockPinned.v1"), null, "the classic dock is its own");

  // A new application sorted first stays out of the edited dock.
  const fresh = app("Aardvark");
  await hook(page, "VellomarApplyState", stateOf([fresh, ...APPS], "workspace"));
  await settle(page);
  assert.ok(!(await dockKeys(page)).includes(key(fresh)));
  assert.deepEqual(await dockKeys(page), after.slice(0, fit));
});

test("a dock drag previews the new order with a glide, keeping the dragged card's node, and a drag end restores it", async () => {
  const dock = APPS.slice(0, 4).map(key);
  const { page } = await openLauncher({ layout: "workspace", items: APPS.slice(0, 4), stored: { [WORKSPACE_DOCK]: dock } });
  const seen = await page.evaluate(([a, c]) => {
    const card = (k) => document.querySelector(`#appSidebar > [data-dock-key="${k}"]`);
    const source = card(a);
    source.__marked = true;
    const dt = new DataTransfer();
    const fire = (node, type, x = 0, y = 0) => node.dispatchEvent(new DragEvent(type, {
      bubbles: true, cancelable: true, dataTransfer: dt, clientX: x, clientY: y }));
    fire(source.querySelector(".launcher-card__main"), "dragstart");
    const rect = card(c).getBoundingClientRect();
    fire(card(c), "dragover", rect.right - 2, rect.top + rect.height / 2);
    const keys = [...document.querySelectorAll("#appSidebar > [data-dock-key]")].map((n) => n.dataset.dockKey);
    const gliding = [...document.querySelectorAll("#appSidebar > [data-dock-key]")].filter((n) => n.style.transform !== "")
      .map((n) => n.dataset.dockKey);
    return { keys, sameNode: card(a).__marked === true, origin: card(a).classList.contains("launcher-card--drag-origin"), gliding };
  }, [dock[0], dock[2]]);
  assert.deepEqual(seen.keys, [dock[1], dock[2], dock[0], dock[3]], "the preview order");
  assert.ok(seen.sameNode, "the dragged card's node stays in the page");
  assert.ok(seen.origin, "the dragged card keeps its slot marked");
  assert.deepEqual(seen.gliding.sort(), dock.slice(0, 3).sort(), "the three cards that moved glide, the fourth stays");
  await page.waitForFunction(() => [...document.querySelectorAll("#appSidebar > [data-dock-key]")]
    .every((n) => n.style.transform === "" && n.style.transition === ""), null, { timeout: 5000 });
  await page.evaluate(() => document.querySelector("#appSidebar [data-dock-key] .launcher-card__main")
    .dispatchEvent(new DragEvent("dragend", { bubbles: true })));
  assert.deepEqual(await dockKeys(page), dock, "the drag end restores the order shown");
  assert.deepEqual(await stored(page, WORKSPACE_DOCK), dock, "nothing stored");
});

test("the 25th pin is refused: the editor reads 24/24 with the full mark and the bar refuses the drop", async () => {
  const pinned = APPS.slice(0, 24).map(key);
  const { page } = await openLauncher({ layout: "workspace", stored: { [WORKSPACE_DOCK]: pinned } });
  await page.click(".launcher-card--all-apps .launcher-card__main");
  await page.waitForSelector("#allAppsPanel.all-apps-panel--open");
  assert.equal(await page.$eval("#allAppsDockMeta", (m) => m.textContent), "24/24");
  assert.ok(await page.$("#allAppsDockStrip.all-apps-panel__dock-strip--full"));
  assert.equal(await page.$$eval("#allAppsDockStrip > .all-apps-panel__dock-entry", (n) => n.length), 24);
  const outsider = `#allAppsPanelGrid [data-launcher-key="${key(APPS[25])}"] .launcher-card__main`;
  assert.equal(await drag(page, outsider, "#allAppsDockStrip"), false, "the strip refuses the 25th");
  assert.equal(await drag(page, outsider, ".app-sidebar"), false, "so does the bar");
  assert.equal(await items(page, "pinEntryToDock", key(APPS[25])), false);
  assert.deepEqual(await stored(page, WORKSPACE_DOCK), pinned);
  // One removed from the editor makes room again.
  await page.click(`#allAppsDockStrip > [data-dock-key="${pinned[0]}"] .all-apps-panel__dock-remove`);
  assert.equal(await page.$eval("#allAppsDockMeta", (m) => m.textContent), "23/24");
  assert.ok(await drag(page, outsider, "#allAppsDockStrip"));
  assert.deepEqual((await stored(page, WORKSPACE_DOCK)).at(-1), key(APPS[25]));
  await page.keyboard.press("Escape");
  assert.equal(await page.$eval("#allAppsPanel", (p) => p.hidden), true, "Escape closes the panel");
});

/** A real mouse drag from the centre of source to a fraction of target's width, in steps. */
async function mouseDrag(page, source, target, { at = 0.5 } = {}) {
  const from = await page.locator(source).boundingBox();
  const to = await page.locator(target).boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(to.x + to.width * at, to.y + to.height / 2, { steps: 12 });
  const riding = await page.$$eval(".launcher-drag-image--pointer", (n) => n.length);
  await page.mouse.up();
  await settle(page);
  return riding;
}

test("a mouse drag pins an application from the all-apps grid in the strip or on the dock bar under the backdrop, and reorders", async () => {
  const dock = APPS.slice(0, 3).map(key);
  const { page } = await openLauncher({ layout: "workspace", items: APPS.slice(0, 7), stored: { [WORKSPACE_DOCK]: dock },
    results: { OpenDesktopItem: { value: null } } });
  await page.click(".launcher-card--all-apps .launcher-card__main");
  await page.waitForSelector("#allAppsPanel.all-apps-panel--open");
  const grid = (a) => `#allAppsPanelGrid [data-launcher-key="${key(a)}"] .launcher-card__main`;
  const strip = (k) => `#allAppsDockStrip > [data-dock-key="${k}"]`;
  const [a, b, c] = dock;
  const rows = [
    { what: "grid onto the strip's free end", source: grid(APPS[4]), target: "#allAppsDockStrip", at: 0.97,
      dock: [a, b, c, key(APPS[4])] },
    { what: "grid onto the right half of a strip card", source: grid(APPS[5]), target: strip(a), at: 0.8,
      dock: [a, key(APPS[5]), b, c, key(APPS[4])] },
    { what: "grid onto the dock bar the backdrop covers", source: grid(APPS[6]), target: "#appSidebar", at: 0.99,
      dock: [a, key(APPS[5]), b, c, key(APPS[4]), key(APPS[6])] },
    { what: "a strip card past another", source: `${strip(a)} .launcher-card__main`, target: strip(c), at: 0.8,
      dock: [key(APPS[5]), b, c, a, key(APPS[4]), key(APPS[6])] },
    { what: "grid onto the backdrop away from the dock", source: grid(APPS[3]), target: "#allAppsPanelBackdrop", at: 0.01,
      dock: [key(APPS[5]), b, c, a, key(APPS[4]), key(APPS[6])] },
  ];
  for (const row of rows) {
    const riding = await mouseDrag(page, row.source, row.target, { at: row.at });
    assert.equal(riding, 1, `${row.what}: a copy of the card follows the pointer`);
    assert.deepEqual(await stored(page, WORKSPACE_DOCK), row.dock, row.what);
    assert.deepEqual(await page.$$eval("#allAppsDockStrip > [data-dock-key]", (n) => n.map((e) => e.dataset.dockKey)), row.dock,
      `${row.what}: the strip shows it`);
    assert.equal(await dragLeftovers(page), 0, `${row.what}: nothing of the drag is left`);
  }
  assert.equal(await page.$eval("#allAppsPanel", (p) => p.hidden), false, "the panel stays open");
  assert.deepEqual(await calls(page, "OpenDesktopItem"), [], "a release opens nothing");
  // A press without a move is still a click that opens the application (once the drop's pause is over).
  await page.waitForTimeout(400);
  await page.click(grid(APPS[3]));
  assert.equal((await calls(page, "OpenDesktopItem")).length, 1);
});

test("Escape during a mouse drag of the dock or the all-apps grid cancels it: nothing pinned or moved, nothing else closes", async () => {
  const dock = APPS.slice(0, 3).map(key);
  const { page } = await openLauncher({ layout: "workspace", items: APPS.slice(0, 6), stored: { [WORKSPACE_DOCK]: dock },
    results: { OpenDesktopItem: { value: null }, ReturnToOrb: { value: null } } });
  const stripKeys = () => page.$$eval("#allAppsDockStrip > [data-dock-key]", (n) => n.map((e) => e.dataset.dockKey));
  const grid = (a) => `#allAppsPanelGrid [data-launcher-key="${key(a)}"] .launcher-card__main`;
  const strip = (k) => `#allAppsDockStrip > [data-dock-key="${k}"]`;
  const bar = (k) => `#appSidebar > [data-dock-key="${k}"]`;
  const panelOpen = () => page.evaluate(() => !!document.getElementById("allAppsPanel")?.classList.contains("all-apps-panel--open"));
  const rows = [
    { what: "a dock card past another, panel closed", source: `${bar(dock[0])} .launcher-card__main`, target: bar(dock[2]),
      shown: () => dockKeys(page) },
    { what: "grid onto the strip's free end", panel: true, source: grid(APPS[4]), target: "#allAppsDockStrip", at: 0.97,
      shown: stripKeys },
    { what: "a strip card past another", panel: true, source: `${strip(dock[0])} .launcher-card__main`, target: strip(dock[2]),
      shown: stripKeys },
  ];
  for (const row of rows) {
    if (row.panel && !(await panelOpen())) {
      await page.click(".launcher-card--all-apps .launcher-card__main");
      await page.waitForSelector("#allAppsPanel.all-apps-panel--open");
    }
    const from = await page.locator(row.source).boundingBox();
    const to = await page.locator(row.target).boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x + to.width * (row.at ?? 0.8), to.y + to.height / 2, { steps: 12 });
    assert.equal(await page.$$eval(".launcher-drag-image--pointer", (n) => n.length), 1, `${row.what}: the drag runs`);
    await page.keyboard.press("Escape");
    await settle(page);
    assert.equal(await dragLeftovers(page), 0, `${row.what}: nothing of the drag is left`);
    assert.deepEqual(await row.shown(), dock, `${row.what}: the order shown is the stored one`);
    // The release back on the card it started from belongs to the cancelled drag.
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2, { steps: 4 });
    await page.mouse.up();
    await settle(page);
    assert.deepEqual(await stored(page, WORKSPACE_DOCK), dock, `${row.what}: nothing pinned or moved`);
    assert.deepEqual(await row.shown(), dock, `${row.what}: the order shown after the release`);
    assert.equal(await panelOpen(), !!row.panel, `${row.what}: Escape only cancelled the drag`);
  }
  assert.deepEqual(await calls(page, "OpenDesktopItem"), [], "the releases opened nothing");
  assert.deepEqual(await calls(page, "ReturnToOrb"), [], "the panel stayed");
});

test("a merge in the classic grid makes and opens a folder; in the dock it makes one at the target's place, closed", async () => {
  const { page } = await openLauncher({ layout: "classic", items: APPS.slice(0, 5) });
  const source = `#appSidebar > [data-launcher-key="${key(APPS[0])}"] .launcher-card__main`;
  await drag(page, source, `#appSidebar > [data-launcher-key="${key(APPS[3])}"]`);
  await page.waitForSelector(".app-folder-dialog");
  const [made] = await folderList(page);
  assert.deepEqual(made.itemPaths, [APPS[3].path, APPS[0].path], "the target first");
  assert.deepEqual(await gridKeys(page), [`folder:${made.id}`, key(APPS[1]), key(APPS[2]), key(APPS[4])]);
  // An edge of the card reorders instead: the dragged key goes after the target.
  await page.evaluate(() => window.__vellomarItems.items.appFolders.closeDialog());
  await drag(page, `#appSidebar > [data-launcher-key="${key(APPS[1])}"] .launcher-card__main`,
    `#appSidebar > [data-launcher-key="${key(APPS[4])}"]`, { at: 0.95 });
  await settle(page);
  assert.deepEqual(await gridKeys(page), [`folder:${made.id}`, key(APPS[2]), key(APPS[4]), key(APPS[1])]);

  const dock = [key(APPS[0]), key(APPS[1]), key(APPS[2])];
  const ws = await openLauncher({ layout: "workspace", items: APPS.slice(0, 5), stored: { [WORKSPACE_DOCK]: dock } });
  await drag(ws.page, `#appSidebar > [data-dock-key="${dock[2]}"] .launcher-card__main`, `#appSidebar > [data-dock-key="${dock[1]}"]`);
  await settle(ws.page);
  const [folder] = await folderList(ws.page);
  assert.deepEqual(folder.itemPaths, [APPS[1].path, APPS[2].path]);
  assert.deepEqual(await stored(ws.page, WORKSPACE_DOCK), [dock[0], `folder:${folder.id}`]);
  assert.equal(await ws.page.$(".app-folder-dialog"), null, "not opened");
  assert.ok((await calls(ws.page, "SaveWorkspaceAppFolders")).length >= 1, "saved to the workspace list");
});

test("an application of a pinned folder is pinned only when dragged out of that folder's dialog, leaving it", async () => {
  const folders = [{ id: "app-folder-2-bbbbbb", name: "Pair", items: [APPS[0].path, APPS[1].path] }];
  const dock = ["folder:app-folder-2-bbbbbb", key(APPS[2])];
  const { page } = await openLauncher({ layout: "workspace", items: APPS.slice(0, 4), workspaceFolders: folders,
    stored: { [WORKSPACE_DOCK]: dock } });
  assert.equal(await items(page, "canPin", key(APPS[0])), false);
  assert.equal(await items(page, "canPin", key(APPS[3])), true);
  await page.click('#appSidebar > [data-dock-key="folder:app-folder-2-bbbbbb"] .launcher-card__main');
  await page.waitForSelector(".app-folder-dialog__app");
  const accepted = await drag(page, `.app-folder-dialog__app[data-path="${APPS[0].path}"] .app-folder-dialog__app-main`,
    `#appSidebar > [data-dock-key="${key(APPS[2])}"]`, { at: 0.9 });
  assert.ok(accepted, "the drag out of the dialog may join the dock");
  await settle(page);
  assert.deepEqual(await stored(page, WORKSPACE_DOCK), [...dock, key(APPS[0])]);
  assert.deepEqual((await folderList(page))[0].itemPaths, [APPS[1].path], "it left the folder");
});

test("removing a folder in the dock editor deletes it and its applications return to the launcher", async () => {
  const folders = [{ id: "app-folder-3-cccccc", name: "Gone", items: [APPS[0].path] }];
  const { page } = await openLauncher({ layout: "workspace", items: APPS.slice(0, 3), workspaceFolders: folders,
    stored: { [WORKSPACE_DOCK]: ["folder:app-folder-3-cccccc", key(APPS[1])], "vellomar.launcherOrder.workspace.v1": ["folder:app-folder-3-cccccc"] } });
  await page.click(".launcher-card--all-apps .launcher-card__main");
  await page.click('#allAppsDockStrip > [data-dock-key="folder:app-folder-3-cccccc"] .all-apps-panel__dock-remove');
  await settle(page);
  assert.deepEqual(await folderList(page), []);
  assert.deepEqual(await stored(page, WORKSPACE_DOCK), [key(APPS[1])]);
  assert.deepEqual(await stored(page, "vellomar.launcherOrder.workspace.v1"), []);
  const saves = await calls(page, "SaveWorkspaceAppFolders");
  assert.deepEqual(saves.at(-1).args[0], []);
  const entries = await items(page, "buildLauncherEntries", APPS.slice(0, 3));
  assert.ok(entries.some((e) => e.item?.path === APPS[0].path), "back among the launcher entries");
  // The strip's folder cards have no menu.
  const before = await page.$$eval(".app-folder-context-menu", (n) => n.length);
  assert.equal(before, 0);
});

test("a hidden application leaves the launcher at once and its folder at the next ready snapshot, for this layout", async () => {
  const list = APPS.slice(0, 4);
  const folders = [{ id: "app-folder-4-dddddd", name: "Keep", items: [list[0].path, list[1].path] }];
  const { page, console: log } = await openLauncher({ layout: "classic", items: list, folders });
  await page.click(`#appSidebar > [data-launcher-key="${key(list[2])}"] .launcher-card__main`, { button: "right" });
  await page.click(".app-folder-context-menu__item--danger");
  await settle(page);
  assert.ok(!(await gridKeys(page)).includes(key(list[2])), "gone from the grid");
  assert.deepEqual(await stored(page, "vellomar.hiddenApps.v1"), [list[2].path]);
  assert.equal(lastTrace(log).applications, 3);
  // Hiding one inside a folder: the folder keeps it until the next ready snapshot.
  await items(page, "hideAppFromLauncher", list[0].path);
  assert.deepEqual((await folderList(page))[0].itemPaths, [list[0].path, list[1].path]);
  await hook(page, "VellomarApplyState", stateOf(list, "classic"));
  await settle(page);
  assert.deepEqual((await folderList(page))[0].itemPaths, [list[1].path]);
  assert.equal(await stored(page, "vellomar.hiddenApps.workspace.v1"), null, "the other layout keeps its own list");
});

test("a layout switch with a folder save pending loads the other layout only after the save settled", async () => {
  const folders = [{ id: "app-folder-5-eeeeee", name: "Classic", items: [] }];
  const workspaceFolders = [{ id: "app-folder-6-ffffff", name: "Desk", items: [] }];
  const { page } = await openLauncher({ layout: "classic", folders, workspaceFolders, results: { SaveAppFolders: { hold: true } },
    stored: { "vellomar.launcherOrder.workspace.v1": ["app:/apps/Beacon.desktop"] } });
  await page.evaluate(() => window.__vellomarItems.items.appFolders.renameAppFolder("app-folder-5-eeeeee", "Renamed"));
  await page.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.name === "SaveAppFolders"));
  const loadsBefore = (await calls(page, "LoadWorkspaceAppFolders")).length;
  await hook(page, "VellomarApplyState", stateOf(APPS, "workspace"));
  await settle(page);
  assert.equal((await calls(page, "LoadWorkspaceAppFolders")).length, loadsBefore, "no load while the save is out");
  await page.evaluate(() => window.__fakeBridge.release("SaveAppFolders", { value: null }));
  await page.waitForFunction(() => window.__vellomarItems.items.appFolders.folders()[0]?.name === "Desk");
  assert.deepEqual((await dockKeys(page)).slice(0, 2), ["app:/apps/Beacon.desktop", "folder:app-folder-6-ffffff"],
    "the workspace order and folders");
  const lists = await page.evaluate(() => window.__vellomarItems.items.launcher.lists());
  assert.equal(lists.scope, "workspace");
  assert.deepEqual(lists.order, ["app:/apps/Beacon.desktop"]);
});

test("the all-apps panel is built once and a language change translates it in place", async () => {
  const { page } = await openLauncher({ layout: "workspace", items: APPS.slice(0, 3) });
  const texts = () => page.evaluate(() => ({
    eyebrow: document.querySelector(".all-apps-panel__eyebrow").textContent,
    label: document.querySelector(".all-apps-panel__dock-label").textContent,
    close: document.getElementById("allAppsPanelClose").getAttribute("aria-label"),
    panels: document.querySelectorAll("#allAppsPanel").length,
  }));
  await page.click(".launcher-card--all-apps .launcher-card__main");
  assert.deepEqual(await texts(), { eyebrow: "Launcher", label: "Dock", close: "Close", panels: 1 });
  await page.click("#allAppsPanelBackdrop", { position: { x: 4, y: 4 } });
  assert.equal(await page.$eval("#allAppsPanel", (p) => p.hidden), true);
  await hook(page, "VellomarApplyState", stateOf(APPS.slice(0, 3), "workspace", { locale: "zh-CN" }));
  await settle(page);
  await page.click(".launcher-card--all-apps .launcher-card__main");
  assert.deepEqual(await texts(), { eyebrow: "启动器", label: "常用栏", close: "关闭", panels: 1 });
});

test("screenshots of the classic launcher with a folder card and of the dock with the all-apps panel", async () => {
  mkdirSync(screenshotDir, { recursive: true });
  for (const locale of ["zh-CN", "en-US"]) {
    const folders = [{ id: "app-folder-7-gggggg", name: locale === "zh-CN" ? "常用工具" : "Daily tools", items: APPS.slice(0, 6).map((a) => a.path) }];
    const base = { locale, results: { GetSystemLocale: { value: locale } } };
    const classic = await openLauncher({ ...base, layout: "classic", items: APPS.slice(0, 14), folders,
      state: stateOf(APPS.slice(0, 14), "classic", { locale }) });
    await classic.page.screenshot({ path: path.join(screenshotDir, `pages-launcher-classic-${locale}.png`) });
    await classic.close();
    const ws = await openLauncher({ ...base, layout: "workspace", workspaceFolders: folders,
      state: stateOf(APPS, "workspace", { locale }) });
    await ws.page.screenshot({ path: path.join(screenshotDir, `pages-launcher-dock-${locale}.png`) });
    await ws.page.click(".launcher-card--all-apps .launcher-card__main");
    await ws.page.waitForSelector("#allAppsPanel.all-apps-panel--open");
    await ws.page.screenshot({ path: path.join(screenshotDir, `pages-launcher-all-apps-${locale}.png`) });
    await ws.close();
  }
});
