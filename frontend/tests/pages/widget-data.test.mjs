// The widget data in the page: the news category save loop, the agenda
// editor, and the cloud sync against a recording web-service client.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { calls, hook, pageSuite, settle, uiState } from "./support/harness.mjs";
import { widgetSuite } from "./support/widgets.mjs";

let suite;
let built;
before(async () => { [suite, built] = await Promise.all([widgetSuite(), pageSuite()]); });
after(() => Promise.all([suite.close(), built.close()]));

const NEWS = "vellomar.plugin.news";
const AGENDA = "vellomar.plugin.agenda";
const NOTES = "vellomar.plugin.notes";
const BASE = { GetLaunchMode: { value: "panel" }, GetSystemLocale: { value: "en-US" } };

const story = (id, title) => ({ id, title, source: "Wire", url: `https://example.com/${id}` });
const NEWS_SNAPSHOT = {
  ready: true, loading: false, updatedUnix: 1736154000,
  categories: { top: [story("t1", "Top one")], technology: [story("k1", "Chips <b>news</b>")], ai: [story("a1", "Models")], world: [] },
};

function panelState(overrides = {}) {
  return uiState("panel", {
    locale: "en-US", transitionID: 0, sidebar: { news: NEWS_SNAPSHOT, weather: {} },
    sidebarSettings: { newsSource: "bbc", newsCategories: ["top", "technology"] }, ...overrides,
  });
}

/** Puts the cards on the grid and applies a state, which renders them. */
async function showCards(page, layout, state = panelState()) {
  await page.evaluate((entries) => { window.__vellomarPage.uiContext.sidebarPluginLayout = entries; }, layout);
  await hook(page, "VellomarApplyState", state);
  await settle(page);
}

const ctx = (page, fn, arg) => page.evaluate(fn, arg);

test("news: two quick toggles send at most two saves and the first answer is not applied while the second waits", async () => {
  const { page, errors } = await suite.open({ results: { ...BASE, SetSidebarNewsCategories: { hold: true } } });
  await showCards(page, [{ id: NEWS, size: "2x4", col: 0, row: 0 }]);
  await ctx(page, () => window.__testHost.openSettings("vellomar.plugin.news"));
  await ctx(page, () => {
    const ui = window.__vellomarPage.uiContext;
    ui.toggleSidebarNewsSubscription("ai");
    ui.toggleSidebarNewsSubscription("world");
  });
  await settle(page);
  const tabs = () => ctx(page, () => [...document.querySelectorAll("[data-news-category]")].map((b) => b.dataset.newsCategory));
  assert.deepEqual(await tabs(), ["top", "technology", "ai", "world"], "the selection shows at once");
  assert.deepEqual((await calls(page, "SetSidebarNewsCategories")).map((c) => c.args[0]), [["top", "technology", "ai"]]);
  const chipsDisabled = () => ctx(page, () => [...document.querySelectorAll("[data-news-category-option]")].every((b) => b.disabled));
  assert.equal(await chipsDisabled(), true, "the chips wait for the save loop");

  const answer = (marker, categories) => ctx(page, ([m, c]) => window.__fakeBridge.release("SetSidebarNewsCategories",
    { value: { appMode: "panel", viewMode: "panel", marker: m, sidebarSettings: { newsCategories: c } } }), [marker, categories]);
  await answer("first", ["top", "technology", "ai"]);
  await settle(page);
  assert.notEqual(await ctx(page, () => window.__vellomarPage.getLatestState().marker), "first");
  assert.deepEqual((await calls(page, "SetSidebarNewsCategories")).map((c) => c.args[0]),
    [["top", "technology", "ai"], ["top", "technology", "ai", "world"]]);
  await answer("second", ["top", "technology", "ai", "world"]);
  await settle(page);
  assert.equal(await ctx(page, () => window.__vellomarPage.getLatestState().marker), "second");
  assert.equal((await calls(page, "SetSidebarNewsCategories")).length, 2);
  assert.equal(await chipsDisabled(), false);
  // A chip of the settings dialog toggles its key among the dialog's active chips.
  await page.click('[data-news-category-option="ai"]');
  await settle(page);
  assert.deepEqual((await calls(page, "SetSidebarNewsCategories")).at(-1).args[0], ["top", "technology", "world"]);
  assert.deepEqual(errors, []);
});

test("news: removing the last category is refused with the alert; a story title is escaped", async () => {
  const { page } = await suite.open({ results: { ...BASE, SetSidebarNewsCategories: { hold: true } } });
  await showCards(page, [{ id: NEWS, size: "2x4", col: 0, row: 0 }],
    panelState({ sidebarSettings: { newsCategories: ["technology"] } }));
  assert.equal(await ctx(page, () => document.querySelector(".news-fixture__title").innerHTML), "Chips &lt;b&gt;news&lt;/b&gt;");
  await ctx(page, () => { window.__vellomarPage.uiContext.toggleSidebarNewsSubscription("technology"); });
  await settle(page);
  assert.equal(await ctx(page, () => document.getElementById("panelModalTitle").textContent), "Pick at least one category");
  assert.deepEqual(await calls(page, "SetSidebarNewsCategories"), []);
});

async function openAddDialog(page) {
  await page.click(".agenda-fixture__add");
  await page.waitForSelector("[data-agenda-form]", { state: "visible" });
}

for (const [timezoneId, expectedStart] of [["Asia/Shanghai", "2025-03-10T01:00:00.000Z"], ["America/Los_Angeles", "2025-03-10T16:00:00.000Z"]]) {
  test(`agenda (${timezoneId}): a day's new entry starts at 09:00 local, stored as UTC; empty title and a long tag`, async () => {
    const { page, close, errors } = await suite.open({ results: BASE, timezoneId });
    await ctx(page, () => window.__vellomarPage.uiContext.selectSidebarAgendaDate("2025-03-10"));
    await showCards(page, [{ id: AGENDA, size: "2x4", col: 0, row: 0 }]);
    assert.equal(await ctx(page, () => document.querySelector(".agenda-fixture__add").dataset.agendaDate), "2025-03-10");
    await openAddDialog(page);
    const form = () => ctx(page, () => {
      const f = document.querySelector("[data-agenda-form]");
      return { date: f.elements.date.value, time: f.elements.time.value, focus: document.activeElement?.name ?? null,
        title: document.getElementById("panelModalTitle").textContent };
    });
    assert.deepEqual(await form(), { date: "2025-03-10", time: "09:00", focus: "title", title: "New entry" });
    // The field's maxlength only limits typing; a pasted or scripted value is cut too.
    await ctx(page, () => { document.querySelector("[data-agenda-form]").elements.tag.value = "abcdefghij".repeat(3); });
    await page.click(".agenda-editor__save");
    await page.waitForFunction(() => document.getElementById("panelModal").hidden);
    const stored = await ctx(page, () => JSON.parse(localStorage.getItem("vellomar.sidebarAgenda.v1")));
    assert.equal(stored.length, 1);
    assert.deepEqual({ title: stored[0].title, tag: stored[0].tag, startAt: stored[0].startAt, hasTime: stored[0].hasTime },
      { title: "Untitled entry", tag: "abcdefghij".repeat(2) + "abcd", startAt: expectedStart, hasTime: true });
    assert.deepEqual(await ctx(page, () => [...document.querySelectorAll(".agenda-fixture__title")].map((n) => n.textContent)),
      ["Untitled entry"], "the card shows the entry on its day");
    assert.deepEqual(errors, []);
    await close();
  });
}

test("agenda: a missing time shows the error line and keeps the dialog; edit, toggle and delete keep the list right", async () => {
  const { page, errors } = await suite.open({ results: BASE });
  await ctx(page, () => window.__vellomarPage.uiContext.selectSidebarAgendaDate("2025-03-10"));
  await showCards(page, [{ id: AGENDA, size: "2x4", col: 0, row: 0 }]);
  await openAddDialog(page);
  await page.fill("[data-agenda-form] [name=title]", "Dentist");
  await page.fill("[data-agenda-form] [name=time]", "");
  await page.click(".agenda-editor__save");
  assert.deepEqual(await ctx(page, () => ({
    error: !document.querySelector("[data-agenda-error]").hidden, focus: document.activeElement?.name,
    open: !document.getElementById("panelModal").hidden,
  })), { error: true, focus: "date", open: true });
  await page.fill("[data-agenda-form] [name=time]", "14:30");
  await page.click(".agenda-editor__save");
  await page.waitForFunction(() => document.getElementById("panelModal").hidden);

  await page.click(".agenda-fixture__check");
  await settle(page);
  const items = () => ctx(page, () => window.__vellomarPage.uiContext.sidebarAgendaItems.map((i) => `${i.title}:${i.completed}`));
  assert.deepEqual(await items(), ["Dentist:true"]);
  await page.click(".agenda-fixture__entry");
  await page.waitForSelector("[data-agenda-delete]", { state: "visible" });
  assert.equal(await ctx(page, () => document.getElementById("panelModalTitle").textContent), "Edit entry");
  await page.fill("[data-agenda-form] [name=title]", "Dentist, moved");
  await page.click(".agenda-editor__save");
  await page.waitForFunction(() => document.getElementById("panelModal").hidden);
  assert.deepEqual(await items(), ["Dentist, moved:true"], "an edit replaces the entry in place");
  await page.click(".agenda-fixture__entry");
  await page.waitForSelector("[data-agenda-delete]", { state: "visible" });
  await page.click("[data-agenda-delete]");
  await page.waitForFunction(() => document.getElementById("panelModal").hidden);
  assert.deepEqual(await items(), []);
  assert.equal(await ctx(page, () => localStorage.getItem("vellomar.sidebarAgenda.v1")), "[]");
  assert.deepEqual(errors, []);
});

test("agenda: the month picker selects a month's first day and switches a large card to the month view", async () => {
  const { page } = await suite.open({ results: BASE });
  await ctx(page, () => window.__vellomarPage.uiContext.selectSidebarAgendaDate("2025-03-10"));
  await showCards(page, [{ id: AGENDA, size: "4x4", col: 0, row: 0 }]);
  await page.click(".agenda-fixture__month");
  assert.equal(await ctx(page, () => document.querySelector("[data-agenda-picker-year]").textContent), "2025");
  await page.click('[data-plugin-action="agenda-picker-next-year"]');
  await page.click('[data-agenda-picker-month="6"]');
  const shown = () => ctx(page, () => ({
    view: document.querySelector("[data-agenda-view-shown]").dataset.agendaViewShown,
    month: document.querySelector("[data-agenda-month]")?.dataset.agendaMonth ?? null,
    picker: !!document.querySelector("[data-agenda-picker]"),
    selected: window.__vellomarPage.uiContext.activeAgendaSelectedDate,
    stored: localStorage.getItem("vellomar.sidebarAgendaView.v1"),
  }));
  assert.deepEqual(await shown(), { view: "month", month: "2026-07", picker: false, selected: "2026-07-01", stored: "month" });

  // A compact card stays in the day view.
  await showCards(page, [{ id: AGENDA, size: "2x2", col: 0, row: 0 }]);
  await page.click(".agenda-fixture__month");
  await page.click('[data-agenda-picker-month="0"]');
  assert.equal((await shown()).view, "day");
  assert.equal((await shown()).selected, "2026-01-01");
});

/** Signs the page in for the cloud sync (the account's getters, until its client lands). */
const signIn = (page) => ctx(page, () => Object.assign(window.__vellomarPage.uiContext,
  { currentUser: { email: "a@example.com" }, authSession: { accessToken: "token" } }));
const requests = (page) => ctx(page, () => window.__fakeClient.requests.map((r) => r.key));

test("cloud sync: switching on while signed out is refused with the reason and asks nothing", async () => {
  const { page } = await suite.open({ results: BASE });
  const refusal = await ctx(page, () => window.__vellomarPage.uiContext.setPluginCloudSyncEnabled("vellomar.plugin.notes", true)
    .then(() => "switched", (error) => error.message));
  assert.equal(refusal, "Sign in to turn on cloud sync.");
  await ctx(page, () => window.__testHost.openSettings("vellomar.plugin.notes"));
  assert.deepEqual(await ctx(page, () => ({
    disabled: document.querySelector("[data-plugin-cloud-sync-toggle]").disabled,
    description: document.querySelector("[data-plugin-cloud-sync-description]").textContent,
  })), { disabled: true, description: "Sign in to turn on cloud sync." });
  assert.deepEqual(await requests(page), []);
});

test("cloud sync: a switch answered 500 goes back and shows the failure", async () => {
  const { page } = await suite.open({ results: BASE });
  await signIn(page);
  await ctx(page, () => {
    window.__fakeClient.answers["PATCH /me/plugin-sync/settings/vellomar.plugin.notes"] = { status: 500, message: "service unavailable" };
    window.__testHost.openSettings("vellomar.plugin.notes");
  });
  await page.click("[data-plugin-cloud-sync-toggle]");
  await page.waitForFunction(() => !document.getElementById("panelModal").hidden);
  assert.deepEqual(await ctx(page, () => ({
    checked: document.querySelector("[data-plugin-cloud-sync-toggle]").checked,
    disabled: document.querySelector("[data-plugin-cloud-sync-toggle]").disabled,
    state: document.querySelector("[data-plugin-cloud-sync-state]").textContent,
    title: document.getElementById("panelModalTitle").textContent,
    body: document.getElementById("panelModalBody").textContent,
    stored: JSON.parse(localStorage.getItem("vellomar.pluginCloudSync.v1") ?? "null"),
  })), { checked: false, disabled: false, state: "Off", title: "Cloud sync failed", body: "service unavailable", stored: null });
  assert.deepEqual(await requests(page), ["PATCH /me/plugin-sync/settings/vellomar.plugin.notes"]);

  // Answered: on, stored, and the notes go up.
  await ctx(page, () => {
    window.__vellomarPage.uiContext.panelModalDismissCurrent();
    window.__vellomarPage.uiContext.sidebarNotes = [{ id: "1", text: "milk", createdAt: 1, updatedAt: 2 }];
    window.__fakeClient.answers["PATCH /me/plugin-sync/settings/vellomar.plugin.notes"] = { value: { setting: { enabled: true } } };
  });
  await page.click("[data-plugin-cloud-sync-toggle]");
  await page.waitForFunction(() => window.__fakeClient.requests.length === 3);
  assert.deepEqual(await requests(page), ["PATCH /me/plugin-sync/settings/vellomar.plugin.notes",
    "PATCH /me/plugin-sync/settings/vellomar.plugin.notes", "PUT /me/plugin-sync/data/vellomar.plugin.notes"]);
  assert.equal(await ctx(page, () => document.querySelector("[data-plugin-cloud-sync-state]").textContent), "On");
});

test("cloud sync: applying pulled notes and agenda pushes nothing; the next local change does", async () => {
  const { page, errors } = await suite.open({ results: BASE, initScript:
    `localStorage.setItem("vellomar.pluginCloudSync.v1", JSON.stringify({"vellomar.plugin.notes": true, "vellomar.plugin.agenda": true}));` });
  await signIn(page);
  await ctx(page, () => window.__vellomarPage.uiContext.selectSidebarAgendaDate("2025-03-10"));
  await showCards(page, [{ id: AGENDA, size: "2x4", col: 0, row: 0 }]);
  await ctx(page, () => Object.assign(window.__fakeClient.answers, {
    "GET /me/plugin-sync/settings": { value: { settings: [
      { pluginId: "vellomar.plugin.notes", enabled: true }, { pluginId: "vellomar.plugin.agenda", enabled: true }] } },
    "GET /me/plugin-sync/data/vellomar.plugin.notes": { value: { snapshot: { data: {
      notes: [{ id: "r1", text: "from the other desk", createdAt: 1, updatedAt: 5 }], updatedAt: 5 } } } },
    "GET /me/plugin-sync/data/vellomar.plugin.agenda": { value: { snapshot: { data: { items: [
      { id: "x1", title: "Standup", startAt: "2025-03-10T02:00:00.000Z", hasTime: true, updatedAt: 5 }] } } } },
  }));
  await ctx(page, () => window.__vellomarPage.uiContext.refreshPluginCloudSyncFromBackend());
  assert.deepEqual(await requests(page), ["GET /me/plugin-sync/settings", "GET /me/plugin-sync/data/vellomar.plugin.notes",
    "GET /me/plugin-sync/data/vellomar.plugin.agenda"]);
  assert.deepEqual(await ctx(page, () => window.__testHost.noteSaves.map((s) => s.text)), ["from the other desk"]);
  assert.deepEqual(await ctx(page, () => [...document.querySelectorAll(".agenda-fixture__title")].map((n) => n.textContent)),
    ["Standup"], "the pulled entry is on the card");
  await page.click(".agenda-fixture__check");
  await page.waitForFunction(() => window.__fakeClient.requests.length === 4);
  assert.equal((await requests(page))[3], "PUT /me/plugin-sync/data/vellomar.plugin.agenda");
  assert.equal(await ctx(page, () => window.__fakeClient.requests[3].body.data.items[0].completed), true);
  assert.deepEqual(errors, []);
});

test("the built panel page installs the widget data: stored agenda and view load at start, sync asks for a sign-in", async () => {
  const { page, errors } = await built.open({ results: BASE, initScript: `
    localStorage.setItem("vellomar.sidebarAgenda.v1", JSON.stringify([{ id: "a", title: " Stand-up ", startAt: "2025-03-10T01:00:00Z" }, { id: "b" }]));
    localStorage.setItem("vellomar.sidebarAgendaView.v1", "week");` });
  const loaded = await ctx(page, () => {
    const ui = window.__vellomarPage.uiContext;
    return { titles: ui.sidebarAgendaItems.map((i) => i.title), view: ui.activeAgendaView,
      access: ui.pluginCloudSyncAccess("vellomar.plugin.agenda"), switches: ui.pluginCloudSyncSettings };
  });
  assert.deepEqual(loaded, {
    titles: ["Stand-up"], view: "day", access: { allowed: false, reason: "Sign in to turn on cloud sync." },
    switches: { "vellomar.plugin.notes": false, "vellomar.plugin.agenda": false },
  });
  assert.deepEqual(errors, []);
});
