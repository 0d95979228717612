// The news selection rules and the agenda's entries, dates and merge.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import {
  normalizeNewsCategories, filterNewsCategories, normalizeNewsSource, resolveNewsSelection, resolveActiveNewsCategory,
  isUsableNewsSnapshot,
} from "../../src/widgets/news-rules.js";
import {
  normalizeAgendaItem, normalizeAgendaItems, normalizeAgendaView, agendaDateKey, agendaItemDateKey, parseAgendaDateKey,
  agendaStartAt, defaultAgendaStart, mergeAgendaItems, newAgendaId,
} from "../../src/widgets/agenda-rules.js";

const originalTZ = process.env.TZ;
after(() => {
  if (originalTZ === undefined) delete process.env.TZ;
  else process.env.TZ = originalTZ;
});

test("news categories: known keys in order, once, lower-cased; nothing known means the default", () => {
  const cases = [
    [["Technology", " ai ", "technology", "weather"], ["technology", "ai"]],
    [["sports", "", 7, null], ["top", "technology"]],
    ["top", ["top", "technology"]],
    [["startups", "world"], ["startups", "world"]],
  ];
  for (const [input, expected] of cases) assert.deepEqual(normalizeNewsCategories(input), expected, JSON.stringify(input));
  assert.deepEqual(filterNewsCategories(["sports"]), [], "a save of only unknown keys is empty, not the default");
});

test("news source: china or bbc, else by the locale", () => {
  const cases = [
    ["BBC", "zh-CN", "bbc"], [" china ", "en-US", "china"], ["cyzone", "zh-CN", "china"], ["", "zh-TW", "china"],
    [undefined, "en-US", "bbc"], ["reuters", "", "bbc"],
  ];
  for (const [key, locale, expected] of cases) assert.equal(normalizeNewsSource(key, locale), expected, `${key} ${locale}`);
});

test("news selection: a remembered longer selection survives only a default state the snapshot does not contradict", () => {
  const withKeys = (...keys) => ({ categories: Object.fromEntries(keys.map((k) => [k, [{ id: k }]])) });
  const cases = [
    // [state's categories, remembered, snapshot, shown]
    ["saved, state still default", ["top", "technology"], ["top", "technology", "ai"], {}, ["top", "technology", "ai"]],
    ["state absent counts as default", undefined, ["top", "technology", "ai"], null, ["top", "technology", "ai"]],
    ["snapshot holds the remembered ones", ["top", "technology"], ["top", "technology", "ai"],
      withKeys("top", "technology", "ai"), ["top", "technology", "ai"]],
    ["snapshot lacks one remembered", ["top", "technology"], ["top", "technology", "ai"],
      withKeys("top", "technology"), ["top", "technology"]],
    ["state is not the default", ["world"], ["world", "ai"], {}, ["world"]],
    ["remembered not longer", ["top", "technology"], ["world", "ai"], {}, ["top", "technology"]],
    ["nothing remembered", ["business"], null, {}, ["business"]],
  ];
  for (const [name, state, remembered, snapshot, shown] of cases) {
    const result = resolveNewsSelection(state, remembered, snapshot);
    assert.deepEqual(result.selection, shown, name);
    assert.deepEqual(result.remembered, shown, `${name}: what is shown is remembered`);
  }
});

test("news active category: stored when selected, else the first with stories, else the first selected", () => {
  const snapshot = { categories: { top: [], technology: [{ id: "1" }], ai: [{ id: "2" }] } };
  const cases = [
    [["top", "technology"], "top", "top"],
    [["top", "technology"], "world", "technology"],
    [["top", "technology"], "", "technology"],
    [["top", "world"], "", "top"],
    [[], "", "top"],
  ];
  for (const [selected, stored, expected] of cases) {
    assert.equal(resolveActiveNewsCategory(selected, snapshot, stored), expected, `${selected} / ${stored}`);
  }
});

test("news snapshot: usable when ready, dated or holding a story", () => {
  assert.equal(isUsableNewsSnapshot({ ready: false, loading: true }), false);
  assert.equal(isUsableNewsSnapshot({ ready: false, categories: { top: [] } }), false);
  assert.equal(isUsableNewsSnapshot({ updatedUnix: 1 }), true);
  assert.equal(isUsableNewsSnapshot({ categories: { ai: [{ id: "x" }] } }), true);
});

test("agenda entry: normalised fields, a 30-character tag keeps 24 code points", () => {
  const item = normalizeAgendaItem({
    id: "  a1 ", title: " Call ", body: " b ", completed: "yes", startAt: " 2025-03-10T01:00:00.000Z ",
    tag: "x".repeat(30), priority: " HIGH ", createdAt: "5", updatedAt: "",
  }, 99);
  assert.deepEqual(item, {
    id: "a1", type: "task", title: "Call", body: "b", completed: false, startAt: "2025-03-10T01:00:00.000Z",
    hasTime: false, tag: "x".repeat(24), priority: "high", createdAt: 5, updatedAt: 99,
  });
  assert.equal(normalizeAgendaItem({ tag: "😀".repeat(30) }).tag, "😀".repeat(24), "code points, not UTF-16 units");
  assert.equal(normalizeAgendaItem({ type: "schedule" }).hasTime, true);
  assert.equal(normalizeAgendaItem({ type: "schedule", hasTime: false }).hasTime, false);
  assert.equal(normalizeAgendaItem({ priority: "urgent" }).priority, "normal");
  assert.match(normalizeAgendaItem({}, 1234).id, /^agenda-1234-[0-9a-z]{6}$/);
});

test("agenda list: entries without id or start are dropped, the list is capped", () => {
  const list = normalizeAgendaItems([
    { id: "a", startAt: "2025-01-01T00:00:00Z" }, { id: "", startAt: "2025-01-01T00:00:00Z" }, { id: "b" },
    null, "text", { id: "c", startAt: "2025-01-02T00:00:00Z" },
  ]);
  assert.deepEqual(list.map((i) => i.id), ["a", "c"]);
  const many = Array.from({ length: 600 }, (_, i) => ({ id: `i${i}`, startAt: "2025-01-01T00:00:00Z" }));
  assert.equal(normalizeAgendaItems(many).length, 500);
  assert.deepEqual(normalizeAgendaItems({ id: "a" }), []);
  assert.equal(normalizeAgendaView("month"), "month");
  for (const view of ["week", "day", "", null]) assert.equal(normalizeAgendaView(view), "day");
});

test("agenda dates: keys and starts are local in both zones, stored as UTC", () => {
  const zones = [
    // zone, the UTC start of 2025-03-10 09:00 local, the key of 2025-03-10T20:30Z
    ["Asia/Shanghai", "2025-03-10T01:00:00.000Z", "2025-03-11"],
    ["America/Los_Angeles", "2025-03-10T16:00:00.000Z", "2025-03-10"],
  ];
  for (const [zone, nineUtc, eveningKey] of zones) {
    process.env.TZ = zone;
    assert.equal(agendaStartAt("2025-03-10", "09:00"), nineUtc, zone);
    assert.equal(defaultAgendaStart("2025-03-10").toISOString(), nineUtc, `${zone} default start`);
    assert.equal(agendaDateKey(new Date("2025-03-10T20:30:00Z")), eveningKey, `${zone} key`);
    assert.equal(agendaItemDateKey({ startAt: nineUtc }), "2025-03-10", `${zone} round trip`);
    const midnight = parseAgendaDateKey("2025-03-10");
    assert.deepEqual([midnight.getFullYear(), midnight.getMonth(), midnight.getDate(), midnight.getHours()], [2025, 2, 10, 0]);
  }
});

test("agenda dates: malformed keys and times give nothing", () => {
  for (const key of ["2025-3-10", "2025-02-30", "10.03.2025", "", null]) assert.equal(parseAgendaDateKey(key), null, String(key));
  for (const [key, time] of [["2025-03-10", "9:00"], ["2025-03-10", "24:00"], ["2025-13-01", "09:00"], ["", "09:00"]]) {
    assert.equal(agendaStartAt(key, time), "", `${key} ${time}`);
  }
});

test("agenda default start without a day: now rounded up to the next half hour", () => {
  process.env.TZ = "Asia/Shanghai";
  const cases = [["10:05", "10:30"], ["10:29", "10:30"], ["10:30", "11:00"], ["23:45", "00:00"]];
  for (const [at, expected] of cases) {
    const [h, m] = at.split(":").map(Number);
    const start = defaultAgendaStart("", new Date(2025, 2, 10, h, m, 17));
    assert.equal(`${String(start.getHours()).padStart(2, "0")}:${String(start.getMinutes()).padStart(2, "0")}`, expected, at);
    assert.equal(start.getSeconds(), 0);
  }
  assert.equal(defaultAgendaStart("", new Date(2025, 2, 10, 23, 45)).getDate(), 11, "past midnight is the next day");
});

test("agenda ids: a UUID when the page offers one, else the fallback", () => {
  assert.equal(newAgendaId(1, { randomUUID: () => "uuid-1" }), "uuid-1");
  assert.match(newAgendaId(7, {}), /^agenda-7-[0-9a-z]{6}$/);
  assert.match(newAgendaId(7, { randomUUID: () => { throw new Error("insecure"); } }), /^agenda-7-/);
});

test("agenda merge: by id, the newer updatedAt wins, local-only entries stay and go back up", () => {
  const e = (id, updatedAt, title = id) => ({ id, updatedAt, title });
  const cases = [
    ["remote newer", [e("a", 1, "old")], [e("a", 2, "new")], ["a:new"], false],
    ["tie keeps remote", [e("a", 2, "mine")], [e("a", 2, "theirs")], ["a:theirs"], false],
    ["local newer goes up", [e("a", 3, "mine")], [e("a", 2, "theirs")], ["a:mine"], true],
    ["remote-only joins", [], [e("b", 1)], ["b:b"], false],
    ["local-only kept, goes up", [e("c", 1)], [e("b", 1)], ["b:b", "c:c"], true],
    ["same lists", [e("a", 1)], [e("a", 1)], ["a:a"], false],
  ];
  for (const [name, local, remote, expected, pushBack] of cases) {
    const result = mergeAgendaItems(local, remote);
    assert.deepEqual(result.items.map((i) => `${i.id}:${i.title}`), expected, name);
    assert.equal(result.pushBack, pushBack, `${name}: push back`);
  }
});

test("news data: selecting a category shows it, makes it active and stores it; a later state keeps it", async () => {
  const { createNewsData } = await import("../../src/widgets/news-data.js");
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v), removeItem: (k) => store.delete(k) };
  const state = { sidebarSettings: { newsCategories: ["top", "technology"] }, sidebar: { news: { ready: true, categories: {} } } };
  const uiContext = { latestState: state };
  let updates = 0;
  const news = createNewsData({
    doc: null, t: (k) => k, bridge: null, logger: console, uiContext, storage, locale: () => "en-US",
    host: { updateNews: () => { updates += 1; } },
  });
  assert.equal(news.loadSidebarActiveNewsCategory(), "");
  assert.deepEqual(news.resolveSidebarNewsView(), { snapshot: state.sidebar.news, categories: ["top", "technology"], active: "top" });
  assert.equal(store.get("vellomar.sidebar.activeNewsCategory"), "top");
  news.selectSidebarNewsCategory("AI");
  news.selectSidebarNewsCategory("weather");
  assert.equal(updates, 1, "an unknown key does nothing");
  assert.deepEqual(news.resolveSidebarNewsView(), { snapshot: state.sidebar.news, categories: ["top", "technology", "ai"], active: "ai" });
  assert.equal(store.get("vellomar.sidebar.activeNewsCategory"), "ai");
  // A loading snapshot without stories does not blank the widget.
  uiContext.latestState = { ...state, sidebar: { news: { ready: false, loading: true } } };
  assert.equal(news.resolveSidebarNewsView().snapshot, state.sidebar.news);
});
