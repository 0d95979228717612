// The items area in Chromium: the active tab, the letter index, custom
// groups with drops, names that look like markup, and the trace lines.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, hook, settle, push, calls, emitted } from "./support/harness.mjs";
import {
  openItems, panelWithItems, storedValues, texts, activeTab, generated, dispatchDrag, desktopFixture,
} from "./support/items.mjs";

let suite;
before(async () => { suite = await pageSuite(); });
after(() => suite.close());

const NAME_SORT = { "vellomar.fileSortByTab.v1": { document: { mode: "name", direction: "asc" } } };

test("active tab: the first tab with items, the empty state, and the Custom tab is never left", async () => {
  const { page, errors, close } = await openItems(suite, { items: generated(3, { category: "image", ext: ".png" }) });
  assert.equal(await activeTab(page), "image", "the empty Folders tab gives way to the first tab with items");
  await page.click('[data-tab="collection"]');
  await hook(page, "VellomarApplyState", panelWithItems(generated(2, { category: "archive", ext: ".zip" })));
  assert.equal(await activeTab(page), "collection");
  await page.click('[data-tab="folder"]');
  assert.equal(await activeTab(page), "archive", "an empty tab is left for the first with items");
  await hook(page, "VellomarApplyState", panelWithItems([]));
  assert.equal(await activeTab(page), "archive", "with every tab empty the tab stays");
  assert.deepEqual(await texts(page, ".file-empty__title"), ["No desktop files here yet"]);
  assert.deepEqual(errors, []);
  await close();
});

test("a state that leaves the item list out keeps the list it names; one the page never got is fetched whole", async () => {
  const images = generated(3, { category: "image", ext: ".png" });
  const archives = generated(2, { category: "archive", ext: ".zip" });
  const withRevision = (items, revision) => {
    const state = panelWithItems(items);
    return { ...state, desktop: { ...state.desktop, itemsRevision: revision } };
  };
  const withoutList = (revision) => {
    const { items, ...desktop } = withRevision([], revision).desktop;
    return { ...panelWithItems([]), desktop };
  };
  const { page, errors, close } = await openItems(suite, {
    state: withRevision(images, 7), results: { GetState: { value: withRevision(archives, 9) } },
  });
  const shown = () => page.$$eval("#panel [data-path^=\"/d/\"]", (els) => els.length);
  assert.equal(await activeTab(page), "image");
  const before = await shown();
  assert.ok(before >= 3, `the three images are shown (${before})`);
  const asked = (await calls(page, "GetState")).length;
  await hook(page, "VellomarApplyState", withoutList(7));
  await push(page, "vellomar:state", withoutList(7));
  await settle(page);
  assert.equal(await activeTab(page), "image", "the list the page had was kept");
  assert.equal(await shown(), before);
  assert.equal((await calls(page, "GetState")).length, asked);
  await hook(page, "VellomarApplyState", withoutList(9));
  await settle(page);
  assert.equal((await calls(page, "GetState")).length, asked + 1, "a list the page never got is asked for");
  assert.equal(await activeTab(page), "archive", "the whole state's list is shown");
  assert.deepEqual(errors, []);
  await close();
});

test("frame-ready waits for a fetched list; a fetched state older than the newest list applied is dropped", async () => {
  const images = generated(3, { category: "image", ext: ".png" });
  const archives = generated(2, { category: "archive", ext: ".zip" });
  const documents = generated(4, { category: "document", ext: ".txt" });
  const withRevision = (items, revision, extra = {}) => {
    const state = panelWithItems(items, extra);
    return { ...state, desktop: { ...state.desktop, itemsRevision: revision } };
  };
  const withoutList = (revision, extra = {}) => {
    const { items, ...desktop } = withRevision([], revision).desktop;
    return { ...panelWithItems([], extra), desktop };
  };
  const { page, errors, close } = await openItems(suite, {
    state: withRevision(images, 7), results: { GetState: { hold: true } },
  });
  await page.evaluate(() => {
    while (window.__fakeBridge.release("GetState", { value: null }));
  });
  await settle(page);
  const frames = async () => (await emitted(page, "vellomar:frame-ready")).map((e) => e.payload).filter((n) => n > 0);
  const heldAsks = () => page.evaluate(() => window.__fakeBridge.calls.filter((c) => c.name === "GetState").length);
  assert.equal(await activeTab(page), "image");

  // A shape change whose state names a list the page lacks: frame-ready once that list is shown.
  const asked = await heldAsks();
  await hook(page, "VellomarApplyState", withoutList(9, { transitionID: 12 }));
  await page.waitForFunction((n) => window.__fakeBridge.calls.filter((c) => c.name === "GetState").length > n, asked);
  await settle(page);
  assert.deepEqual(await frames(), [], "nothing drawn yet");
  await page.evaluate((whole) => window.__fakeBridge.release("GetState", { value: whole }), withRevision(archives, 9, { transitionID: 12 }));
  await page.waitForFunction(() => window.__fakeBridge.emitted.some((e) => e.event === "vellomar:frame-ready" && e.payload === 12));
  assert.equal(await activeTab(page), "archive");

  // The fetched state comes after a newer push of the same window shape: the newer list stays.
  const again = await heldAsks();
  await hook(page, "VellomarApplyState", withoutList(11));
  await page.waitForFunction((n) => window.__fakeBridge.calls.filter((c) => c.name === "GetState").length > n, again);
  await push(page, "vellomar:state", withRevision(documents, 12));
  await settle(page);
  assert.equal(await activeTab(page), "document");
  await page.evaluate((whole) => window.__fakeBridge.release("GetState", { value: whole }), withRevision(archives, 11));
  await settle(page);
  assert.equal(await activeTab(page), "document", "the older fetched list was dropped");
  // A later state without its list still finds the newer one.
  await hook(page, "VellomarApplyState", withoutList(12));
  await settle(page);
  assert.equal(await activeTab(page), "document");
  assert.deepEqual(await frames(), [12]);
  assert.deepEqual(errors, []);
  await close();
});

test("letter index: 35 items never, 36 in 4 groups not, 36 in 5 groups yes; the marker follows the scroll", async () => {
  const rows = [[35, ["a", "b", "c", "d", "e"], false], [36, ["a", "b", "c", "d"], false], [36, ["a", "b", "c", "d", "e"], true]];
  for (const [count, letters, shown] of rows) {
    const { page, close } = await openItems(suite, { items: generated(count, { letters }), initScript: storedValues(NAME_SORT) });
    assert.equal(await activeTab(page), "document");
    assert.equal(await page.$$eval(".sort-index", (n) => n.length), shown ? 1 : 0, `${count} items in ${letters.length} groups`);
    if (shown) {
      assert.deepEqual(await texts(page, ".sort-index__item"), ["A", "B", "C", "D", "E"]);
      assert.deepEqual(await texts(page, ".sort-index__item--active"), ["A"]);
      await page.$eval("#sort-group-active-tab-name-B", (s) => {
        const scroller = document.getElementById("contentScroll");
        const box = scroller.getBoundingClientRect();
        scroller.scrollTop += (s.getBoundingClientRect().top - box.top) / (box.height / scroller.offsetHeight) - 60;
      });
      await page.waitForFunction(() => document.querySelector(".sort-index__item--active")?.textContent === "B");
    }
    await close();
  }
});

test("the letter groups follow the first character in Chromium's collator too", async () => {
  const names = ["Ärger.txt", "北京.docx", "123.txt", "_notes.txt", "Ａpple.txt", "\u{20000}.txt", "zebra.txt", "中文.txt"];
  const items = names.map((name, i) => ({ ...generated(1)[0], name, path: `/d/${i}-${name}`, id: `/d/${i}` }));
  const { page, close } = await openItems(suite, { items, initScript: storedValues(NAME_SORT) });
  const groups = await page.$$eval(".sort-group", (sections) => sections.map((s) => [
    s.querySelector(".sort-group__title").textContent,
    [...s.querySelectorAll(".desktop-row__name")].map((n) => n.textContent).sort()]));
  assert.deepEqual(groups, [
    ["A", ["Ärger.txt", "Ａpple.txt"]], ["B", ["北京.docx"]], ["Z", ["zebra.txt", "中文.txt"]],
    ["#", ["123.txt", "_notes.txt", "\u{20000}.txt"]],
  ]);
  await page.click(".sort-rail__direction");
  assert.deepEqual(await texts(page, ".sort-group__title"), ["Z", "B", "A", "#"], "symbols stay last from Z to A");
  await close();
});

test("custom groups: a row dropped into A then B leaves A; a drop on Ungrouped frees it; rename and delete", async () => {
  const custom = { "vellomar.fileSortByTab.v1": { document: { mode: "custom" } } };
  const { page, errors, close } = await openItems(suite, { items: generated(3), initScript: storedValues(custom) });
  await page.click(".tab-tools__action--create");
  await page.waitForSelector(".sort-group__rename-input");
  await page.fill(".sort-group__rename-input", "  Alpha  ");
  await page.keyboard.press("Enter");
  await page.click(".tab-tools__action--create");
  await page.waitForSelector(".sort-group__rename-input");
  await page.keyboard.press("Escape");
  assert.deepEqual(await texts(page, ".sort-group--custom .sort-group__title"), ["Alpha", "New group", "Ungrouped"]);

  const sectionOf = (id) => page.evaluate((n) => document.querySelectorAll(".sort-group--custom")[n].dataset.groupId, id);
  const ids = [await sectionOf(0), await sectionOf(1)];
  const dragRow = async (toIndex) => {
    const start = await dispatchDrag(page, ".sort-group--custom:last-of-type .desktop-row, .desktop-row", "dragstart");
    const over = await dispatchDrag(page, `.sort-group--custom:nth-of-type(${toIndex + 1})`, "dragover");
    await dispatchDrag(page, `.sort-group--custom:nth-of-type(${toIndex + 1})`, "drop");
    return { start, over };
  };
  const path = await page.$eval(".desktop-row", (r) => r.dataset.path);
  const { start, over } = await dragRow(0);
  assert.deepEqual(start.types.sort(), ["application/x-vellomar-file", "text/uri-list"]);
  assert.equal(over.prevented, true, "the section accepts the item drag");
  const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem("vellomar.fileCustomGroups.v1")).document.groups
    .map((g) => g.paths));
  assert.deepEqual(await stored(), [[path], []]);
  await page.evaluate((p) => {
    const row = [...document.querySelectorAll(".desktop-row")].find((r) => r.dataset.path === p);
    const dt = new DataTransfer();
    row.dispatchEvent(new DragEvent("dragstart", { bubbles: true, dataTransfer: dt }));
    document.querySelectorAll(".sort-group--custom")[1].dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: dt }));
  }, path);
  assert.deepEqual(await stored(), [[], [path]], "moved from A to B");
  await page.evaluate((p) => {
    const dt = new DataTransfer();
    dt.setData("application/x-vellomar-file", p);
    const sections = document.querySelectorAll(".sort-group--custom");
    sections[sections.length - 1].dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: dt }));
  }, path);
  assert.deepEqual(await stored(), [[], []], "a drop on Ungrouped frees it");
  await dispatchDrag(page, ".sort-group--custom", "dragover", { transferName: "__other" }).catch(() => {});
  await page.evaluate((id) => {
    const section = [...document.querySelectorAll(".sort-group--custom")].find((s) => s.dataset.groupId === id);
    section.querySelector(".sort-group__action--delete").click();
  }, ids[0]);
  assert.deepEqual(await texts(page, ".sort-group--custom .sort-group__title"), ["New group", "Ungrouped"]);
  assert.deepEqual(errors, []);
  await close();
});

test("names that look like markup stay text in card, row, tooltip, result and picker", async () => {
  const evil = desktopFixture.items.find((i) => i.name.startsWith("<img"));
  const image = { ...evil, path: "/d/<img src=x onerror=window.__xss=1>.png", id: "/d/x.png", category: "image", extension: ".png",
    thumbnailURI: "" };
  const { page, close } = await openItems(suite, { items: [evil, image] });
  await page.click('[data-tab="document"]');
  const row = await page.$eval(".desktop-row", (r) => [r.querySelector(".desktop-row__name").textContent, r.title, r.querySelectorAll("img[src='x']").length]);
  assert.deepEqual(row, [evil.name, `${evil.name}\n${evil.path}`, 0]);
  await page.click('[data-tab="image"]');
  assert.equal(await page.$eval(".desktop-item__name", (n) => n.textContent), image.name);
  await page.click("#itemFilterToggle");
  await page.keyboard.type("onerror");
  assert.deepEqual((await texts(page, "#itemFilterResults .desktop-row__name, #itemFilterResults .desktop-item__name")).sort(),
    [evil.name, image.name].sort());
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  await page.click('[data-tab="collection"]');
  await page.click(".collection-bar__create");
  await page.keyboard.press("Enter");
  await page.click(".collection-add");
  assert.deepEqual(await texts(page, ".collection-picker__name"), [evil.name, image.name]);
  assert.equal(await page.evaluate(() => window.__xss ?? null), null);
  assert.equal(await page.$$eval("img[src='x']", (n) => n.length), 0);
  await close();
});

test("trace: one line per render pass and per result rebuild", async () => {
  const { page, console: lines, close } = await openItems(suite, {});
  await page.click("#itemFilterToggle");
  await page.keyboard.type("quarterly");
  await settle(page);
  const traces = (topic) => lines.filter((l) => l.text.startsWith(`vellomar-trace ${topic} `))
    .map((l) => JSON.parse(l.text.slice(`vellomar-trace ${topic} `.length)));
  const items = traces("items");
  assert.deepEqual(items[0].counts, { folder: 2, document: 6, archive: 1, image: 2, other: 1, collection: 0 });
  const last = traces("search").at(-1);
  assert.equal(last.query, "quarterly");
  assert.deepEqual(last.counts, { application: 1, document: 2 });
  assert.deepEqual(last.shown, ["Quarterly Tools", "quarterly report 2024.docx", "quarterly plan.xlsx"]);
  assert.deepEqual(items.at(-1).counts.document, 2);
  await close();
});
