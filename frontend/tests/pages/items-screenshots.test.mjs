// Screenshots of the items area in both languages, saved for people to look
// at (build/screenshots/pages-items-*.png).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile } from "node:fs/promises";
import path from "node:path";
import { pageSuite, screenshotDir, settle } from "./support/harness.mjs";
import { openItems, panelWithItems, storedValues, desktopFixture } from "./support/items.mjs";

let suite;
before(async () => {
  suite = await pageSuite();
  await mkdir(screenshotDir, { recursive: true });
});
after(() => suite.close());

const VIEWPORT = { width: 1400, height: 820 };
const SORTS = { "vellomar.fileSortByTab.v1": { document: { mode: "type", direction: "asc" }, archive: { mode: "custom" } } };
const customGroups = (paths) => ({ archive: { groups: [{ id: "g-1", name: "Backups", collapsed: false, paths }], ungroupedCollapsed: false } });
const COLLECTIONS = { groups: [{ id: "c-1", name: "Reports", paths: ["/home/user/Desktop/data.bin"], extensions: [".pdf", ".docx"] },
  { id: "c-2", name: "Photos", paths: [], extensions: [".png", ".jpg"] }], activeGroupId: "c-1" };

const SHOTS = [
  ["folders", async () => {}],
  ["images", async (page) => page.click('[data-tab="image"]')],
  ["documents-by-type", async (page) => page.click('[data-tab="document"]')],
  ["custom-groups", async (page) => page.click('[data-tab="archive"]')],
  ["search", async (page) => {
    await page.click("#itemFilterToggle");
    await page.keyboard.type("quarterly");
  }],
  ["context-menu", async (page) => {
    await page.click('[data-tab="document"]');
    await page.click(".desktop-row", { button: "right" });
  }],
  ["collections-picker", async (page) => {
    await page.click('[data-tab="collection"]');
    await page.click(".collection-add");
  }],
];

test("items area screenshots in zh-CN and en-US", async () => {
  for (const locale of ["zh-CN", "en-US"]) {
    for (const [name, act] of SHOTS) {
      const initScript = storedValues({
        ...SORTS, "vellomar.fileCustomGroups.v1": customGroups(["/home/user/Desktop/backup.tar.gz"]),
        "vellomar.fileCollections.v1": COLLECTIONS,
      });
      const { page, errors, close } = await openItems(suite, {
        viewport: VIEWPORT, initScript, state: panelWithItems(desktopFixture.items, { locale }),
        results: { GetSystemLocale: { value: locale } },
      });
      await act(page);
      await settle(page);
      await page.evaluate(() => document.fonts.ready);
      const file = path.join(screenshotDir, `pages-items-${name}-${locale}.png`);
      await page.screenshot({ path: file, animations: "disabled" });
      const png = await readFile(file);
      assert.equal(png.subarray(1, 4).toString(), "PNG", name);
      assert.deepEqual(errors, [], `${name} ${locale}`);
      await close();
    }
  }
});
