// The orb's looping animations: their periods, their shapes at the phases
// that matter, and that each is drawn in a few steps per period (every step
// is a frame the window has to paint).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, hook, uiState } from "./support/harness.mjs";

let suite;
before(async () => { suite = await pageSuite(); });
after(() => suite.close());

const BASE = { GetLaunchMode: { value: "shell" }, GetSystemLocale: { value: "en-US" } };
const ORB_VIEW = { width: 103, height: 103 };

async function openShell(state, viewport = ORB_VIEW) {
  const opened = await suite.open({ results: BASE, viewport });
  await hook(opened.page, "VellomarApplyState", state);
  return opened;
}

// Pauses the named CSS animation of the element and returns, for each phase
// (0..1 of the period), the computed value of the property there.
function sample(page, { selector, pseudo = null, name, property, phases }) {
  return page.evaluate(({ selector, pseudo, name, property, phases }) => {
    const el = document.querySelector(selector);
    const anim = document.getAnimations().find((a) => a.animationName === name &&
      a.effect.target === el && (a.effect.pseudoElement ?? null) === pseudo);
    if (!anim) return null;
    anim.pause();
    const { duration, delay } = anim.effect.getTiming();
    const values = phases.map((phase) => {
      anim.currentTime = delay + phase * duration;
      return getComputedStyle(el, pseudo)[property];
    });
    return { duration, delay, values };
  }, { selector, pseudo, name, property, phases });
}

const every = (n) => Array.from({ length: n }, (_, i) => i / n);
const changes = (values) => values.filter((v, i) => v !== values[(i + values.length - 1) % values.length]).length;
const matrix = (text) => (text === "none" ? [1, 0, 0, 1, 0, 0] : text.match(/-?[\d.]+(e-?\d+)?/g).map(Number));
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-3, `${what}: ${a} is not ${b}`);

test("breathing: 4.6 s, 1 px up and scale 1.018 at half time, back at the end, in few steps", async () => {
  const { page, errors, close } = await openShell(uiState("shell", { panelReady: true }));
  const quarters = await sample(page, {
    selector: "#orbButton", name: "orb-breathe", property: "transform", phases: [0, 0.25, 0.5, 0.75, 0.999],
  });
  assert.ok(quarters, "the orb breathes");
  assert.equal(quarters.duration, 4600);
  const [start, rising, top, falling, end] = quarters.values.map(matrix);
  near(start[0], 1, "scale at the start"); near(start[5], 0, "offset at the start");
  near(top[0], 1.018, "scale at half time"); near(top[3], 1.018, "vertical scale at half time");
  near(top[5], -1, "offset at half time");
  // Symmetric and in between on the way up and down.
  assert.deepEqual(rising, falling);
  assert.ok(rising[0] > 1 && rising[0] < 1.018 && rising[5] < 0 && rising[5] > -1, `rising ${rising}`);
  near(end[0], 1, "scale at the end");

  // The four phases draw different pixels (the half-time frame against the
  // start), and the quarter frames lie between.
  // Every other animation held at its start (the shine out of sight).
  const shot = async (phase) => {
    await page.evaluate((p) => {
      for (const a of document.getAnimations()) {
        a.pause();
        a.currentTime = a.animationName === "orb-breathe" ? p * 4600 : 0;
      }
    }, phase);
    return page.screenshot({ clip: { x: 0, y: 0, ...ORB_VIEW } });
  };
  const frames = [];
  for (const phase of [0, 0.25, 0.5, 0.75]) frames.push(await shot(phase));
  assert.notDeepEqual(frames[0], frames[2], "start and half time look the same");
  assert.notDeepEqual(frames[0], frames[1], "a quarter in looks like the start");
  assert.deepEqual(frames[1], frames[3], "the way up and the way down differ");

  const fine = await sample(page, {
    selector: "#orbButton", name: "orb-breathe", property: "transform", phases: every(460),
  });
  const steps = changes(fine.values);
  assert.ok(steps >= 6 && steps <= 8, `${steps} steps a breath`);
  assert.deepEqual(errors, []);
  await close();
});

test("shine: 5.8 s, out of sight most of the time, one sweep from left to right in few steps", async () => {
  const { page, errors, close } = await openShell(uiState("shell", { panelReady: true }));
  const fine = await sample(page, {
    selector: ".orb__shine", name: "orb-shine", property: "transform", phases: every(580),
  });
  assert.ok(fine, "the shine runs");
  assert.equal(fine.duration, 5800);
  const core = await page.evaluate(() => document.querySelector(".orb__shine").offsetWidth);
  const x = fine.values.map((v) => matrix(v)[4] / core);
  const visible = x.map((v) => v > -0.62 && v < 0.7);
  assert.ok(!visible.slice(0, Math.round(0.62 * 580)).some(Boolean), "seen before 62 % of the period");
  const seen = x.filter((_, i) => visible[i]);
  assert.ok(seen.length > 0, "never crosses the core");
  for (let i = 1; i < seen.length; i += 1) assert.ok(seen[i] >= seen[i - 1], "sweeps back");
  const steps = changes(fine.values);
  assert.ok(steps >= 6 && steps <= 12, `${steps} steps a sweep`);
  assert.deepEqual(errors, []);
  await close();
});

test("tucked bar: 2.7 s between 0.55 and full opacity; hover pulses: 1.8 s with their delays", async () => {
  const tucked = await openShell(uiState("shell-tucked"), { width: 12, height: 63 });
  const bar = await sample(tucked.page, {
    selector: "#orbButton", pseudo: "::after", name: "orb-tuck-breathe", property: "opacity", phases: [0, 0.5],
  });
  assert.ok(bar, "the tucked bar breathes");
  assert.equal(bar.duration, 2700);
  assert.deepEqual(bar.values.map(Number), [0.55, 1]);
  await tucked.close();

  // The panel view always shows the hover look.
  const { page, errors, close } = await openShell(uiState("shell", { panelReady: true, viewMode: "panel" }));
  const pulses = [];
  for (const which of ["a", "b", "c"]) {
    pulses.push(await sample(page, {
      selector: `.orb__pulse--${which}`, name: "orb-pulse", property: "transform", phases: [0, 0.999],
    }));
  }
  assert.deepEqual(pulses.map((p) => p && [p.duration, p.delay]), [[1800, 0], [1800, 450], [1800, 900]]);
  for (const p of pulses) {
    near(matrix(p.values[0])[0], 0.78, "pulse scale at the start");
    assert.ok(matrix(p.values[1])[0] > 1.29, "pulse scale at the end");
  }
  assert.deepEqual(errors, []);
  await close();
});
