// Screenshots of the fixture news and agenda widgets over the widget data,
// in both languages: build/screenshots/pages-widget-*.png.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { hook, screenshotDir, settle, uiState } from "./support/harness.mjs";
import { widgetSuite } from "./support/widgets.mjs";

let suite;
before(async () => {
  suite = await widgetSuite();
  await mkdir(screenshotDir, { recursive: true });
});
after(() => suite.close());

const NOW = 1736154000; // the fake clock's start, 2025-01-06T09:00Z
const STORIES = {
  "zh-CN": ["芯片厂商公布新一代处理器", "本地初创企业完成新一轮融资", "城市地铁新线路今日开通"],
  "en-US": ["Chip makers show their next processors", "Local start-up closes a new round", "New metro line opens today"],
};
const ENTRIES = {
  "zh-CN": [["周会", "工作", "01:30"], ["牙医复诊", "", "06:00"], ["买牛奶", "家务", "10:00"]],
  "en-US": [["Team meeting", "work", "01:30"], ["Dentist", "", "06:00"], ["Buy milk", "home", "10:00"]],
};

function agendaItems(locale) {
  return ENTRIES[locale].map(([title, tag, utc], i) => ({
    id: `e${i}`, type: "task", title, body: "", completed: i === 1, startAt: `2025-01-06T${utc}:00.000Z`, hasTime: true,
    tag, priority: "normal", createdAt: 1, updatedAt: 1,
  })).concat([{ id: "later", type: "task", title: "…", startAt: "2025-01-17T02:00:00.000Z", hasTime: true, updatedAt: 1 }]);
}

function state(locale) {
  const stories = STORIES[locale].map((title, i) => ({
    id: `s${i}`, title, source: locale === "zh-CN" ? "新闻社" : "Wire", url: "https://example.com/", publishedUnix: NOW - 900 * (i + 1),
  }));
  return uiState("panel", {
    locale, transitionID: 0,
    sidebar: { weather: {}, news: { ready: true, loading: false, updatedUnix: NOW - 300, categories: { top: stories, technology: stories.slice(1) } } },
    sidebarSettings: { newsSource: locale === "zh-CN" ? "china" : "bbc", newsCategories: ["top", "technology"] },
  });
}

for (const locale of ["zh-CN", "en-US"]) {
  test(`widget screenshots (${locale}): news, agenda day, agenda month with its picker`, async () => {
    const { page, close, errors } = await suite.open({
      results: { GetLaunchMode: { value: "panel" }, GetSystemLocale: { value: locale } },
      locale, clock: true, timezoneId: "Asia/Shanghai", viewport: { width: 1318, height: 900 },
      initScript: `localStorage.setItem("vellomar.sidebarAgenda.v1", ${JSON.stringify(JSON.stringify(agendaItems(locale)))});`,
    });
    const show = async (layout) => {
      await page.evaluate((entries) => { window.__vellomarPage.uiContext.sidebarPluginLayout = entries; }, layout);
      await hook(page, "VellomarApplyState", state(locale));
      await settle(page);
    };
    const shot = (id, name) => page.locator(`[data-plugin-id="${id}"]`)
      .screenshot({ path: path.join(screenshotDir, `pages-widget-${name}-${locale}.png`), animations: "disabled" });

    await show([{ id: "vellomar.plugin.news", size: "2x4", col: 0, row: 0 }, { id: "vellomar.plugin.agenda", size: "2x4", col: 2, row: 0 }]);
    assert.equal(await page.locator(".news-fixture__story").count(), 3);
    assert.equal(await page.locator(".agenda-fixture__item").count(), 3, "the three entries of the day");
    await shot("vellomar.plugin.news", "news");
    await shot("vellomar.plugin.agenda", "agenda-day");

    await show([{ id: "vellomar.plugin.agenda", size: "4x4", col: 0, row: 0 }]);
    await page.click('[data-plugin-action="set-agenda-view"][data-agenda-view="month"]');
    await page.click(".agenda-fixture__month");
    assert.equal(await page.locator("[data-agenda-picker]").count(), 1);
    assert.equal(await page.locator(".agenda-fixture__cell--busy").count(), 2, "two days hold entries");
    await shot("vellomar.plugin.agenda", "agenda-month");
    assert.deepEqual(errors, []);
    await close();
  });
}
