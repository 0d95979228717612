// App folders in Chromium with the fake bridge: the save queue, the layout
// scope, duplicate names, renaming in place, the dialog with its drag and
// the organise flow; the last saved payload is kept for the native reader.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { pageSuite, hook, push, settle, calls, uiState, screenshotDir } from "./support/harness.mjs";
import { openItems, panelWithItems, dispatchDrag, storedValues, BASE } from "./support/items.mjs";

let suite;
before(async () => { suite = await pageSuite(); });
after(() => suite.close());

const app = (name) => ({ id: `/apps/${name}.lnk`, name: `${name}.lnk`, path: `/apps/${name}.lnk`, source: "user", kind: "file",
  category: "application", extension: ".lnk", isDirectory: false, modifiedUnix: 1_736_000_000, iconDataURI: "" });
const APPS = ["Google Chrome", "WeChat", "Spotify", "Steam", "Vellomar", "Notes", "Zed Pad", "Obscure", "Thing", "Widget", "Gizmo",
  "Doohickey", "Whatsit"].map(app);
const readyState = (items = APPS, overrides = {}) => panelWithItems(items, { desktop: { ready: true, items }, ...overrides });
const fixturesDir = process.env.VELLOMAR_UISTATE_FIXTURES ? path.dirname(process.env.VELLOMAR_UISTATE_FIXTURES)
  : path.resolve(screenshotDir, "..", "fixtures");

async function openFolders({ folders = [], results = {}, state = readyState(), ...options } = {}) {
  const opened = await openItems(suite, {
    state, ...options,
    results: { LoadAppFolders: { value: folders }, SaveAppFolders: { value: null }, LoadWorkspaceAppFolders: { value: [] },
      SaveWorkspaceAppFolders: { value: null }, ...results },
  });
  await opened.page.waitForFunction(() => window.__vellomarItems.items.appFolders.state.appFoldersReady);
  return opened;
}
const manager = (page, fn, ...args) => page.evaluate(([f, a]) => window.__vellomarItems.items.appFolders[f](...a), [fn, args]);
const folderNames = (page) => page.evaluate(() => window.__vellomarItems.items.appFolders.folders().map((f) => f.name));
const answerModal = (page, value) => page.evaluate((v) => {
  const input = document.getElementById("panelModalInput");
  if (v !== undefined && input) input.value = v;
  document.getElementById("panelModalConfirm").click();
}, value);
const modalText = (page) => page.$eval("#panelModalBody", (b) => b.textContent);
const waitModal = (page) => page.waitForFunction(() => !document.getElementById("panelModal").hidden);

test("five quick renames against a held save give two calls, never two at once, the last with the final list", async () => {
  const folders = [{ id: "app-folder-1-aaaaaa", name: "One", items: [APPS[0].path] }];
  const { page, console: log } = await openFolders({ folders, results: { SaveAppFolders: { hold: true } } });
  for (const name of ["A", "B", "C", "D", "E"]) await manager(page, "renameAppFolder", "app-folder-1-aaaaaa", name);
  await settle(page);
  assert.equal((await calls(page, "SaveAppFolders")).length, 1, "one at a time");
  await page.evaluate(() => window.__fakeBridge.release("SaveAppFolders", { error: "disk full" }));
  await page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === "SaveAppFolders").length === 2);
  await page.evaluate(() => window.__fakeBridge.release("SaveAppFolders", { value: null }));
  await settle(page);
  const saves = await calls(page, "SaveAppFolders");
  assert.equal(saves.length, 2);
  assert.equal(saves[1].args[0][0].name, "E");
  assert.ok(log.some((m) => m.type === "error" && m.text.includes("save app folders failed")), "the rejected save is logged");
  // The contract check: the native reader loads this payload unchanged.
  mkdirSync(fixturesDir, { recursive: true });
  await manager(page, "moveItemToAppFolder", "app-folder-1-aaaaaa", APPS[1].path);
  await page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === "SaveAppFolders").length === 3);
  const last = (await calls(page, "SaveAppFolders")).at(-1).args[0];
  writeFileSync(path.join(fixturesDir, "app-folders-saved.json"), `${JSON.stringify(last, null, 2)}\n`);
  assert.deepEqual(Object.keys(last[0]), ["id", "name", "items", "itemPaths"]);
});

test("after a failed load the user is told once, and the next save loads again first, then saves", async () => {
  const kept = [{ id: "app-folder-5-kept", name: "Kept", items: [APPS[3].path] }];
  for (const retry of [{ error: "decode app_folders.json: invalid JSON" }, { value: kept }]) {
    const { page } = await openFolders({ results: { LoadAppFolders: { error: "decode app_folders.json: invalid JSON" } } });
    await waitModal(page);
    assert.equal(await page.$eval("#panelModalTitle", (e) => e.textContent), "App folders could not be read");
    assert.equal(await modalText(page), "decode app_folders.json: invalid JSON");
    assert.equal((await calls(page, "SaveAppFolders")).length, 0, "nothing is saved before a change");
    await answerModal(page);
    await page.evaluate((r) => { window.__fakeBridge.results.LoadAppFolders = r; }, retry);
    for (const name of ["Fresh", "Second"]) {
      const created = manager(page, "createAppFolder");
      await waitModal(page);
      await answerModal(page, name);
      await created;
      await page.waitForFunction((n) => window.__fakeBridge.calls.filter((c) => c.name === "SaveAppFolders").length === n,
        name === "Fresh" ? 1 : 2);
    }
    const loads = (await calls(page, "")).filter((c) => /^(Load|Save)AppFolders$/.test(c.name)).map((c) => c.name);
    assert.deepEqual(loads, ["LoadAppFolders", "LoadAppFolders", "SaveAppFolders", "SaveAppFolders"], "one load again, before the first save");
    const saved = (await calls(page, "SaveAppFolders")).map((c) => c.args[0].map((f) => f.name));
    const wanted = retry.value ? [["Kept", "Fresh"], ["Kept", "Fresh", "Second"]] : [["Fresh"], ["Fresh", "Second"]];
    assert.deepEqual(saved, wanted, retry.value ? "the list read on the second try is kept" : "saved though the file is unreadable");
    assert.deepEqual(await folderNames(page), wanted[1]);
    assert.equal(await page.evaluate(() => document.getElementById("panelModal").hidden), true, "told once");
  }
});

test("changes made while the list is read again after a failed load are saved over the merged list", async () => {
  const { page } = await openFolders({ results: { LoadAppFolders: { error: "decode app_folders.json: invalid JSON" } } });
  await waitModal(page);
  await answerModal(page);
  await page.evaluate(() => { window.__fakeBridge.results.LoadAppFolders = { hold: true }; });
  const create = async (name) => {
    const created = manager(page, "createAppFolder");
    await waitModal(page);
    await answerModal(page, name);
    await created;
  };
  // The first change starts the save, which reads the file again first; two more come while that read is held.
  await create("A");
  await page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === "LoadAppFolders").length === 2);
  await create("B");
  await create("C");
  await page.evaluate(() => window.__fakeBridge.release("LoadAppFolders",
    { value: [{ id: "app-folder-5-kept", name: "Kept", items: ["/apps/Steam.lnk"] }] }));
  await page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === "SaveAppFolders").length === 2);
  await settle(page);
  const saved = (await calls(page, "SaveAppFolders")).map((c) => c.args[0].map((f) => f.name));
  assert.deepEqual(saved, [["Kept", "A"], ["Kept", "A", "B", "C"]]);
  assert.deepEqual(await folderNames(page), ["Kept", "A", "B", "C"]);
});

test("folder saves go on when GetLaunchMode fails: it is asked again, then the state's app mode decides, else the user is told", async () => {
  const saves = (page) => page.evaluate(() => window.__fakeBridge.calls.filter((c) => c.name === "SaveAppFolders").length);
  const launchAsks = (page) => page.evaluate(() => window.__fakeBridge.calls.filter((c) => c.name === "GetLaunchMode").length);
  const create = async (page, name) => {
    const created = manager(page, "createAppFolder");
    await waitModal(page);
    await answerModal(page, name);
    await created;
  };
  // Failed once, answered on the next ask.
  const once = await openFolders({ results: { GetLaunchMode: { hold: true } } });
  await once.page.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.name === "GetLaunchMode"));
  await once.page.evaluate(() => window.__fakeBridge.release("GetLaunchMode", { error: "bridge busy" }));
  await once.page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === "GetLaunchMode").length === 2);
  await once.page.evaluate(() => window.__fakeBridge.release("GetLaunchMode", { value: "panel" }));
  await create(once.page, "Once");
  await once.page.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.name === "SaveAppFolders"));

  // Failing every time: the panel state's app mode says this is the panel's page.
  const always = await openFolders({ results: { GetLaunchMode: { error: "bridge busy" } } });
  await always.page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === "GetLaunchMode").length >= 3,
    null, { timeout: 10_000 });
  await create(always.page, "Always");
  await always.page.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.name === "SaveAppFolders"));
  assert.ok(always.console.some((m) => m.type === "warning" && m.text.includes("GetLaunchMode failed")));

  // Failing every time and no state names the app mode: nothing is saved, and the user is told once.
  const { appMode, ...unnamed } = readyState();
  assert.equal(appMode, "panel");
  const blind = await openFolders({ state: unnamed, results: { GetLaunchMode: { error: "bridge busy" } } });
  await blind.page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === "GetLaunchMode").length >= 3,
    null, { timeout: 10_000 });
  const asks = await launchAsks(blind.page);
  await create(blind.page, "Blind");
  await waitModal(blind.page);
  assert.equal(await blind.page.$eval("#panelModalTitle", (e) => e.textContent), "App folders not saved");
  assert.equal(await modalText(blind.page),
    "Vellomar could not tell which of its windows this is, so folder changes are not saved.\n\nDetails: bridge busy");
  await answerModal(blind.page);
  await create(blind.page, "Second");
  await settle(blind.page);
  assert.equal(await blind.page.evaluate(() => document.getElementById("panelModal").hidden), true, "told once");
  assert.equal(await saves(blind.page), 0);
  assert.ok(await launchAsks(blind.page) > asks, "asked again before a save");
});

test("a classic load answered after a switch to workspace is ignored", async () => {
  const { page } = await openItems(suite, {
    state: readyState(),
    results: { LoadAppFolders: { hold: true }, LoadWorkspaceAppFolders: { value: [{ id: "w", name: "Desk", items: [] }] } },
  });
  await hook(page, "VellomarApplyState", readyState(APPS, { layoutMode: "workspace", orbLeft: 1 }));
  await page.waitForFunction(() => window.__vellomarItems.items.appFolders.state.appFoldersReady);
  await page.evaluate(() => window.__fakeBridge.release("LoadAppFolders", { value: [{ id: "c", name: "Classic", items: [] }] }));
  await settle(page);
  assert.deepEqual(await folderNames(page), ["Desk"]);
});

test("a start in the workspace layout saves the classic list into neither file, by hook and by event", async () => {
  // The classic entry's name differs from the application's: reconciling it would save.
  const classic = [{ id: "app-folder-9-classic", name: "Classic", items: [{ path: APPS[0].path, name: "Old name" }] }];
  const workspace = [{ id: "app-folder-9-desk", name: "Desk", items: [APPS[1].path] }];
  for (const via of ["hook", "event"]) {
    const { page } = await suite.open({
      viewport: { width: 1400, height: 820 },
      results: { ...BASE, LoadAppFolders: { value: classic }, SaveAppFolders: { value: null },
        LoadWorkspaceAppFolders: { value: workspace }, SaveWorkspaceAppFolders: { value: null } },
    });
    await page.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.name === "LoadAppFolders"));
    await settle(page);
    const state = readyState(APPS, { layoutMode: "workspace" });
    if (via === "hook") await hook(page, "VellomarApplyState", state);
    else await push(page, "vellomar:state", state);
    await page.waitForFunction(() => window.__vellomarItems.items.appFolders.state.appFoldersReady &&
      window.__vellomarItems.items.appFolders.folders().some((f) => f.name === "Desk"));
    await settle(page);
    const saves = (await calls(page, "")).filter((c) => /^Save.*AppFolders$/.test(c.name))
      .map((c) => [c.name, c.args[0].map((f) => f.name)]);
    assert.deepEqual(saves.filter(([, names]) => names.includes("Classic")), [], `${via}: the classic list went nowhere`);
    assert.deepEqual(await folderNames(page), ["Desk"], via);
  }
});

test("two pages over one store: the shell's page never saves over a folder the panel made", async () => {
  const tools = { id: "app-folder-10-tools", name: "Tools", items: [{ path: APPS[2].path, name: "Spotify.lnk" }] };
  const layout = { layoutMode: "workspace" };
  const results = { LoadAppFolders: { value: [] }, SaveAppFolders: { value: null },
    LoadWorkspaceAppFolders: { value: [tools] }, SaveWorkspaceAppFolders: { value: null } };
  const panel = await openFolders({ state: readyState(APPS, layout), results });
  const shell = await openItems(suite, {
    state: { ...uiState("shell", { locale: "en-US", ...layout }), desktop: { ready: true, items: APPS } },
    results: { ...results, GetLaunchMode: { value: "shell" } },
    timezoneId: "UTC", // a page of its own beside the pooled one
  });
  await shell.page.waitForFunction(() => window.__vellomarItems.items.appFolders.state.appFoldersReady);
  const created = manager(panel.page, "createDockFolder");
  await waitModal(panel.page);
  await answerModal(panel.page, "My apps");
  await created;
  // An application is renamed: both pages get the new snapshot and reconcile.
  const renamed = APPS.map((a, i) => (i === 2 ? { ...a, name: "Spotify Music.lnk" } : a));
  await hook(panel.page, "VellomarApplyState", readyState(renamed, layout));
  await hook(shell.page, "VellomarApplyState",
    { ...uiState("shell", { locale: "en-US", ...layout }), desktop: { ready: true, items: renamed } });
  await settle(panel.page);
  await settle(shell.page);
  const saves = [...await calls(shell.page, "SaveWorkspaceAppFolders"), ...await calls(panel.page, "SaveWorkspaceAppFolders")];
  const made = saves.findIndex((c) => c.args[0].some((f) => f.name === "My apps"));
  assert.ok(made >= 0, "the panel saved the new folder");
  // Whichever order the two pages' saves reach the file in, none of them drops the folder.
  assert.deepEqual(saves.filter((c) => !c.args[0].some((f) => f.name === "My apps")).map((c) => c.args[0].map((f) => f.name)), []);
  assert.equal((await calls(panel.page, "SaveWorkspaceAppFolders")).at(-1).args[0][0].items[0].name, "Spotify Music.lnk");
  await shell.close();
});

test("\"Work\" beside an empty \"work\" replaces it, but is refused with the alert when that one is in the dock", async () => {
  for (const pinned of [false, true]) {
    const dock = pinned ? ["folder:app-folder-2-bbbbbb"] : [];
    const { page } = await openFolders({
      folders: [{ id: "app-folder-2-bbbbbb", name: "work", items: [] }],
      initScript: storedValues({ "vellomar.dockPinned.v1": dock }),
    });
    const created = manager(page, "createAppFolder");
    await waitModal(page);
    await answerModal(page, " Work ");
    if (pinned) {
      await page.waitForFunction(() => document.getElementById("panelModalTitle").textContent === "Name already in use");
      await answerModal(page);
    }
    await created;
    assert.deepEqual(await folderNames(page), pinned ? ["work"] : ["Work"]);
  }
});

test("the dialog: six columns, renaming refused and cleared, reorder by pointer side, a drag-out no target takes", async () => {
  const folders = [
    { id: "app-folder-3-cccccc", name: "Tools", items: APPS.slice(0, 7).map((a) => a.path) },
    { id: "app-folder-4-dddddd", name: "Taken", items: [APPS[8].path] },
  ];
  const { page } = await openFolders({ folders });
  await page.click('.launcher-card--folder[data-folder-id="app-folder-3-cccccc"] .launcher-card__main');
  await page.waitForSelector(".app-folder-dialog__grid");
  const columns = await page.$eval(".app-folder-dialog__grid", (g) => getComputedStyle(g).gridTemplateColumns.split(" ").length);
  assert.equal(columns, 6);

  await page.click(".app-folder-dialog__rename");
  await page.fill(".app-folder-dialog__title-input", "taken");
  await page.keyboard.press("Enter");
  const marks = () => page.evaluate(() => {
    const t = document.querySelector(".app-folder-dialog__title-button");
    return [t.classList.contains("app-folder-dialog__title-button--invalid"), t.getAttribute("title"),
      document.querySelector(".app-folder-dialog__title-input")?.getAttribute("aria-invalid") ?? null];
  });
  assert.deepEqual(await marks(), [true, "An app folder with that name already exists: taken", "true"]);
  await page.keyboard.type("x");
  assert.deepEqual(await marks(), [false, null, null]);
  await page.keyboard.press("Escape");
  assert.equal(await page.$eval(".app-folder-dialog__title-button", (t) => t.textContent), "Tools");
  assert.ok(await page.$(".app-folder-dialog"), "Escape in the field leaves the dialog open");

  const order = () => page.$$eval(".app-folder-dialog__app", (n) => n.map((e) => e.dataset.path));
  const first = APPS[0].path;
  const third = APPS[2].path;
  const main = (p) => `.app-folder-dialog__app[data-path="${p}"] .app-folder-dialog__app-main`;
  const entry = (p) => `.app-folder-dialog__app[data-path="${p}"]`;
  const dropOn = async (target, side) => page.evaluate(([sel, side]) => {
    const node = document.querySelector(sel);
    const r = node.getBoundingClientRect();
    const x = side === "before" ? r.left + 2 : r.right - 2;
    for (const type of ["dragover", "drop"]) {
      node.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: r.top + 5, dataTransfer: window.__dt }));
    }
  }, [target, side]);
  await dispatchDrag(page, main(first), "dragstart");
  await dropOn(entry(third), "after");
  await dispatchDrag(page, "body", "dragend");
  assert.deepEqual((await order()).slice(0, 3), [APPS[1].path, APPS[2].path, first]);
  await dispatchDrag(page, main(first), "dragstart");
  await dropOn(entry(APPS[1].path), "before");
  await dispatchDrag(page, "body", "dragend");
  assert.deepEqual((await order()).slice(0, 3), [first, APPS[1].path, APPS[2].path]);

  await dispatchDrag(page, main(third), "dragstart");
  await dispatchDrag(page, main(third), "dragend", { dropEffect: "none" });
  await settle(page);
  assert.ok(!(await order()).includes(third), "the drag-out removed the entry");
  const saved = (await calls(page, "SaveAppFolders")).at(-1).args[0][0].itemPaths;
  assert.ok(!saved.includes(third));
});

test("a launcher drop makes a folder of the two (target first), taking both out of other folders", async () => {
  const [chrome, wechat, steam] = [APPS[0].path, APPS[1].path, APPS[3].path];
  const { page } = await openFolders({ folders: [{ id: "app-folder-8-hhhhhh", name: "Old", items: [wechat, steam] }] });
  const made = await manager(page, "createFolderFromLauncherDrop", chrome, wechat, { openFolder: false });
  assert.equal(made.name, "WeChat · Google Chrome");
  assert.deepEqual(made.itemPaths, [wechat, chrome]);
  const folders = await page.evaluate(() => window.__vellomarItems.items.appFolders.folders().map((f) => [f.name, f.itemPaths]));
  assert.deepEqual(folders, [["Old", [steam]], ["WeChat · Google Chrome", [wechat, chrome]]]);
  assert.equal(await page.$(".app-folder-dialog"), null, "openFolder false leaves the dialog closed");
  assert.equal(await manager(page, "createFolderFromLauncherDrop", chrome, chrome), null, "the same application twice");
  assert.equal(await manager(page, "createFolderFromLauncherDrop", chrome, "/apps/Missing.lnk"), null, "not a current application");
  await manager(page, "createFolderFromLauncherDrop", steam, chrome);
  assert.ok(await page.$(".app-folder-dialog"), "opened by default");
  // A click on blank space inside the dialog closes it; one on the title does not.
  await page.click(".app-folder-dialog__title-button");
  assert.ok(await page.$(".app-folder-dialog__title-input"), "the title turned into the field");
  await page.keyboard.press("Escape");
  await page.$eval(".app-folder-dialog__body", (b) => b.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  assert.equal(await page.$(".app-folder-dialog"), null);
});

test("organise: all in folders; groups in the order first met, the done text, nothing moved on a second run", async () => {
  const everything = [{ id: "app-folder-5-eeeeee", name: "All", items: APPS.map((a) => a.path) }];
  const full = await openFolders({ folders: everything });
  const run = manager(full.page, "organizeApplicationsByCategory");
  await waitModal(full.page);
  assert.equal(await modalText(full.page), "No new apps to organize.\nAll apps are already inside folders.");
  await answerModal(full.page);
  await run;

  const { page } = await openFolders();
  const first = manager(page, "organizeApplicationsByCategory");
  await waitModal(page);
  assert.match(await modalText(page), /Browsers \(1\), Music \(1\), Games \(1\), Utilities \(1\), Chat & Social \(1\)\n/);
  await answerModal(page);
  await page.waitForFunction(() => document.getElementById("panelModalTitle").textContent === "Sorting complete");
  assert.equal(await modalText(page), "Moved 5 apps into 5 category folders (created 5), leaving 8 unrecognized apps independent.");
  await answerModal(page);
  assert.deepEqual(await first, { moved: 5, groups: 5, created: 5, skipped: 8 });
  const second = manager(page, "organizeApplicationsByCategory");
  await waitModal(page);
  assert.equal(await modalText(page), "No new apps to organize.\n8 unsorted apps did not match any built-in category rules.");
  await answerModal(page);
  assert.equal((await second).moved, 0);
});

test("organise with 3 matched and 10 unmatched ends with the suffix for 10", async () => {
  const names = ["Google Chrome", "Steam", "Spotify", ...Array.from({ length: 10 }, (_, i) => `Plain ${i}`)];
  const { page } = await openFolders({ state: readyState(names.map(app)) });
  const run = manager(page, "organizeApplicationsByCategory");
  await waitModal(page);
  await answerModal(page);
  await page.waitForFunction(() => document.getElementById("panelModalTitle").textContent === "Sorting complete");
  assert.match(await modalText(page), /, leaving 10 unrecognized apps independent\.$/);
  await answerModal(page);
  await run;
});

test("screenshots of the folder dialog in zh-CN and en-US", async () => {
  mkdirSync(screenshotDir, { recursive: true });
  for (const locale of ["zh-CN", "en-US"]) {
    const folders = [{ id: "app-folder-6-ffffff", name: locale === "zh-CN" ? "常用工具" : "Daily tools", items: APPS.slice(0, 8).map((a) => a.path) },
      { id: "app-folder-7-gggggg", name: "Empty", items: [] }];
    const { page, close } = await openFolders({ folders, locale, state: readyState(APPS, { locale }),
      results: { GetSystemLocale: { value: locale } } });
    await page.click('.launcher-card--folder[data-folder-id="app-folder-6-ffffff"] .launcher-card__main');
    await page.waitForSelector(".app-folder-dialog__grid");
    await page.screenshot({ path: path.join(screenshotDir, `pages-theme-folder-dialog-${locale}.png`) });
    await close();
  }
});

test("a fast double-click on + shows the prompt it traced, and it stays up", async () => {
  const { page, console: log } = await openFolders();
  await page.dblclick("#createAppFolderButton");
  await page.waitForTimeout(400);
  const traced = log.filter((m) => m.text.startsWith("vellomar-trace dialog ")).map((m) => JSON.parse(m.text.slice(22)).kind);
  assert.deepEqual(traced, ["prompt"]);
  assert.equal(await page.evaluate(() => document.getElementById("panelModal").hidden), false, "the traced prompt shows");
  assert.equal(await page.inputValue("#panelModalInput"), "My apps");
  // A single click on the backdrop still dismisses it.
  await page.mouse.click(5, 5);
  await page.waitForFunction(() => document.getElementById("panelModal").hidden);
  assert.deepEqual(await folderNames(page), []);
});
