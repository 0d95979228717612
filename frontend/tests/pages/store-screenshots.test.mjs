// Screenshots of the store's Gallery and Orb tabs in both languages, saved
// for people to look at (build/screenshots/pages-store-*.png).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { pageSuite, screenshotDir, frontendDir } from "./support/harness.mjs";
import { startStoreService } from "./support/store-service.mjs";
import { openStore, showTab, cards } from "./support/store-page.mjs";

// No preview images: the stand-in serves none, and a broken image says nothing.
const CATALOGUE = JSON.parse(readFileSync(path.join(frontendDir, "tests/fixtures/store/catalogue.json"), "utf8")).items
  .map(({ previewUrl, ...item }) => item);

let suite;
let service;
before(async () => {
  suite = await pageSuite();
  service = await startStoreService(CATALOGUE);
  await mkdir(screenshotDir, { recursive: true });
});
after(async () => {
  await service.close();
  await suite.close();
});

const TITLES = { "zh-CN": { gallery: "画廊主题", orb: "悬浮球样式" }, "en-US": { gallery: "Gallery themes", orb: "Orb styles" } };

test("the Gallery and Orb tabs in both languages", async () => {
  for (const locale of ["zh-CN", "en-US"]) {
    const { page, errors, close } = await openStore(suite, {
      service, locale, library: ["vellomar.theme.aurora", "vellomar.orb.ember"], ready: ["orb:vellomar.orb.ember"],
      state: { galleryInstalls: [{ themeId: "vellomar.theme.aurora", ready: true }] },
    });
    for (const tab of ["gallery", "orb"]) {
      await showTab(page, tab);
      assert.equal(await page.textContent("#storeSectionTitle"), TITLES[locale][tab]);
      assert.ok((await cards(page)).length >= 3);
      await page.evaluate(() => document.activeElement?.blur());
      await page.screenshot({ path: path.join(screenshotDir, `pages-store-${tab}-${locale}.png`) });
    }
    assert.deepEqual(errors, []);
    await close();
  }
});
