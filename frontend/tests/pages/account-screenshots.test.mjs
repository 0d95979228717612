// Screenshots of the sign-in dialog, the account menu and the profile panel
// in both languages, saved for people to look at
// (build/screenshots/pages-account-*.png).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { pageSuite, screenshotDir } from "./support/harness.mjs";
import { startServiceStandIn, openAccountPage } from "./support/service.mjs";

let suite;
let service;
before(async () => {
  suite = await pageSuite();
  service = await startServiceStandIn({ testMode: true });
  await mkdir(screenshotDir, { recursive: true });
});
after(async () => {
  await suite.close();
  await service.close();
});

const LOCALES = [["zh-CN", "zh"], ["en-US", "en"]];

for (const [locale, short] of LOCALES) {
  test(`the sign-in dialog and the menu (${locale})`, async () => {
    const opened = await openAccountPage(suite, service, { locale });
    const { page } = opened;
    try {
      await page.click("#sidebarAccountButton");
      await page.screenshot({ path: path.join(screenshotDir, `pages-account-menu-${short}.png`) });
      await page.click("#accountLoginButton");
      await page.click('[data-auth-mode="register"]');
      await page.fill("#authEmailInput", "mei@example.test");
      await page.click("#authSendCodeButton");
      await page.waitForFunction(() => document.getElementById("authCodeInput").value !== "");
      await page.fill("#authPasswordInput", "123");
      await page.click("#authModalSubmit");
      await page.waitForFunction(() => !document.getElementById("authModalError").hidden);
      await page.screenshot({ path: path.join(screenshotDir, `pages-account-sign-in-${short}.png`) });
      const texts = await page.$$eval('[data-auth-mode]', (tabs) => tabs.map((t) => t.textContent));
      assert.equal(new Set(texts).size, 3);
    } finally {
      await opened.close();
    }
  });

  test(`the profile panel (${locale})`, async () => {
    const session = service.seedUser({ email: `lin.${short}@example.test`, nickname: "Lin Mei" });
    const opened = await openAccountPage(suite, service, { locale, session });
    const { page } = opened;
    try {
      await page.waitForFunction(() => document.getElementById("sidebarAccountName").textContent === "Lin Mei");
      await page.click("#sidebarAccountButton");
      await page.click("#accountLoginButton");
      await page.waitForSelector(".account-profile-panel");
      await page.click('[data-account-panel-action="nickname"]');
      await page.screenshot({ path: path.join(screenshotDir, `pages-account-profile-${short}.png`) });
      assert.equal(await page.inputValue("[data-account-profile-name-input]"), "Lin Mei");
    } finally {
      await opened.close();
    }
  });
}
