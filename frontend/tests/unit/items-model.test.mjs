// Desktop items without a document: categories, badges, the first-letter
// key, the comparators, the groups and the stored view preferences.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  itemCategory, typeBadge, nameSortKey, createPinyinCollator, createPathCollator, makeComparator, normalizeSortState,
  withSortMode, createCalendar, timeGroupOf, timeGroupLabel, groupCountLabel, groupSectionId, cutCodePoints, SYMBOL_KEY,
} from "../../src/items/model.js";
import { readSortStates, sortStateForTab, readCustomGroups, readCollapseMarks, movePathToGroup } from "../../src/items/view-store.js";
import { createItemIndex } from "../../src/items/item-index.js";
import zh from "../../src/i18n/catalog-zh-CN.js";
import en from "../../src/i18n/catalog-en-US.js";

const pinyin = createPinyinCollator();
const collators = { pinyin, path: createPathCollator("zh-CN") };
const tFor = (catalog) => (key, params) => String(catalog[key] ?? key).replace(/\{(\w+)\}/g, (w, n) => (params && n in params ? params[n] : w));

test("itemCategory and typeBadge", () => {
  const rows = [
    [{ category: "APPLICATION" }, "application", "APP"],
    [{ category: "image", name: "x" }, "image", "IMG"],
    [{ category: "collection" }, "collection", "?"],
    [{ category: "weird", isDirectory: true, name: "Tools.new" }, "folder", "DIR"],
    [{ source: "taskbar_pinned", name: "Foo" }, "application", "APP"],
    [{ source: "custom", extension: ".LNK", name: "Word" }, "application", "APP"],
    [{ source: "somewhere", extension: ".exe", name: "setup" }, "other", "SE"],
    [{ extension: ".DOCX", name: "r" }, "document", "DOC"],
    [{ extension: ".7z", name: "a" }, "archive", "ZIP"],
    [{ extension: ".tiff", name: "a" }, "image", "IMG"],
    [{ extension: ".heic", name: "北京照片" }, "other", "北京"],
    [{ path: "/home/u/Desktop/notes.md" }, "document", "DOC"],
    [{ path: "/home/u/Desktop/blob" }, "other", "BL"],
    [{}, "other", "?"],
  ];
  for (const [item, category, badge] of rows) {
    assert.equal(itemCategory(item), category, JSON.stringify(item));
    assert.equal(typeBadge(item), badge, JSON.stringify(item));
  }
});

test("nameSortKey: letters, pinyin initials and symbols", () => {
  const rows = [
    ["Ärger.txt", "A"], ["ßeta", "S"], ["北京.docx", "B"], ["京", "J"], ["中文", "Z"], ["一", "Y"], ["啊", "A"],
    ["鑫", "X"], ["Ａpple", "A"], ["123.txt", "#"], ["_notes.txt", "#"], ["\u{20000}x", "#"], ["", "#"], ["zeta", "Z"],
  ];
  for (const [name, label] of rows) assert.equal(nameSortKey(name, pinyin).label, label, name);
  assert.equal(nameSortKey("Zoo", pinyin).rank, 25);
  assert.equal(nameSortKey("#", pinyin).rank, SYMBOL_KEY.rank);
});

function record(name, time = 0, path = `/d/${name}`, typeRank = 5) {
  return { name, path, time, key: nameSortKey(name, pinyin), typeRank };
}
const names = (list) => list.map((r) => r.name);

test("comparator chains", () => {
  const list = [record("_x"), record("北京", 5), record("apple", 1), record("Banana", 2), record("123"), record("cherry", 9)];
  const sort = (state) => names([...list].sort(makeComparator(state, collators)));
  // Within one letter the pinyin collator decides (北京 and Banana are both B).
  const asc = sort({ mode: "name", direction: "asc" });
  assert.deepEqual([asc[0], new Set(asc.slice(1, 3)), asc[3]], ["apple", new Set(["Banana", "北京"]), "cherry"]);
  assert.deepEqual(asc.slice(4).sort(), ["123", "_x"]);
  const desc = sort({ mode: "name", direction: "desc" });
  assert.deepEqual(desc.slice(0, 4), ["cherry", asc[2], asc[1], "apple"]);
  assert.deepEqual(desc.slice(4).sort(), ["123", "_x"], "symbols last in both directions");

  const timed = [record("b", 10), record("a", 10), record("old", 0), record("new", 20), record("neg", -5)];
  const byTime = (state) => names([...timed].sort(makeComparator(state, collators)));
  assert.deepEqual(byTime({ mode: "time", direction: "desc" }), ["new", "a", "b", "neg", "old"]);
  assert.deepEqual(byTime({ mode: "time", direction: "asc" }).slice(0, 2).sort(), ["neg", "old"]);
  assert.deepEqual(byTime({ mode: "time", direction: "asc" }).slice(2), ["a", "b", "new"]);
  assert.deepEqual(byTime({ mode: "custom", direction: "asc" }), byTime({ mode: "time", direction: "desc" }));

  const typed = [record("p", 1, "/p", 3), record("w2", 1, "/w2", 0), record("w1", 5, "/w1", 0), record("t", 9, "/t", 4)];
  assert.deepEqual(names([...typed].sort(makeComparator({ mode: "type", direction: "asc" }, collators))), ["w1", "w2", "p", "t"]);

  const ties = [record("same", 1, "/b/file10"), record("same", 1, "/b/file9")];
  assert.deepEqual([...ties].sort(makeComparator({ mode: "name", direction: "asc" }, collators)).map((r) => r.path),
    ["/b/file9", "/b/file10"], "path ties compare numerically");
});

test("groups: days, months and unknown times, with the zone and now injected", () => {
  // 2025-03-31 10:00 in Berlin, the day after the spring DST change.
  const now = Date.parse("2025-03-31T08:00:00Z");
  const calendar = createCalendar({ timeZone: "Europe/Berlin", now: () => now });
  const today = calendar.today();
  const at = (iso) => Date.parse(iso) / 1000;
  const rows = [
    [at("2025-03-31T00:30:00+02:00"), "document", "time:2025-03-31", "Today", "今天"],
    [at("2025-03-30T00:30:00+01:00"), "document", "time:2025-03-30", "Yesterday", "昨天"],
    [at("2025-03-29T23:30:00+01:00"), "document", "time:2025-03", "March", "3月"],
    [at("2024-12-30T12:00:00+01:00"), "image", "time:2024-12-30", "Dec 30, 2024", "2024年12月30日"],
    [at("2024-12-30T12:00:00+01:00"), "document", "time:2024-12", "December 2024", "2024年12月"],
    [at("2025-01-05T12:00:00+01:00"), "image", "time:2025-01-05", "Jan 5", "1月5日"],
    [0, "image", "time:unknown", "Unknown time", "未知时间"],
  ];
  for (const [time, category, key, enLabel, zhLabel] of rows) {
    const group = timeGroupOf(time, category, calendar, today);
    assert.equal(group.key, key, `${time} ${category}`);
    assert.equal(timeGroupLabel(group, today, "en-US", tFor(en)), enLabel, key);
    assert.equal(timeGroupLabel(group, today, "zh-CN", tFor(zh)), zhLabel, key);
  }
  assert.equal(groupCountLabel(1, "en-US", tFor(en)), "1 item");
  assert.equal(groupCountLabel(3, "en-US", tFor(en)), "3 items");
  assert.equal(groupCountLabel(3, "zh-CN", tFor(zh)), "3 项");
  assert.equal(groupSectionId("active-tab", "name:#"), "sort-group-active-tab-name-");
  assert.equal(groupSectionId("s", "time:2025-03"), "sort-group-s-time-2025-03");
  assert.equal(cutCodePoints("😀".repeat(50), 48), "😀".repeat(48));
});

test("sort states: per-tab entries, the older key and fall-backs", () => {
  const storage = (values) => ({ getItem: (k) => (k in values ? values[k] : null) });
  const quiet = { warn() {} };
  const legacy = readSortStates(storage({ "vellomar.fileSort.v1": JSON.stringify({ mode: "name", direction: "desc" }) }), quiet);
  assert.deepEqual(sortStateForTab(legacy, "image"), { mode: "name", direction: "desc" });
  for (const broken of ["not json", "[1,2]", "null", "3"]) {
    const states = readSortStates(storage({
      "vellomar.fileSortByTab.v1": broken, "vellomar.fileSort.v1": JSON.stringify({ mode: "time", direction: "asc" }),
    }), quiet);
    assert.deepEqual(sortStateForTab(states, "folder"), { mode: "time", direction: "asc" }, broken);
  }
  const byTab = readSortStates(storage({
    "vellomar.fileSortByTab.v1": JSON.stringify({ folder: { mode: "type", direction: "asc" }, document: { mode: "type" },
      image: { mode: "name", direction: "sideways" } }),
    "vellomar.fileSort.v1": JSON.stringify({ mode: "name", direction: "desc" }),
  }), quiet);
  assert.deepEqual(sortStateForTab(byTab, "folder"), { mode: "time", direction: "desc" });
  assert.deepEqual(sortStateForTab(byTab, "document"), { mode: "type", direction: "asc" });
  assert.deepEqual(sortStateForTab(byTab, "image"), { mode: "name", direction: "asc" });
  assert.deepEqual(sortStateForTab(byTab, "other"), { mode: "time", direction: "desc" }, "the older key is not read");
  const state = normalizeSortState({ mode: "name", direction: "desc" }, "other");
  assert.equal(withSortMode(state, "name"), state, "the current mode again changes nothing");
  assert.deepEqual(withSortMode(state, "time"), { mode: "time", direction: "desc" });

  const groups = readCustomGroups(storage({ "vellomar.fileCustomGroups.v1": JSON.stringify({
    document: { groups: [{ id: "g-1", name: 5, collapsed: "yes", paths: ["/a", "", null, 7] }, { name: "no id" }, 3],
      ungroupedCollapsed: true },
    nonsense: { groups: [] },
  }) }), quiet);
  assert.deepEqual(groups, { document: { groups: [{ id: "g-1", name: "5", collapsed: false, paths: ["/a", "7"] }],
    ungroupedCollapsed: true } });
  const marks = readCollapseMarks(storage({ "vellomar.fileGroupCollapse.v1": JSON.stringify({
    image: { time: { "time:2025-01": true, "time:2024-12": false } }, other: 4 }) }), quiet);
  assert.deepEqual(marks, { image: { time: { "time:2025-01": true } } });

  const record = { groups: [{ id: "a", paths: ["/x"] }, { id: "b", paths: [] }] };
  assert.equal(movePathToGroup(record, "/x", "b"), true);
  assert.deepEqual(record.groups.map((g) => g.paths), [[], ["/x"]]);
  assert.equal(movePathToGroup(record, "/x", "b"), false);
  assert.equal(movePathToGroup(record, "/x", ""), true);
  assert.deepEqual(record.groups.map((g) => g.paths), [[], []]);
});

test("item index: a keystroke filters the cached order, a new list or locale rebuilds it", () => {
  let locale = "en-US";
  let compares = 0;
  const counting = { pinyin: { compare: (a, b) => { compares += 1; return pinyin.compare(a, b); } }, path: collators.path };
  const index = createItemIndex({
    t: tFor(en), getLocale: () => locale, collators: () => counting,
    calendar: createCalendar({ timeZone: "UTC", now: () => Date.parse("2025-01-06T09:00:00Z") }),
  });
  const items = Array.from({ length: 200 }, (_, i) => ({
    name: `file ${i}.txt`, path: `/d/file ${i}.txt`, category: "document", modifiedUnix: 1_700_000_000 + i,
  }));
  index.update(items);
  const state = { mode: "name", direction: "asc" };
  const first = index.sorted("document", state);
  assert.equal(first.length, 200);
  const afterSort = compares;
  assert.ok(afterSort > 0);
  assert.equal(index.update(items.map((x) => ({ ...x }))), false, "the same list keeps the index");
  assert.equal(index.sorted("document", state), first);
  const matched = first.filter((r) => index.matches(r, "file 1"));
  assert.equal(matched.length, 111);
  assert.equal(compares, afterSort, "no collator call after the sort");
  assert.ok(index.records()[0].search.includes("documents"), "the category label is searchable");
  locale = "zh-CN";
  assert.equal(index.update(items), true);
  assert.notEqual(index.sorted("document", state), first);
});

test("query matches: typing on and erasing find what a fresh filter finds; sameMatches; a new list starts over", () => {
  const index = createItemIndex({
    t: tFor(en), getLocale: () => "en-US", collators: () => collators,
    calendar: createCalendar({ timeZone: "UTC", now: () => Date.parse("2025-01-06T09:00:00Z") }),
  });
  const names = ["report 季度.docx", "report final.docx", "repair.txt", "季度 plan.xlsx", "photo 2024.png", "photo 2023.png"];
  const items = names.map((name, i) => ({ name, path: `/d/${name}`, category: i >= 4 ? "image" : "document", modifiedUnix: 1_700_000_000 + i }));
  index.update(items);
  const state = { mode: "time", direction: "desc" };
  const fresh = (q) => index.sorted("document", state).filter((r) => r.search.includes(q)).map((r) => r.name);
  // Typed, erased and retyped: cached and narrowed answers must equal the fresh ones.
  for (const q of ["r", "re", "rep", "repo", "report", "repo", "re", "r", "季", "季度", "季", "report 季", "photo 202", "photo 2024", "zzz"]) {
    assert.deepEqual(index.matching("document", state, q).map((r) => r.name), fresh(q), q);
  }
  const rows = [
    ["repo", "report", true], ["rep", "repo", false], ["photo", "photo 202", true], ["photo 2024", "photo 2023", false],
    ["季", "季度", true], ["zzz", "yyy", true], ["", "", true], ["", "r", false],
  ];
  for (const [a, b, same] of rows) assert.equal(index.sameMatches(a, b), same, `${a} / ${b}`);
  const generation = index.generation();
  const renamed = items.map((item, i) => (i === 2 ? { ...item, name: "report draft.txt" } : item));
  assert.equal(index.update(renamed), true);
  assert.notEqual(index.generation(), generation);
  assert.deepEqual(index.matching("document", state, "repo").map((r) => r.name).sort(),
    ["report draft.txt", "report final.docx", "report 季度.docx"].sort(), "the cached matches of the old list are gone");
});
