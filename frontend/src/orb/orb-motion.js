// The orb's looping motions at rest: the breathing, the shine and the tucked
// bar's breathing. Each moves a few pixels at most, so each is drawn in a
// handful of even steps of its eased curve, and a timer that sleeps until the
// next step writes it into custom properties of the orb button. CSS
// animations would do the same with steps(), but the engine still ticks its
// animation clock on every display frame for them, which keeps the web
// process and the window awake all day. Every step is a frame the web process
// paints and hands to the window (a few ms of CPU each), so the steps are as
// coarse as the eye allows: the breathing's 1 px in half-pixel steps (four
// frames a breath) and the shine's sweep in five places (six frames a
// period); the tucked bar's wider change of opacity keeps four steps a way.
//
// Every step below is where the ease-in-out curve crosses halfway to the
// next level, and each level holds until the next step. The motions run only
// while the orb is displayed and the page is visible; pressing the orb pauses
// the breathing. While the orb is faded for want of attention (a quarter of
// its opacity) the shine rests out of sight and only the breathing goes on:
// the resting orb then costs four frames a breath.

const px = (value) => `${value}px`;
const pct = (value) => `${value}%`;

/** Breathing: 2 steps each way, the top at half time (1 px up, scale 1.018). */
const BREATHE = {
  period: 4600,
  steps: [[0, 0, 1], [17.31, -0.5, 1.009], [32.69, -1, 1.018], [67.31, -0.5, 1.009], [82.69, 0, 1]],
  write: ([y, scale]) => ({ "--orb-breathe-y": px(y), "--orb-breathe-scale": String(scale) }),
};

/** Shine: out of sight for 75 % of its period, then five steps across the core, left to right. */
const SHINE = {
  period: 5800,
  steps: [[0, 120], [74.93, -48.8], [77.67, -22.4], [80.15, 4], [82.59, 30.4], [85.12, 56.8], [87.99, 120]],
  write: ([x]) => ({ "--orb-shine-x": pct(x) }),
};

/** The tucked bar: 4 steps each way, 0.55 opacity at rest and 1 at half time. */
const TUCK = {
  period: 2700,
  steps: [
    [0, 0.55], [12.3, 0.6625], [21.32, 0.775], [28.68, 0.8875], [37.7, 1],
    [62.3, 0.8875], [71.32, 0.775], [78.68, 0.6625], [87.7, 0.55],
  ],
  write: ([opacity]) => ({ "--orb-tuck-opacity": String(opacity) }),
};

/** The shine out of sight, waiting for the orb to wake. */
const SHINE_AT_REST = { properties: SHINE.write(SHINE.steps[0].slice(1)), untilNext: Infinity };

export const ORB_MOTIONS = Object.freeze({ breathe: BREATHE, shine: SHINE, tuck: TUCK });

/**
 * The step of a motion `elapsed` ms after it started: its custom properties
 * and the ms until the next step.
 */
export function motionStep(motion, elapsed) {
  const { period, steps } = motion;
  const at = ((Math.max(0, elapsed) % period) + period) % period;
  let index = 0;
  while (index + 1 < steps.length && steps[index + 1][0] * period / 100 <= at) index += 1;
  const nextAt = index + 1 < steps.length ? steps[index + 1][0] * period / 100 : period;
  return { properties: motion.write(steps[index].slice(1)), untilNext: nextAt - at };
}

/**
 * Options: panel (its classes tell the view and the tuck), orbButton (where
 * the properties are written), win.
 */
export function createOrbMotion({ panel, orbButton, win = globalThis }) {
  const now = () => win.performance.now();
  const written = new Map();
  let timer = null;
  let running = false;
  let tucked = false;
  let origin = 0;
  // The breathing's clock stands still while the orb is pressed.
  let pausedAt = null;
  let pausedFor = 0;
  let pressed = false;
  let observer = null;
  let started = false;

  const displayed = () => !win.document.hidden && win.getComputedStyle(orbButton).display !== "none";

  function write(properties) {
    for (const [name, value] of Object.entries(properties)) {
      if (written.get(name) === value) continue;
      written.set(name, value);
      orbButton.style.setProperty(name, value);
    }
  }

  function restartClocks(at) {
    origin = at;
    pausedAt = null;
    pausedFor = 0;
  }

  function tick() {
    if (timer !== null) win.clearTimeout(timer);
    timer = null;
    if (!started || !orbButton) return;
    if (!displayed()) {
      running = false;
      return;
    }
    const at = now();
    const isTucked = !!panel?.classList.contains("panel--orb-tucked");
    if (!running || isTucked !== tucked) restartClocks(at);
    if (!running) pressed = false;
    running = true;
    tucked = isTucked;
    let untilNext;
    if (tucked) {
      const step = motionStep(TUCK, at - origin);
      write(step.properties);
      untilNext = step.untilNext;
    } else {
      if (pressed && pausedAt === null) pausedAt = at;
      if (!pressed && pausedAt !== null) {
        pausedFor += at - pausedAt;
        pausedAt = null;
      }
      const breathe = motionStep(BREATHE, (pausedAt ?? at) - origin - pausedFor);
      const shine = orbButton.classList.contains("orb--idle") ? SHINE_AT_REST : motionStep(SHINE, at - origin);
      write({ ...breathe.properties, ...shine.properties });
      untilNext = pressed ? shine.untilNext : Math.min(breathe.untilNext, shine.untilNext);
    }
    // A millisecond past the step, so the timer never wakes just before it.
    // Nothing moves while the faded orb is pressed: the release ticks again.
    if (Number.isFinite(untilNext)) timer = win.setTimeout(tick, Math.max(1, Math.ceil(untilNext) + 1));
  }

  function onPointer(event) {
    pressed = event.type === "pointerdown";
    tick();
  }

  function start() {
    if (started || !orbButton) return;
    started = true;
    if (panel && typeof win.MutationObserver === "function") {
      observer = new win.MutationObserver(tick);
      observer.observe(panel, { attributes: true, attributeFilter: ["class"] });
      observer.observe(orbButton, { attributes: true, attributeFilter: ["class"] });
    }
    win.document.addEventListener("visibilitychange", tick);
    for (const type of ["pointerdown", "pointerup", "pointercancel", "pointerleave"]) {
      orbButton.addEventListener(type, onPointer);
    }
    tick();
  }

  function stop() {
    if (!started) return;
    started = false;
    running = false;
    observer?.disconnect();
    observer = null;
    win.document.removeEventListener("visibilitychange", tick);
    for (const type of ["pointerdown", "pointerup", "pointercancel", "pointerleave"]) {
      orbButton.removeEventListener(type, onPointer);
    }
    if (timer !== null) win.clearTimeout(timer);
    timer = null;
  }

  return { start, stop, sync: tick, isRunning: () => running };
}
