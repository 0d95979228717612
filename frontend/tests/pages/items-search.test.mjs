// The search overlay, quick create and the pin button in Chromium.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, calls, hook, settle } from "./support/harness.mjs";
import { openItems, panelWithItems, texts, activeTab, desktopFixture, generated } from "./support/items.mjs";

let suite;
before(async () => { suite = await pageSuite(); });
after(() => suite.close());

const names = async (page, name) => (await calls(page, name)).map((c) => c.args);
const overlayOpen = (page) => page.$eval("#itemFilterOverlay", (o) => !o.hidden);
const field = (page) => page.inputValue("#itemFilterInput");

async function openSearch(page, how = "toolbar") {
  if (how === "toolbar") await page.click("#itemFilterToggle");
  else await hook(page, "VellomarOpenSearch", how);
  await page.waitForFunction(() => document.activeElement?.id === "itemFilterInput");
}

test("Escape: text only clears; then it closes and returns to the orb unless pinned; desktop search restores its panel", async () => {
  const rows = [
    { state: {}, open: "toolbar", returns: 1, closeSearch: 0 },
    { state: { panelPinned: true }, open: "toolbar", returns: 0, closeSearch: 0 },
    { state: {}, open: { desktopSearch: true }, returns: 0, closeSearch: 1 },
  ];
  for (const row of rows) {
    const results = { ReturnToOrb: { value: null }, CloseDesktopHotkeySearch: { value: panelWithItems(undefined, row.state) } };
    const { page, errors, close } = await openItems(suite, { results, state: panelWithItems(undefined, row.state) });
    await openSearch(page, row.open);
    await page.keyboard.type("plan");
    await page.keyboard.press("Escape");
    assert.equal(await field(page), "", "the first Escape clears");
    assert.equal(await overlayOpen(page), true);
    assert.equal((await calls(page, "ReturnToOrb")).length, 0);
    await page.keyboard.press("Escape");
    await settle(page);
    assert.equal(await overlayOpen(page), false, "the second Escape closes");
    assert.equal((await calls(page, "ReturnToOrb")).length, row.returns, JSON.stringify(row));
    assert.equal((await calls(page, "CloseDesktopHotkeySearch")).length, row.closeSearch, JSON.stringify(row));
    assert.deepEqual(errors, []);
    await close();
  }
});

test("Escape off the field with text in it: the first clears it and gives the field the focus, the second closes and returns to the orb", async () => {
  const rows = [
    { open: "toolbar", focus: "#itemFilterClear" },
    { open: "toolbar", focus: "#itemFilterResults .desktop-row" },
    { open: "toolbar", focus: "#itemFilterHint" },
    { open: { spotlight: true }, focus: "#itemFilterResults .desktop-row" },
  ];
  for (const row of rows) {
    const { page, errors, close } = await openItems(suite, { results: { ReturnToOrb: { value: null } } });
    await openSearch(page, row.open);
    await page.keyboard.type("plan");
    await page.$eval(row.focus, (node) => {
      if (node.tabIndex < 0) node.tabIndex = -1;
      node.focus();
    });
    await page.keyboard.press("Escape");
    await settle(page);
    const label = JSON.stringify(row);
    assert.equal(await field(page), "", `${label}: the first Escape clears`);
    assert.equal(await overlayOpen(page), true, `${label}: and leaves the overlay open`);
    assert.equal(await page.evaluate(() => document.activeElement?.id), "itemFilterInput", label);
    assert.equal((await calls(page, "ReturnToOrb")).length, 0, label);
    await page.keyboard.press("Escape");
    await settle(page);
    assert.equal(await overlayOpen(page), false, `${label}: the second Escape closes`);
    assert.equal((await calls(page, "ReturnToOrb")).length, 1, `${label}: and returns to the orb`);
    assert.deepEqual(errors, []);
    await close();
  }
});

test("Enter opens the first application although files match; not while composing", async () => {
  const { page, close } = await openItems(suite, { results: { OpenDesktopItem: { value: null } } });
  await openSearch(page);
  await page.keyboard.type("quarterly");
  assert.deepEqual(await texts(page, ".panel-search-section__title"), ["Apps", "Documents"]);
  await page.$eval("#itemFilterInput", (input) => {
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true, isComposing: true }));
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", keyCode: 229, bubbles: true, cancelable: true }));
  });
  await settle(page);
  assert.deepEqual(await names(page, "OpenDesktopItem"), [], "composing Enter does nothing");
  await page.keyboard.press("Enter");
  await settle(page);
  const app = desktopFixture.items.find((i) => i.name === "Quarterly Tools");
  assert.deepEqual(await names(page, "OpenDesktopItem"), [[app.path]]);
  assert.equal(await overlayOpen(page), false);
  assert.equal(await field(page), "", "closed with clear");
  await close();
});

test("a card result closes the overlay 60 ms later, a row result leaves it open", async () => {
  const { page, close } = await openItems(suite, { clock: true, results: { OpenDesktopItem: { value: null } } });
  await page.click("#itemFilterToggle");
  await page.clock.runFor(50);
  await page.fill("#itemFilterInput", "holiday");
  await page.click("#itemFilterResults .desktop-item");
  await page.clock.runFor(40);
  assert.equal(await overlayOpen(page), true, "not yet");
  await page.clock.runFor(40);
  assert.equal(await overlayOpen(page), false);
  await page.click("#itemFilterToggle");
  await page.clock.runFor(50);
  await page.fill("#itemFilterInput", "plan");
  await page.click("#itemFilterResults .desktop-row");
  await page.clock.runFor(200);
  assert.equal(await overlayOpen(page), true);
  assert.equal((await calls(page, "OpenDesktopItem")).length, 2);
  await close();
});

test("deleting what is left of the query empties the field and keeps the search open on the field", async () => {
  const rows = [
    { why: "BackSpace on the last letter", keys: ["p", "Backspace"] },
    { why: "Delete before the last letter", keys: ["p", "ArrowLeft", "Delete"] },
    { why: "BackSpace over the whole query selected", keys: ["p", "l", "a", "n", "Control+A", "Backspace"] },
  ];
  for (const row of rows) {
    const { page, errors, close } = await openItems(suite, {});
    await openSearch(page);
    for (const key of row.keys) await page.keyboard.press(key);
    await settle(page);
    const seen = await page.evaluate(() => {
      const field = document.getElementById("itemFilterInput");
      return { value: field.value, focused: document.activeElement === field, caret: [field.selectionStart, field.selectionEnd],
        results: document.getElementById("itemFilterResults").hidden, hint: document.getElementById("itemFilterHint").hidden };
    });
    assert.deepEqual(seen, { value: "", focused: true, caret: [0, 0], results: true, hint: false }, row.why);
    assert.equal(await overlayOpen(page), true, row.why);
    await page.keyboard.type("plan");
    assert.ok((await texts(page, "#itemFilterResults .desktop-row__name, #itemFilterResults .desktop-item__name")).length > 0, row.why);
    assert.deepEqual(errors, []);
    await close();
  }
});

test("letters typed before the window's own open-and-focus call are kept, not selected and typed over", async () => {
  const { page, errors, close } = await openItems(suite, {});
  await openSearch(page, { desktopSearch: true });
  await page.keyboard.type("z");
  // The native side opens and focuses the search once its window is shown.
  await hook(page, "VellomarOpenSearch", { desktopSearch: true });
  await hook(page, "VellomarFocusSearch");
  await settle(page);
  await page.keyboard.type("z");
  assert.equal(await field(page), "zz");
  assert.deepEqual(errors, []);
  await close();
});

test("the search button gives the field the focus at once, so a letter typed before the next frame is not lost", async () => {
  const { page, close } = await openItems(suite, {});
  // The click and the look at the focus in one task: no frame comes between.
  assert.equal(await page.evaluate(() => {
    document.getElementById("itemFilterToggle").click();
    return document.activeElement?.id ?? null;
  }), "itemFilterInput");
  await close();
});

test("results: no match shows the empty text; an empty query shows the hint", async () => {
  const { page, close } = await openItems(suite, {});
  await openSearch(page);
  assert.equal(await page.$eval("#itemFilterHint", (h) => [h.hidden, h.innerHTML].join("|")), "false|Press <kbd>Esc</kbd> to close");
  await page.keyboard.type("zzzz-nothing");
  assert.deepEqual(await texts(page, ".panel-search-empty"), ["No matching items"]);
  assert.deepEqual(await texts(page, ".tab-button--match"), []);
  await page.fill("#itemFilterInput", "images");
  // The list behind the search (its tab bar among it) follows the query after the results' frame.
  await page.waitForSelector(".tab-button--match", { timeout: 2000 }).catch(() => {});
  assert.deepEqual(await texts(page, ".tab-button--match"), ["Images"], "a category label finds its category");
  await close();
});

test("the quick-create button lies over no row of a full tab, scrolled or not; without it the rows take the width", async () => {
  const long = "a long name that runs to the end of its column and some way further";
  const items = [...generated(60, { letters: [long] }), ...generated(60, { letters: [long], category: "other", ext: ".bin" })];
  const { page, close } = await openItems(suite, { items });
  const overlaps = () => page.evaluate(() => {
    const b = document.getElementById("quickCreateButton").getBoundingClientRect();
    return [...document.querySelectorAll("#tabContent .desktop-row")].map((r) => r.getBoundingClientRect())
      .filter((r) => r.left < b.right && r.right > b.left && r.top < b.bottom && r.bottom > b.top).length;
  });
  const rowRight = () => page.$eval("#tabContent .desktop-row:nth-child(2)", (r) => r.getBoundingClientRect().right);
  await page.click('[data-tab="document"]');
  assert.equal(await page.$eval("#quickCreateButton", (b) => b.hidden), false);
  for (const top of [0, 333, 100000]) {
    await page.$eval("#contentScroll", (s, t) => { s.scrollTop = t; }, top);
    assert.equal(await overlaps(), 0, `scrolled to ${top}`);
  }
  const withButton = await rowRight();
  await page.click('[data-tab="other"]');
  assert.equal(await page.$eval("#quickCreateButton", (b) => b.hidden), true);
  assert.ok(await rowRight() > withButton, "the gutter is kept only while the button shows");
  await close();
});

test("quick create: hidden on Images, four kinds on Documents, Word as Report, a failure, no binding", async () => {
  const created = { ...desktopFixture.items[4], name: "Report.docx", path: "/home/user/Desktop/Report.docx" };
  const { page, errors, close } = await openItems(suite, {
    results: { CreateDesktopItem: { value: created }, GetState: { value: panelWithItems() } },
  });
  await page.click('[data-tab="image"]');
  assert.equal(await page.$eval("#quickCreateButton", (b) => b.hidden), true);
  await page.click('[data-tab="document"]');
  assert.equal(await page.$eval("#quickCreateButton", (b) => [b.hidden, b.title].join("|")), "false|New document");
  await page.$eval("#contentScroll", (s) => { s.scrollTop = 200; });
  await page.click("#quickCreateButton");
  assert.deepEqual(await texts(page, ".app-folder-context-menu__item"), ["TXT", "Word", "Excel", "PPT"]);
  await page.click(".app-folder-context-menu__item >> text=Word");
  assert.equal(await page.inputValue("#panelModalInput"), "New Word Document");
  await page.fill("#panelModalInput", " Report ");
  const before = (await calls(page, "GetState")).length;
  await page.click("#panelModalConfirm");
  await page.waitForFunction((n) => window.__fakeBridge.calls.filter((c) => c.name === "GetState").length > n, before);
  await settle(page);
  assert.deepEqual(await names(page, "CreateDesktopItem"), [["word", "Report"]]);
  assert.equal(await activeTab(page), "document");
  await page.waitForFunction(() => document.getElementById("contentScroll").scrollTop === 0);
  assert.deepEqual(errors, []);
  await close();

  const failing = await openItems(suite, { results: { CreateDesktopItem: { error: "create is not available in this build" } } });
  await failing.page.click('[data-tab="folder"]');
  await failing.page.click("#quickCreateButton");
  assert.equal(await failing.page.inputValue("#panelModalInput"), "New Folder");
  await failing.page.click("#panelModalConfirm");
  await failing.page.waitForFunction(() => document.getElementById("panelModalTitle").textContent === "Create failed");
  assert.equal(await failing.page.$eval("#panelModalBody", (b) => b.textContent), "create is not available in this build");
  assert.equal(await failing.page.$eval("#quickCreateButton", (b) => b.disabled), false);
  await failing.close();

  const unbound = await openItems(suite, {});
  await unbound.page.click('[data-tab="folder"]');
  await unbound.page.click("#quickCreateButton");
  await settle(unbound.page);
  assert.equal(await unbound.page.$eval("#panelModal", (m) => m.hidden), true, "no prompt without the binding");
  assert.ok(unbound.console.some((l) => l.text.includes("CreateDesktopItem binding is not available")));
  await unbound.close();
});

test("pin button over panelPinned and desktopPanelEnabled", async () => {
  const { page, close } = await openItems(suite, {
    results: { TogglePanelPinned: { value: panelWithItems(undefined, { panelPinned: true }) } },
  });
  const rows = [
    [false, false, { disabled: false, pressed: "false", label: "Pin panel" }],
    [true, false, { disabled: false, pressed: "true", label: "Unpin panel" }],
    [false, true, { disabled: true, pressed: "false", label: "Disabled in desktop resident mode" }],
    [true, true, { disabled: true, pressed: "true", label: "Disabled in desktop resident mode" }],
  ];
  const read = () => page.$eval("#panelPinButton", (b) => ({
    disabled: b.disabled, pressed: b.getAttribute("aria-pressed"), label: b.getAttribute("aria-label"),
  }));
  for (const [panelPinned, desktopPanelEnabled, want] of rows) {
    await hook(page, "VellomarApplyState", panelWithItems(undefined, { panelPinned, desktopPanelEnabled }));
    assert.deepEqual(await read(), { ...want, label: want.label }, JSON.stringify({ panelPinned, desktopPanelEnabled }));
    assert.equal(await page.$eval("#panelPinButton", (b) => b.title), want.label);
  }
  await hook(page, "VellomarApplyState", panelWithItems(undefined, { panelPinned: false }));
  await page.click("#panelPinButton");
  await page.waitForFunction(() => document.getElementById("panelPinButton").getAttribute("aria-pressed") === "true");
  assert.equal((await calls(page, "TogglePanelPinned")).length, 1);
  await close();
});

test("spotlight: a press outside the panel frame closes the search and hides the window", async () => {
  const { page, close } = await openItems(suite, {
    results: { HideWindow: { value: null } },
    state: panelWithItems(undefined, { panelPresentation: "spotlight" }),
  });
  await hook(page, "VellomarPrepareSpotlightPanel", true, 1200, 700, 1400, 820, 0);
  await hook(page, "VellomarFinishPanelReveal");
  await page.waitForFunction(() => !document.getElementById("itemFilterOverlay").hidden);
  await page.fill("#itemFilterInput", "plan");
  const clicked = await page.evaluate(() => {
    const shell = document.getElementById("panelShell");
    const wrap = document.getElementById("panelWrap").getBoundingClientRect();
    const event = new PointerEvent("pointerdown", { bubbles: true, cancelable: true, clientX: wrap.left - 5, clientY: wrap.top - 5 });
    shell.dispatchEvent(event);
    return event.defaultPrevented;
  });
  await settle(page);
  assert.equal(clicked, true);
  assert.equal(await overlayOpen(page), false);
  assert.equal(await field(page), "");
  assert.equal((await calls(page, "HideWindow")).length, 1);
  await close();
});

test("long results: the rows in view at once, the rest on scroll; a keystroke that keeps the matches keeps the rows", async () => {
  const { page, console: lines, close } = await openItems(suite, { items: generated(400) });
  await openSearch(page);
  await page.keyboard.type("fil");
  await settle(page);
  const rows = () => page.$$eval("#itemFilterResults .desktop-row", (r) => r.length);
  const first = await rows();
  assert.ok(first > 0 && first < 400, `rows drawn at once: ${first}`);
  await page.$eval("#itemFilterResults .desktop-row", (row) => { row.dataset.kept = "1"; });
  await page.keyboard.type("e");
  await settle(page);
  const lastSearch = () => {
    const line = lines.filter((l) => l.text.startsWith("vellomar-trace search ")).at(-1).text;
    return JSON.parse(line.slice("vellomar-trace search ".length));
  };
  assert.equal(lastSearch().query, "file");
  assert.equal(await page.$$eval("#itemFilterResults [data-kept]", (r) => r.length), 1, "same matches, same rows");
  await page.keyboard.type(" 1");
  await settle(page);
  assert.equal(lastSearch().query, "file 1");
  assert.equal(lastSearch().counts.document, 111);
  assert.equal(await page.$$eval("#itemFilterResults [data-kept]", (r) => r.length), 0, "new matches, new rows");
  // Scrolling to the end draws the rest, chunk by chunk.
  await page.waitForFunction(() => {
    const box = document.getElementById("itemFilterResults");
    box.scrollTop = box.scrollHeight;
    return box.querySelectorAll(".desktop-row").length === 111;
  }, null, { timeout: 20_000, polling: 100 });
  await close();
});

test("long results: the rows drawn at once reach the end of the view and little past it", async () => {
  const { page, close } = await openItems(suite, { items: generated(2000) });
  await openSearch(page);
  await page.keyboard.type("fil");
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const { bottom, height, lastTop, rows } = await page.$eval("#itemFilterResults", (box) => {
    const view = box.getBoundingClientRect();
    const drawn = [...box.querySelectorAll(".desktop-row")];
    return { bottom: view.bottom, height: view.height, lastTop: drawn.at(-1).getBoundingClientRect().top, rows: drawn.length };
  });
  assert.ok(lastTop >= bottom, `the rows fill the view: the last of ${rows} starts at ${lastTop}, the view ends at ${bottom}`);
  assert.ok(lastTop - bottom < height, `and do not run a view further: the last of ${rows} starts at ${lastTop}, the view ends at ${bottom}`);
  await close();
});

test("an item whose source changed is found by its new source label", async () => {
  const { page, close } = await openItems(suite, {});
  await openSearch(page);
  await page.keyboard.type("public desktop");
  assert.deepEqual(await texts(page, ".panel-search-empty"), ["No matching items"]);
  const moved = desktopFixture.items.map((i) => (i.name === "data.bin" ? { ...i, source: "public" } : i));
  await hook(page, "VellomarApplyState", panelWithItems(moved));
  await settle(page);
  await page.fill("#itemFilterInput", "public desktop");
  assert.deepEqual(await texts(page, "#itemFilterResults .desktop-row__name, #itemFilterResults .desktop-item__name"), ["data.bin"]);
  await close();
});

test("desktop search: Escape with the focus on the clear button or a result ends the search as the field's Escape does", async () => {
  for (const focus of ["#itemFilterClear", "#itemFilterResults .desktop-row"]) {
    const results = { ReturnToOrb: { value: null }, CloseDesktopHotkeySearch: { value: panelWithItems() } };
    const { page, errors, close } = await openItems(suite, { results });
    await openSearch(page, { desktopSearch: true });
    await page.keyboard.type("plan");
    await page.focus(focus);
    await page.keyboard.press("Escape");
    await settle(page);
    assert.equal(await overlayOpen(page), false, focus);
    assert.equal((await calls(page, "CloseDesktopHotkeySearch")).length, 1, `${focus}: the search window is asked to close`);
    assert.equal((await calls(page, "ReturnToOrb")).length, 0, focus);
    assert.deepEqual(errors, []);
    await close();
  }
});
