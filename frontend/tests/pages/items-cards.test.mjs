// Cards and rows in Chromium: opening, the click suppression after a drag,
// drag-out with its marks and the paste, the context menu's placement and
// the reveal, rename and delete flows with the errors the native side gives.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, calls, settle } from "./support/harness.mjs";
import { openItems, dispatchDrag, texts } from "./support/items.mjs";

let suite;
before(async () => { suite = await pageSuite(); });
after(() => suite.close());

const UNAVAILABLE = (name) => ({ error: `${name} is not available in this build` });
const names = async (page, name) => (await calls(page, name)).map((c) => c.args);

test("a click within 250 ms of a drag end opens nothing, Enter opens; later clicks open again", async () => {
  const { page, close } = await openItems(suite, { clock: true, results: { OpenDesktopItem: { value: null }, SetDraggingOut: { value: null } } });
  await page.click('[data-tab="document"]');
  const row = ".desktop-row";
  const path = await page.$eval(row, (r) => r.dataset.path);
  await dispatchDrag(page, row, "dragstart");
  await dispatchDrag(page, row, "dragend", { dropEffect: "copy" });
  await page.$eval(row, (r) => r.click());
  await settle(page);
  assert.deepEqual(await names(page, "OpenDesktopItem"), [], "the click right after the drag is ignored");
  await page.focus(row);
  await page.keyboard.press("Enter");
  await settle(page);
  assert.deepEqual(await names(page, "OpenDesktopItem"), [[path]]);
  await page.clock.runFor(400);
  await page.$eval(row, (r) => r.click());
  await settle(page);
  assert.deepEqual(await names(page, "OpenDesktopItem"), [[path], [path]]);
  await close();
});

test("a double-click opens once on a row, a card and a launcher card; the desktop's double-click time counts", async () => {
  const targets = [
    { what: "row", tab: "document", selector: ".desktop-row" },
    { what: "card", tab: "image", selector: "#tabContent .desktop-item" },
    { what: "launcher card", selector: "#appSidebar .launcher-card__main--app" },
  ];
  // With the shell's 500 ms a click 450 ms after the last is still the same double-click; the fallback is 400 ms.
  const timings = [{ desktop: { doubleClickTime: 500 }, repeatAfter450: true }, { desktop: undefined, repeatAfter450: false }];
  for (const timing of timings) {
    const { page, close } = await openItems(suite, { clock: true, desktop: timing.desktop,
      results: { OpenDesktopItem: { value: null } } });
    for (const target of targets) {
      const label = `${target.what}, ${JSON.stringify(timing.desktop ?? "fallback")}`;
      if (target.tab) await page.click(`[data-tab="${target.tab}"]`);
      const before = (await calls(page, "OpenDesktopItem")).length;
      const opened = async () => (await calls(page, "OpenDesktopItem")).length - before;
      await page.dblclick(target.selector);
      await settle(page);
      assert.equal(await opened(), 1, `${label}: a double-click opens once`);
      await page.clock.runFor(450);
      await page.click(target.selector);
      await settle(page);
      assert.equal(await opened(), timing.repeatAfter450 ? 1 : 2, `${label}: a click 450 ms later`);
      await page.clock.runFor(600);
      await page.click(target.selector);
      await settle(page);
      assert.equal(await opened(), timing.repeatAfter450 ? 2 : 3, `${label}: a click after the double-click time opens`);
      await page.clock.runFor(600);
    }
    await close();
  }
});

test("drag-out: the marks, exactly two data types, and the paste only when no target took the file", async () => {
  const rows = [
    { paste: { error: "file paste at the pointer is not available in this build" }, dropEffect: "none", pasted: true },
    { paste: null, dropEffect: "none", pasted: false },
  ];
  for (const row of rows) {
    const results = { SetDraggingOut: { value: null } };
    if (row.paste) results.PasteFileAtCursor = row.paste;
    const { page, errors, close } = await openItems(suite, { results });
    await page.click('[data-tab="document"]');
    const item = await page.$eval(".desktop-row", (r) => [r.dataset.path, r.getAttribute("href")]);
    const start = await dispatchDrag(page, ".desktop-row", "dragstart");
    assert.deepEqual(start.types.sort(), ["application/x-vellomar-file", "text/uri-list"]);
    // (A test's own DataTransfer keeps its allowed effect; a real drag takes "copy".)
    const data = await page.evaluate(() => [window.__dt.getData("application/x-vellomar-file"), window.__dt.getData("text/uri-list"),
      document.getElementById("panel").classList.contains("panel--dragging")]);
    assert.deepEqual(data, [item[0], `${item[1]}\r\n`, true]);
    await dispatchDrag(page, ".desktop-row", "dragend", { dropEffect: row.dropEffect });
    await settle(page);
    assert.deepEqual(await names(page, "SetDraggingOut"), [[true], [false]], JSON.stringify(row));
    assert.deepEqual(await names(page, "PasteFileAtCursor"), row.pasted ? [[item[0]]] : []);
    assert.equal(await page.$eval("#panel", (p) => p.classList.contains("panel--dragging")), false);
    const order = (await calls(page)).map((c) => c.name).filter((n) => n === "SetDraggingOut" || n === "PasteFileAtCursor");
    if (row.pasted) assert.deepEqual(order, ["SetDraggingOut", "PasteFileAtCursor", "SetDraggingOut"], "off after the paste settles");
    assert.deepEqual(errors, []);
    await close();
  }
});

test("a real drag that a drop target takes asks for no paste", async () => {
  const custom = `localStorage.setItem("vellomar.fileSortByTab.v1", JSON.stringify({ document: { mode: "custom" } }));`;
  const results = { SetDraggingOut: { value: null }, PasteFileAtCursor: { value: null } };
  const { page, close } = await openItems(suite, { results, initScript: custom });
  await page.click('[data-tab="document"]');
  await page.click(".tab-tools__action--create");
  await page.keyboard.press("Enter");
  const path = await page.$eval(".desktop-row", (r) => r.dataset.path);
  await page.dragAndDrop(".desktop-row", ".sort-group--custom:first-of-type .sort-group__header");
  await page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === "SetDraggingOut").length === 2);
  assert.deepEqual(await names(page, "SetDraggingOut"), [[true], [false]]);
  assert.deepEqual(await names(page, "PasteFileAtCursor"), []);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("vellomar.fileCustomGroups.v1")).document.groups[0].paths);
  assert.deepEqual(stored, [path]);
  await close();
});

test("a menu opened at the bottom-right of a canvas scaled to 0.5 stays 12 px inside", async () => {
  const { page, close } = await openItems(suite, {});
  await page.click('[data-tab="document"]');
  await page.evaluate(() => {
    const canvas = document.getElementById("panelCanvas");
    canvas.style.transform = "scale(0.5)";
    canvas.style.transformOrigin = "0 0";
  });
  const placed = await page.evaluate(() => {
    const canvas = document.getElementById("panelCanvas");
    const rect = canvas.getBoundingClientRect();
    const row = document.querySelector(".desktop-row");
    row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: rect.right - 2, clientY: rect.bottom - 2 }));
    const menu = document.querySelector(".app-folder-context-menu");
    return { left: menu.offsetLeft, top: menu.offsetTop, w: menu.offsetWidth, h: menu.offsetHeight,
      rootW: canvas.offsetWidth, rootH: canvas.offsetHeight };
  });
  assert.equal(placed.left, placed.rootW - placed.w - 12);
  assert.equal(placed.top, placed.rootH - placed.h - 12);
  assert.deepEqual(await texts(page, ".app-folder-context-menu__item"), ["Show in File Manager", "Rename", "Delete"]);
  await page.mouse.click(5, 5);
  assert.equal(await page.$$eval(".app-folder-context-menu", (m) => m.length), 0, "a press outside closes it");
  await close();
});

test("a context menu hides the tooltip of the card it opened from until it closes", async () => {
  const { page, close } = await openItems(suite, { clock: true, results: { RevealInExplorer: { value: null } } });
  await page.click('[data-tab="document"]');
  const row = ".desktop-row";
  const launcher = "#appSidebar .launcher-card__main--app";
  const title = (selector) => page.$eval(selector, (n) => n.getAttribute("title"));
  const shown = { row: await title(row), launcher: await title(launcher) };
  assert.ok(shown.row && shown.launcher);
  const closings = [
    { what: "Escape", run: () => page.keyboard.press("Escape") },
    { what: "a press outside", run: () => page.mouse.click(5, 5) },
    { what: "an entry", run: () => page.click(".app-folder-context-menu__item >> nth=0") },
  ];
  for (const [name, selector] of [["row", row], ["launcher", launcher]]) {
    for (const closing of closings) {
      await page.click(selector, { button: "right" });
      await page.waitForSelector(".app-folder-context-menu");
      assert.equal(await title(selector), null, `${name}: no tooltip while its menu shows`);
      await closing.run();
      await settle(page);
      assert.equal(await page.$$eval(".app-folder-context-menu", (m) => m.length), 0, `${name}: ${closing.what} closes it`);
      assert.equal(await title(selector), shown[name], `${name}: the tooltip is back after ${closing.what}`);
    }
  }
  await close();
});

async function menuEntry(page, label) {
  await page.click('[data-tab="document"]');
  await page.click(".desktop-row", { button: "right" });
  await page.click(`.app-folder-context-menu__item >> text=${label}`);
}

const modalText = (page) => page.evaluate(() => [document.getElementById("panelModalTitle").textContent,
  document.getElementById("panelModalBody").textContent]);

test("reveal, rename and delete answer the native errors without breaking the page", async () => {
  const results = {
    RevealInExplorer: UNAVAILABLE("reveal in the file manager"),
    RenameDesktopItem: UNAVAILABLE("rename"),
    DeleteDesktopItem: UNAVAILABLE("delete"),
  };
  const { page, errors, console: lines, close } = await openItems(suite, { results });
  await menuEntry(page, "Show in File Manager");
  await settle(page);
  assert.equal((await calls(page, "RevealInExplorer")).length, 1);
  assert.ok(lines.some((l) => l.type === "error" && l.text.includes("RevealInExplorer failed")), "a failed reveal is logged");

  // Rename: the same name and blanks send nothing; a new name shows the failure.
  const path = await page.$eval(".desktop-row", (r) => r.dataset.path);
  const current = await page.$eval(".desktop-row__name", (n) => n.textContent);
  for (const answer of [current, "   ", `  ${current}  `]) {
    await menuEntry(page, "Rename");
    await page.fill("#panelModalInput", answer);
    await page.click("#panelModalConfirm");
    await settle(page);
  }
  assert.deepEqual(await names(page, "RenameDesktopItem"), []);
  await menuEntry(page, "Rename");
  assert.equal(await page.inputValue("#panelModalInput"), current, "prefilled with the name");
  await page.fill("#panelModalInput", " renamed.docx ");
  await page.click("#panelModalConfirm");
  await page.waitForFunction(() => document.getElementById("panelModalTitle").textContent === "Rename failed");
  assert.deepEqual(await names(page, "RenameDesktopItem"), [[path, "renamed.docx"]]);
  assert.deepEqual(await modalText(page), ["Rename failed", "rename is not available in this build"]);
  await page.click("#panelModalConfirm");

  await menuEntry(page, "Delete");
  assert.deepEqual(await modalText(page), ["Delete item",
    `Delete "${current}"?\nIt moves to the Trash, where you can restore it if needed.`]);
  await page.click("#panelModalConfirm");
  await page.waitForFunction(() => document.getElementById("panelModalTitle").textContent === "Delete failed");
  assert.deepEqual(await names(page, "DeleteDesktopItem"), [[path]]);
  await page.click("#panelModalConfirm");
  assert.deepEqual(errors, []);
  await close();
});

test("without the bindings rename and delete log and ask the native side nothing", async () => {
  const { page, console: lines, close } = await openItems(suite, {});
  await menuEntry(page, "Delete");
  await page.click("#panelModalConfirm");
  await menuEntry(page, "Rename");
  await page.fill("#panelModalInput", "x.txt");
  await page.click("#panelModalConfirm");
  await settle(page);
  for (const text of ["DeleteDesktopItem binding is not available", "RenameDesktopItem binding is not available"]) {
    assert.ok(lines.some((l) => l.text.includes(text)), text);
  }
  assert.equal(await page.$eval("#panelModal", (m) => m.hidden), true, "no failure dialog");
  await close();
});
