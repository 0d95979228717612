// The widget grid's model: sizes, the older size scheme, normalising a
// stored layout, moving and resizing, and the drag arithmetic.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  parsePluginSize, normalizeLayout, moveCard, nextSupportedSize, chosenSize, candidateCell, autoScrollSpeed,
  columnCount,
} from "../../src/sidebar/grid-model.js";
import { notesDefinition as notes } from "../../src/sidebar/notes-widget.js";
import { weatherDefinition as weather } from "../../src/sidebar/weather-widget.js";

const news = { id: "vellomar.plugin.news", widgetType: "news", supportedSizes: ["2x2", "2x4", "4x4"], defaultSize: "2x4" };
const agenda = { id: "vellomar.plugin.agenda", widgetType: "agenda", supportedSizes: ["2x2", "2x4", "4x4"], defaultSize: "2x2" };
const wide = { id: "x.wide", widgetType: "wide", supportedSizes: ["4x2", "2x2"], defaultSize: "4x2" };
const small = { id: "x.small", widgetType: "small", supportedSizes: ["2x1"], defaultSize: "2x1" };
const cells = (layout) => Object.fromEntries(layout.map((e) => [e.id, `${e.size}@${e.col},${e.row}`]));

test("size texts: aliases, columns cut to 4, anything unreadable is 2x2", () => {
  const cases = [["2x4", "2x4"], ["small", "1x1"], ["wide", "4x1"], ["large", "4x2"], ["6x3", "4x3"], ["0x2", "2x2"],
    ["2x0", "2x2"], ["tall", "2x2"], ["", "2x2"], [null, "2x2"], [" 1X4 ", "1x4"]];
  for (const [input, text] of cases) assert.equal(parsePluginSize(input).text, text, String(input));
});

test("scheme-1 sizes translate once per kind, then fall back to the first supported size", () => {
  const cases = [
    [notes, "1x4", "2x4"], [notes, "1x2", "2x2"], [notes, "2x4", "4x4"], [news, "1x4", "2x4"],
    [weather, "1x2", "2x2"], [weather, "1x1", "2x1"], [agenda, "1x4", "2x4"], [agenda, "2x4", "2x4"],
    [weather, "4x4", "2x1"],
  ];
  for (const [definition, stored, expected] of cases) {
    const [entry] = normalizeLayout([{ id: definition.id, size: stored, col: 0, row: 0 }], [definition], 1);
    assert.equal(entry.size, expected, `${definition.widgetType} ${stored}`);
  }
  // Under the current scheme the same sizes are kept or fall back.
  assert.equal(normalizeLayout([{ id: notes.id, size: "1x4" }], [notes], 2)[0].size, "2x1", "1x4 is unsupported: the first size");
  assert.equal(normalizeLayout([{ id: notes.id, size: "2x4" }], [notes], 2)[0].size, "2x4");
});

test("normalising: unknown, uninstalled and repeated ids drop out; missing installed widgets are placed", () => {
  const layout = normalizeLayout([
    { id: "  vellomar.plugin.weather ", size: "2x2", col: 2, row: 0 },
    { id: "vellomar.plugin.weather", size: "2x1", col: 0, row: 5 },
    { id: "nobody.knows", size: "2x2", col: 0, row: 0 },
    { id: news.id, size: "2x2", col: 0, row: 0 },
  ], [notes, weather]);
  assert.deepEqual(layout, [
    { id: weather.id, size: "2x2", col: 2, row: 0 },
    { id: notes.id, size: "2x4", col: 0, row: 0 },
  ]);
});

test("normalising cells: x/y stand in, floors, clamps, and a taken cell goes to the nearest free one", () => {
  const cases = [
    { name: "x and y", entries: [{ id: weather.id, size: "2x2", x: 2.7, y: 1.2 }], expect: { [weather.id]: "2x2@2,1" } },
    { name: "4x2 at column 2 is clamped", entries: [{ id: wide.id, size: "4x2", col: 2, row: 0 }], expect: { [wide.id]: "4x2@0,0" } },
    { name: "negative row", entries: [{ id: weather.id, size: "2x2", col: 0, row: -3 }], expect: { [weather.id]: "2x2@0,0" } },
    { name: "no cell: first free", entries: [{ id: weather.id, size: "2x2", col: 0, row: 0 }, { id: small.id, size: "2x1", col: "a", row: 1 }],
      expect: { [weather.id]: "2x2@0,0", [small.id]: "2x1@2,0" } },
    // Same cell: the second (2x2 at 0,0) has (2,0) and (0,2) at distance 2; the smaller row wins.
    { name: "two cards on one cell", entries: [{ id: weather.id, size: "2x2", col: 0, row: 0 }, { id: notes.id, size: "2x2", col: 0, row: 0 }],
      expect: { [weather.id]: "2x2@0,0", [notes.id]: "2x2@2,0" } },
  ];
  for (const { name, entries, expect } of cases) {
    const installed = [notes, weather, wide, small].filter((d) => entries.some((e) => e.id === d.id));
    assert.deepEqual(cells(normalizeLayout(entries, installed)), expect, name);
  }
});

test("moving a card displaces the one it covers to the free slot nearest that card's old cell", () => {
  const layout = normalizeLayout([
    { id: weather.id, size: "2x2", col: 0, row: 0 }, { id: small.id, size: "2x1", col: 2, row: 0 },
    { id: notes.id, size: "2x2", col: 0, row: 2 },
  ], [notes, weather, small]);
  const moved = moveCard(layout, weather.id, { col: 2, row: 0 });
  assert.deepEqual(cells(moved), { [weather.id]: "2x2@2,0", [small.id]: "2x1@0,0", [notes.id]: "2x2@0,2" });
  assert.deepEqual(moved.map((e) => e.id), layout.map((e) => e.id), "the order of entries stays");
  assert.equal(moveCard(layout, weather.id, { col: Number.NaN, row: 0 }), layout, "a non-numeric target changes nothing");
  assert.deepEqual(cells(moveCard(layout, weather.id, { col: 9, row: 1.6 }))[weather.id], "2x2@2,1", "target clamped and floored");
});

test("resizing cycles through the supported sizes; an unsupported current size counts as the first", () => {
  const cases = [["2x1", "2x4"], ["2x4", "2x2"], ["4x4", "2x1"], ["1x3", "2x4"]];
  for (const [current, next] of cases) assert.equal(nextSupportedSize(notes, current), next, current);
  assert.equal(chosenSize(notes, "4x4"), "4x4");
  assert.equal(chosenSize(notes, "1x1"), "2x1");
  // After growing, the earlier card keeps its cell and the resized one moves.
  const grown = normalizeLayout([{ id: weather.id, size: "2x2", col: 0, row: 0 }, { id: notes.id, size: "4x4", col: 0, row: 2 },
    { id: small.id, size: "2x1", col: 2, row: 0 }], [notes, weather, small]);
  assert.deepEqual(cells(grown), { [weather.id]: "2x2@0,0", [notes.id]: "4x4@0,2", [small.id]: "2x1@2,0" });
});

test("candidate cell: a distance maps to a cell until it is more than half a gap beyond it", () => {
  // Four 100 px columns with 10 px gaps (430 px), rows of 100 px (430 px high).
  const m = { cols: 4, colGap: 10, rowGap: 10, clientWidth: 430, clientHeight: 430, scrollTop: 0,
    rect: { left: 0, top: 0, right: 430, bottom: 430 } };
  const span = { cols: 1, rows: 1 };
  const cases = [[0, 0], [105, 0], [106, 1], [110, 1], [215, 1], [216, 2], [-20, 0]];
  for (const [left, col] of cases) assert.equal(candidateCell(m, left, 0, span)?.col, col, `left ${left}`);
  assert.equal(candidateCell(m, 330, 0, { cols: 2, rows: 1 }).col, 2, "a 2-wide card stops at the last column it fits");
  assert.equal(candidateCell({ ...m, scrollTop: 220 }, 0, 0, span).row, 2, "rows count the scroll offset");
  assert.equal(candidateCell(m, 440, 0, span), null, "test point outside the grid");
  assert.equal(columnCount("none"), 4);
  assert.equal(columnCount("100px 100px 100px"), 3);
});

test("auto-scroll: the band is 18% of the height within 48..96 px and speeds grow with depth", () => {
  const cases = [[200, 0, 400, 0], [0, 0, 400, -20], [60, 0, 400, -6], [400, 0, 400, 20], [340, 0, 400, 6], [380, 0, 400, 14], [1000, 0, 1000, 20],
    [950, 0, 1000, 10]];
  for (const [y, top, bottom, speed] of cases) assert.equal(autoScrollSpeed(y, top, bottom), speed, `y ${y} of ${bottom}`);
});
