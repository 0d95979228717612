// The Custom tab's collections in Chromium: the limit, deleting the active
// one, members by rule, applications, the picker and the chip overflow.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { pageSuite } from "./support/harness.mjs";
import { openItems, storedValues, texts, desktopFixture, panelWithItems } from "./support/items.mjs";

let suite;
before(async () => { suite = await pageSuite(); });
after(() => suite.close());

const KEY = "vellomar.fileCollections.v1";
const collections = (n, extra = {}) => ({
  groups: Array.from({ length: n }, (_, i) => ({ id: `c-${i}`, name: `Group ${i + 1}`, paths: [], extensions: [], ...extra })),
  activeGroupId: "c-0",
});
const stored = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), KEY);

async function openCustom(value, options = {}) {
  const opened = await openItems(suite, { initScript: value ? storedValues({ [KEY]: value }) : "", ...options });
  await opened.page.click('[data-tab="collection"]');
  return opened;
}

test("a stored list of 20 shows 16; the 17th cannot be created", async () => {
  const { page, close } = await openCustom(collections(20));
  assert.equal(await page.$$eval(".collection-chip", (c) => c.length), 16);
  await page.click(".collection-bar__create");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("panelModalTitle").textContent,
    document.getElementById("panelModalBody").textContent]), ["New group", "You can create up to 16 groups"]);
  assert.equal(await page.$$eval(".collection-modal", (m) => m.length), 0);
  await close();
});

test("create with an extension rule; a PDF by rule has no remove action and is disabled in the picker", async () => {
  const pdf = { ...desktopFixture.items.find((i) => i.extension === ".pdf") };
  const { page, errors, close } = await openCustom(null);
  await page.click(".collection-bar__create");
  assert.equal(await page.inputValue(".collection-modal__input >> nth=0"), "My group");
  await page.fill(".collection-modal__input >> nth=1", ".PDF, *.docx；md");
  await page.keyboard.press("Enter");
  const saved = await stored(page);
  assert.deepEqual(saved.groups[0].extensions, [".pdf", ".docx", ".md"]);
  assert.equal(saved.activeGroupId, saved.groups[0].id);
  const cards = await page.$$eval(".collection-group .desktop-item", (list) => list.map((c) => [
    c.querySelector(".desktop-item__name").textContent, !!c.querySelector(".desktop-item__action")]));
  assert.deepEqual(cards.map((c) => c[0]).sort(), ["Ärger.pdf", "notes.md", "quarterly report 2024.docx"].sort());
  assert.ok(cards.every(([, action]) => !action), "members by rule carry no remove action");
  assert.deepEqual(await texts(page, ".collection-group__badge"), ["Auto-collect .pdf .docx .md"]);

  await page.click(".collection-add");
  const rowOf = (name) => page.locator(".collection-picker__row", { hasText: name });
  assert.equal(await rowOf(pdf.name).isDisabled(), true);
  assert.equal(await page.$$eval(".collection-picker__row", (rows) => rows.some((r) => r.textContent.includes("Quarterly Tools"))), false,
    "applications are not listed");
  await rowOf("data.bin").click();
  assert.equal(await rowOf("data.bin").evaluate((r) => r.classList.contains("collection-picker__row--added")), true);
  assert.deepEqual((await stored(page)).groups[0].paths, ["/home/user/Desktop/data.bin"], "stored at once");
  await page.fill(".collection-picker__filter", "ZIP");
  assert.deepEqual(await page.$$eval(".collection-picker__section:not([hidden]) .collection-picker__row:not([hidden]) .collection-picker__name",
    (n) => n.map((x) => x.textContent)), []);
  await page.keyboard.press("Escape");
  assert.equal(await page.$$eval(".collection-modal", (m) => m.length), 0, "Escape closes the picker");
  assert.equal(await page.$eval("#panel", (p) => p.classList.contains("panel--panel")), true, "and nothing else");
  const removable = await page.$$eval(".collection-group .desktop-item", (list) => list
    .filter((c) => c.querySelector(".desktop-item__action")).map((c) => c.querySelector(".desktop-item__name").textContent));
  assert.deepEqual(removable, ["data.bin"]);
  await page.click(".collection-group .desktop-item__action");
  assert.deepEqual((await stored(page)).groups[0].paths, []);
  assert.deepEqual(errors, []);
  await close();
});

test("an application is never a member, even by hand or rule", async () => {
  const app = desktopFixture.items.find((i) => i.category === "application" && i.extension === ".lnk");
  const value = { groups: [{ id: "c-1", name: "Apps?", paths: [app.path], extensions: [".lnk"] }], activeGroupId: "c-1" };
  const { page, close } = await openCustom(value);
  assert.equal(await page.$$eval(".collection-group .desktop-item", (c) => c.length), 0);
  assert.equal(await page.$$eval(".collection-add", (c) => c.length), 1);
  await close();
});

test("deleting the active collection selects the first one", async () => {
  const value = { ...collections(3), activeGroupId: "c-1" };
  const { page, close } = await openCustom(value);
  await page.click(".collection-group__action--delete");
  assert.equal(await page.$eval("#panelModalBody", (b) => b.textContent),
    'Delete the group "Group 2"? The files themselves are not deleted.');
  await page.click("#panelModalConfirm");
  await page.waitForFunction(() => document.querySelectorAll(".collection-chip").length === 2);
  assert.equal((await stored(page)).activeGroupId, "c-0");
  assert.deepEqual(await texts(page, ".collection-chip.sort-rail__mode--active"), ["Group 1"]);
  await close();
});

test("chips overflow at 900 px: hidden chips, the count, and the menu selects one", async () => {
  const value = { groups: collections(12).groups.map((g) => ({ ...g, name: `${g.name} with a long name` })), activeGroupId: "c-11" };
  const { page, close } = await openCustom(value, { viewport: { width: 900, height: 700 } });
  await page.waitForFunction(() => !document.querySelector(".collection-bar__overflow").hidden);
  const hidden = await page.$$eval(".collection-chip--hidden", (c) => c.map((x) => x.dataset.groupId));
  assert.ok(hidden.length > 0 && hidden.includes("c-11"));
  const overflow = await page.$eval(".collection-bar__overflow", (b) => [b.textContent, b.classList.contains("collection-bar__overflow--active")]);
  assert.deepEqual(overflow, [`⋯ ${hidden.length}`, true]);
  await page.click(".collection-bar__overflow");
  assert.equal(await page.$$eval(".collection-overflow-menu__item", (i) => i.length), hidden.length);
  await page.click(`.collection-overflow-menu__item >> nth=0`);
  assert.equal((await stored(page)).activeGroupId, hidden[0]);
  await close();
});

test("three rows picked in one opening of the picker are all stored", async () => {
  const { page, close } = await openCustom(collections(1));
  await page.click(".collection-add");
  const names = ["data.bin", "notes.md", "Ärger.pdf"];
  for (const name of names) await page.locator(".collection-picker__row", { hasText: name }).click();
  const added = await page.$$eval(".collection-picker__row--added .collection-picker__name", (n) => n.map((x) => x.textContent));
  assert.deepEqual(added.sort(), [...names].sort());
  const paths = names.map((n) => desktopFixture.items.find((i) => i.name === n).path);
  assert.deepEqual((await stored(page)).groups[0].paths, paths, "stored at once, in click order");
  await page.click(".collection-modal__button--primary");
  assert.deepEqual((await texts(page, ".collection-group .desktop-item__name")).sort(), [...names].sort());
  assert.deepEqual((await stored(page)).groups[0].paths, paths);
  await close();
});

test("on a scaled panel every collection stays reachable: a chip cut off is hidden and listed", async () => {
  const value = { groups: collections(16).groups.map((g) => ({ ...g, name: `${g.name} with a long name` })), activeGroupId: "c-0" };
  for (const [width, height, scale] of [[1584, 920, "1.0000"], [1318, 761, "0.8272"]]) {
    const state = panelWithItems(desktopFixture.items, { panelFrameWidth: width, panelFrameHeight: height });
    const { page, close } = await openCustom(value, { viewport: { width, height }, state });
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue("--panel-scale")), scale);
    await page.waitForFunction(() => !document.querySelector(".collection-bar__overflow").hidden);
    const { shown, cut, hidden } = await page.evaluate(() => {
      const rail = document.querySelector(".collection-bar__chips").getBoundingClientRect();
      const chips = [...document.querySelectorAll(".collection-chip")];
      const visible = chips.filter((c) => !c.classList.contains("collection-chip--hidden"));
      return {
        shown: visible.map((c) => c.dataset.groupId),
        cut: visible.filter((c) => c.getBoundingClientRect().right > rail.right + 0.5).map((c) => c.dataset.groupId),
        hidden: chips.filter((c) => c.classList.contains("collection-chip--hidden")).map((c) => c.dataset.groupId),
      };
    });
    assert.deepEqual(cut, [], `scale ${scale}: no chip shown cut off`);
    await page.click(".collection-bar__overflow");
    const listed = await page.$$eval(".collection-overflow-menu__item", (i) => i.map((x) => x.textContent));
    assert.deepEqual(listed, hidden.map((id) => `Group ${Number(id.slice(2)) + 1} with a long name`), `scale ${scale}`);
    assert.equal(shown.length + hidden.length, 16, `scale ${scale}: every group reachable`);
    await close();
  }
});
