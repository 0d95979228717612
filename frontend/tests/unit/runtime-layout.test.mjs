// The adaptive layout and the transition rule, without a document.
import { test } from "node:test";
import assert from "node:assert/strict";
import { computeAdaptiveLayout } from "../../src/runtime/layout.js";
import { createTransitionGate, transitionNumber } from "../../src/runtime/transition.js";
import { normalizeIdleOpacity } from "../../src/shared/themed-select.js";
import { startsDesktopDrag } from "../../src/runtime/desktop-drag.js";

const layout = (state, width, height, override = null) => computeAdaptiveLayout(state, { width, height }, override);

test("layout cases", () => {
  const cases = [
    {
      name: "spotlight without a frame size scales from the viewport",
      state: { appMode: "panel", viewMode: "panel", panelPresentation: "spotlight" },
      viewport: [800, 600],
      want: { "--panel-scale": "0.5051", "--panel-frame-width": "800.00px", "--panel-frame-height": "464.65px" },
      offset: null,
    },
    {
      name: "shell orb offsets are clamped to a quarter of the viewport",
      state: { appMode: "shell", viewMode: "orb", orbLeft: 500, orbTop: 500 },
      viewport: [75, 75],
      want: { "--orb-size": "39.00px", "--panel-scale": "0.5132" },
      offset: { x: 18, y: 18 },
    },
    {
      name: "negative orb offsets become 0",
      state: { appMode: "shell", viewMode: "orb", orbLeft: -4, orbTop: -9 },
      viewport: [75, 75],
      want: { "--orb-size": "75.00px" },
      offset: { x: 0, y: 0 },
    },
    {
      name: "with a notification the orb keeps its size and its offsets",
      state: {
        appMode: "shell", viewMode: "orb", orbLeft: 197, orbTop: 20, orbWidth: 35, orbHeight: 40,
        notification: { id: "n", width: 176, height: 60 },
      },
      viewport: [254, 75],
      want: { "--orb-size": "35.00px", "--panel-scale": "0.4605" },
      offset: { x: 197, y: 20 },
    },
    {
      name: "a card without a height does not count",
      state: { appMode: "shell", viewMode: "orb", orbLeft: 197, orbTop: 20, orbWidth: 35, orbHeight: 35,
        notification: { id: "n", width: 176, height: 0 } },
      viewport: [254, 75],
      want: { "--orb-size": "39.00px" },
      offset: { x: 18, y: 18 },
    },
    {
      name: "orb layout in a small panel window too",
      state: { appMode: "panel", viewMode: "orb", orbLeft: 3, orbTop: 3 },
      viewport: [456, 100],
      want: { "--orb-size": "94.00px" },
      offset: { x: 3, y: 3 },
    },
    {
      name: "no orb layout in a panel window wider than 456",
      state: { appMode: "panel", viewMode: "orb", orbLeft: 3, orbTop: 3 },
      viewport: [457, 100],
      want: { "--panel-scale": "0.1087" },
      offset: { x: 3, y: 3 },
    },
    {
      name: "detached panel without frame sizes",
      state: { appMode: "panel", viewMode: "panel" },
      viewport: [792, 460],
      want: { "--panel-scale": "0.5000", "--settings-frame-width": "792px", "--settings-frame-height": "460px" },
      offset: null,
    },
    {
      name: "detached panel frame sizes limited by the viewport",
      state: { appMode: "panel", viewMode: "panel", panelFrameWidth: 1318, panelFrameHeight: 761 },
      viewport: [1000, 2000],
      want: { "--panel-scale": "0.6313" },
      offset: null,
    },
    {
      name: "settings view",
      state: { appMode: "settings", viewMode: "settings" },
      viewport: [430, 360],
      want: { "--settings-scale": "0.5000", "--panel-scale": "0.2503" },
      offset: { x: 0, y: 0 },
    },
    {
      name: "a zero-sized viewport falls back to scale 1",
      state: { appMode: "panel", viewMode: "panel" },
      viewport: [0, 0],
      want: { "--panel-scale": "1.0000", "--settings-scale": "1.0000", "--orb-size": "76.00px" },
      offset: null,
    },
  ];
  for (const c of cases) {
    const { properties, orbOffset } = layout(c.state, ...c.viewport);
    for (const [name, value] of Object.entries(c.want)) assert.equal(properties[name], value, `${c.name}: ${name}`);
    assert.deepEqual(orbOffset, c.offset, `${c.name}: offset`);
  }
});

test("the spotlight frame override wins over the state's frame size", () => {
  const state = { appMode: "panel", viewMode: "panel", panelPresentation: "spotlight",
    panelFrameWidth: 1584, panelFrameHeight: 920 };
  const { properties } = layout(state, 1920, 1080, { width: 792, height: 460 });
  assert.equal(properties["--panel-scale"], "0.5000");
});

test("transition rule: 7, 5, none, 7, 8", () => {
  const gate = createTransitionGate();
  const seen = [7, 5, undefined, 7, 8].map((id) => gate.admit(id === undefined ? {} : { transitionID: id }));
  assert.deepEqual(seen.map((v) => v.accepted), [true, false, true, true, true]);
  assert.deepEqual(seen.map((v) => v.number), [7, 5, 0, 7, 8]);
  assert.equal(gate.highest(), 8);
});

test("a Prepare raises the highest number only with a finite number above it", () => {
  const gate = createTransitionGate();
  for (const value of [0, -1, NaN, Infinity, "9", null]) gate.raise(value);
  assert.equal(gate.highest(), 0);
  gate.raise(4);
  gate.raise(3);
  assert.equal(gate.highest(), 4);
  assert.equal(gate.admit({ transitionID: 3 }).accepted, false);
  assert.equal(gate.admit({ transitionID: 4 }).accepted, true);
  assert.equal(transitionNumber({ transitionID: "x" }), 0);
});

test("idle opacity percent", () => {
  const cases = [[30, 30], [29.5, 30], [-5, 0], [140, 100], [NaN, 14], [undefined, 14], ["30", 14], [0, 0]];
  for (const [input, want] of cases) assert.equal(normalizeIdleOpacity(input), want, String(input));
});

test("desktop panel drag starts only near the edge on plain background", () => {
  const rect = { left: 100, top: 100, right: 900, bottom: 600 };
  const plain = { closest: () => null };
  const card = { closest: (sel) => (sel.includes(".plugin-card") ? {} : null) };
  const cases = [
    [plain, 110, 300, true],
    [plain, 124, 300, true],
    [plain, 130, 300, false],
    [plain, 500, 590, true],
    [plain, 90, 300, false],
    [card, 110, 300, false],
    [{ closest: () => null, isContentEditable: true }, 110, 300, false],
  ];
  for (const [target, x, y, want] of cases) assert.equal(startsDesktopDrag(target, x, y, rect), want, `${x},${y}`);
});
