// Screenshots of the orb and the notification card, saved for people to
// look at (build/screenshots/).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile } from "node:fs/promises";
import path from "node:path";
import { pageSuite, hook, screenshotDir, settle, uiState } from "./support/harness.mjs";

let suite;
before(async () => {
  suite = await pageSuite();
  await mkdir(screenshotDir, { recursive: true });
});
after(() => suite.close());

const BASE = { GetLaunchMode: { value: "shell" }, GetSystemLocale: { value: "en-US" } };

async function shoot(name, viewport, state, prepare = async () => {}) {
  const { page, errors, close } = await suite.open({ results: BASE, viewport, clock: true });
  await hook(page, "VellomarApplyState", state);
  await prepare(page);
  await page.clock.runFor(100);
  await page.evaluate(() => document.fonts.ready);
  const file = path.join(screenshotDir, `pages-${name}.png`);
  await page.screenshot({ path: file, animations: "disabled", omitBackground: true });
  const png = await readFile(file);
  assert.equal(png.subarray(1, 4).toString(), "PNG", name);
  assert.equal(png.readUInt32BE(16), viewport.width, `${name}: width`);
  assert.deepEqual(errors, [], name);
  await close();
}

test("orb: normal, booting and tucked", async () => {
  const orb = { width: 75, height: 75 };
  await shoot("orb", orb, uiState("shell", { panelReady: true, orbLeft: 12, orbTop: 12 }));
  await shoot("orb-booting", orb, uiState("shell", { orbLeft: 12, orbTop: 12 }), (page) => page.clock.runFor(2600));
  await shoot("orb-tucked", { width: 12, height: 63 }, uiState("shell-tucked"));
});

test("notification card in both languages", async () => {
  for (const locale of ["zh-CN", "en-US"]) {
    await shoot(`notification-${locale}`, { width: 254, height: 76 }, uiState("shell-notification", { locale }),
      (page) => settle(page));
  }
});
