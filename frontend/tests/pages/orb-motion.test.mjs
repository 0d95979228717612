// The orb's looping motions: their periods, their shapes at the phases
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

// The looping motions at rest run on the page's timers: the fake clock moves
// them to each instant `at` (ms since the orb showed, ascending) and the
// computed values of the properties are read there.
async function motionAt(page, at, { selector, pseudo = null, properties }) {
  const values = [];
  let clock = 0;
  for (const ms of at) {
    if (ms > clock) await page.clock.runFor(ms - clock);
    clock = Math.max(clock, ms);
    values.push(await page.evaluate(({ selector, pseudo, properties }) => {
      const style = getComputedStyle(document.querySelector(selector), pseudo);
      return properties.map((name) => style[name]).join(" | ");
    }, { selector, pseudo, properties }));
  }
  return values;
}

const every = (n, period) => Array.from({ length: n }, (_, i) => Math.round((i * period) / n));
const changes = (values) => values.filter((v, i) => v !== values[(i + values.length - 1) % values.length]).length;
const numbers = (text) => (text.match(/-?[\d.]+(e-?\d+)?/g) ?? []).map(Number);
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-3, `${what}: ${a} is not ${b}`);
// translate "0px -0.5px" and scale "1.009" as [y, scale]; "0px" alone is no offset.
const breath = (text) => {
  const [translate, scale] = text.split(" | ");
  const offsets = numbers(translate);
  return [offsets[1] ?? 0, scale === "none" ? 1 : numbers(scale)[0]];
};
const BREATH = { selector: "#orbButton", properties: ["translate", "scale"] };

async function openMoving(state, viewport = ORB_VIEW) {
  const opened = await suite.open({ results: BASE, viewport, clock: true });
  await hook(opened.page, "VellomarApplyState", state);
  return opened;
}

test("breathing: 4.6 s, 1 px up and scale 1.018 at half time, back at the end, in few steps", async () => {
  const { page, errors, close } = await openMoving(uiState("shell", { panelReady: true }));
  const quarters = (await motionAt(page, [0, 1150, 2300, 3450, 4595], BREATH)).map(breath);
  const [start, rising, top, falling, end] = quarters;
  near(start[0], 0, "offset at the start"); near(start[1], 1, "scale at the start");
  near(top[0], -1, "offset at half time"); near(top[1], 1.018, "scale at half time");
  // Symmetric and in between on the way up and down.
  assert.deepEqual(rising, falling);
  assert.ok(rising[1] > 1 && rising[1] < 1.018 && rising[0] < 0 && rising[0] > -1, `rising ${rising}`);
  near(end[0], 0, "offset at the end"); near(end[1], 1, "scale at the end");

  // The next breath, in steps: every step is a frame the window paints.
  const fine = await motionAt(page, every(230, 4600).map((ms) => 4600 + ms), BREATH);
  const steps = changes(fine);
  assert.ok(steps >= 4 && steps <= 6, `${steps} steps a breath`);
  assert.deepEqual(errors, []);
  await close();
});

test("breathing: four phases draw different pixels; pressing the orb pauses it", async () => {
  const { page, errors, close } = await openMoving(uiState("shell", { panelReady: true }));
  // The shine stays out of sight until 75 % of its 5.8 s, past these frames.
  const frames = [];
  let clock = 0;
  for (const ms of [0, 1150, 2300, 3450]) {
    await page.clock.runFor(ms - clock);
    clock = ms;
    frames.push(await page.screenshot({ clip: { x: 0, y: 0, ...ORB_VIEW } }));
  }
  assert.notDeepEqual(frames[0], frames[2], "start and half time look the same");
  assert.notDeepEqual(frames[0], frames[1], "a quarter in looks like the start");
  assert.deepEqual(frames[1], frames[3], "the way up and the way down differ");

  // Pressed a quarter into the next breath: it holds until released.
  await page.clock.runFor(4600 + 1150 - clock);
  const box = await page.locator("#orbButton").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  const held = await motionAt(page, [0, 1150, 2300], BREATH);
  assert.deepEqual(held.map(breath), [held[0], held[0], held[0]].map(breath), "breathes while pressed");
  await page.mouse.up();
  // Half a breath of its own time has passed: the top.
  const [y, scale] = breath((await motionAt(page, [1150], BREATH))[0]);
  near(y, -1, "offset after the release"); near(scale, 1.018, "scale after the release");
  assert.deepEqual(errors, []);
  await close();
});

test("shine: 5.8 s, out of sight most of the time, one sweep from left to right in few steps", async () => {
  const { page, errors, close } = await openMoving(uiState("shell", { panelReady: true }));
  const SHINE = { selector: ".orb__shine", properties: ["transform"] };
  const instants = every(290, 5800);
  const fine = await motionAt(page, instants, SHINE);
  const core = await page.evaluate(() => document.querySelector(".orb__shine").offsetWidth);
  const x = fine.map((v) => numbers(v)[4] / core);
  const visible = x.map((v) => v > -0.62 && v < 0.7);
  assert.ok(!visible.slice(0, Math.round(0.62 * 290)).some(Boolean), "seen before 62 % of the period");
  const seen = x.filter((_, i) => visible[i]);
  assert.ok(seen.length > 0, "never crosses the core");
  for (let i = 1; i < seen.length; i += 1) assert.ok(seen[i] >= seen[i - 1], "sweeps back");
  const steps = changes(fine);
  assert.ok(steps >= 5 && steps <= 8, `${steps} steps a sweep`);
  // The next period starts out of sight again.
  const [again] = await motionAt(page, [5800 - instants.at(-1) + 10], SHINE);
  assert.ok(numbers(again)[4] / core > 1, `shine at the next period ${again}`);
  assert.deepEqual(errors, []);
  await close();
});

test("the faded orb: the shine rests out of sight while the breathing goes on, and wakes with the orb", async () => {
  const { page, errors, close } = await openMoving(uiState("shell", { panelReady: true }));
  const SHINE = { selector: ".orb__shine", properties: ["transform"] };
  const core = await page.evaluate(() => document.querySelector(".orb__shine").offsetWidth);
  const shineX = (values) => values.map((v) => numbers(v)[4] / core);
  // Faded 7 s after the last activity; two whole shine periods from then on.
  await page.clock.runFor(7100);
  assert.equal(await page.evaluate(() => document.querySelector("#orbButton").classList.contains("orb--idle")), true);
  const instants = every(116, 11600);
  const resting = shineX(await motionAt(page, instants, SHINE));
  assert.ok(resting.every((x) => x > 1), `the faded orb's shine moved: ${resting.filter((x) => x <= 1)}`);
  const breaths = await motionAt(page, every(46, 4600), BREATH);
  assert.ok(changes(breaths) >= 4, `the faded orb breathes in ${changes(breaths)} steps`);

  // Awake again: the shine crosses the core within its next period.
  const box = await page.locator("#orbButton").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  assert.equal(await page.evaluate(() => document.querySelector("#orbButton").classList.contains("orb--idle")), false);
  const awake = shineX(await motionAt(page, every(290, 5800), SHINE));
  assert.ok(awake.some((x) => x > -0.62 && x < 0.7), "the shine did not come back with the orb");
  assert.deepEqual(errors, []);
  await close();
});

test("tucked bar: 2.7 s between 0.55 and full opacity; hover pulses: 1.8 s with their delays", async () => {
  const tucked = await openMoving(uiState("shell-tucked"), { width: 12, height: 63 });
  const bar = await motionAt(tucked.page, [0, 675, 1350, 2025, 2700], {
    selector: "#orbButton", pseudo: "::after", properties: ["opacity"],
  });
  assert.deepEqual(bar.map(Number), [0.55, 0.775, 1, 0.775, 0.55]);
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
    near(numbers(p.values[0])[0], 0.78, "pulse scale at the start");
    assert.ok(numbers(p.values[1])[0] > 1.29, "pulse scale at the end");
  }
  assert.deepEqual(errors, []);
  await close();
});
