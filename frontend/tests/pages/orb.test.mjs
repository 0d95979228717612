// The orb view: boot ring and hint, idle fade, and the notification card.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, calls, classes, hook, settle, uiState } from "./support/harness.mjs";

let suite;
before(async () => { suite = await pageSuite(); });
after(() => suite.close());

const BASE = { GetLaunchMode: { value: "shell" }, GetSystemLocale: { value: "en-US" } };
const ring = (page) => page.evaluate(() => {
  const style = document.getElementById("panel").style;
  return [Number(style.getPropertyValue("--orb-boot-progress")), style.getPropertyValue("--orb-boot-progress-angle")];
});
const bootClasses = async (page) =>
  (await classes(page)).filter((c) => c.startsWith("panel--orb-boot"));
const busy = (page) => page.evaluate(() => document.getElementById("orbButton").getAttribute("aria-busy"));

test("boot ring: starts only when the shell reports the panel not ready, and finishes", async () => {
  const { page, close } = await suite.open({ results: BASE, clock: true });
  await hook(page, "VellomarApplyState", uiState("shell", { panelReady: undefined }));
  assert.deepEqual(await bootClasses(page), [], "panelReady absent");
  await hook(page, "VellomarApplyState", uiState("panel", { viewMode: "orb", panelReady: false, transitionID: undefined }));
  assert.deepEqual(await bootClasses(page), [], "the state's app mode is panel");

  await hook(page, "VellomarApplyState", uiState("shell"));
  assert.deepEqual(await bootClasses(page), ["panel--orb-booting"]);
  assert.equal(await busy(page), "true");
  assert.deepEqual(await ring(page), [0.08, "28.8deg"]);

  await page.clock.runFor(2600);
  const [progress, angle] = await ring(page);
  assert.ok(Math.abs(progress - 0.598) <= 0.002, `progress ${progress}`);
  assert.match(angle, /^21[45]\.\ddeg$/);

  await hook(page, "VellomarApplyState", uiState("shell"));
  await page.clock.runFor(3800);
  assert.deepEqual(await bootClasses(page), ["panel--orb-booting"], "6400 ms: not slow yet");
  await page.clock.runFor(200);
  assert.deepEqual(await bootClasses(page), ["panel--orb-booting", "panel--orb-boot-slow"]);
  await page.clock.runFor(60_000);
  assert.ok((await ring(page))[0] <= 0.92);

  await hook(page, "VellomarApplyState", uiState("shell", { panelReady: true }));
  assert.deepEqual(await bootClasses(page), ["panel--orb-booting", "panel--orb-boot-finishing"]);
  assert.deepEqual(await ring(page), [1, "360.0deg"]);
  assert.equal(await busy(page), null);
  await page.clock.runFor(359);
  assert.equal((await bootClasses(page)).length, 2);
  await page.clock.runFor(2);
  assert.deepEqual(await bootClasses(page), []);
  assert.deepEqual(await ring(page), [0, "0.0deg"]);
  await close();
});

test("boot hint: normal and slow texts, their durations and restarts", async () => {
  const { page, close } = await suite.open({ results: BASE, clock: true });
  const hint = () => page.evaluate(() => {
    const el = document.getElementById("orbBootHint");
    return el.hidden ? null : el.textContent;
  });
  await hook(page, "VellomarApplyState", uiState("shell", { panelReady: true, locale: "en-US" }));
  await hook(page, "VellomarShowOrbBootHint");
  assert.equal(await hint(), "Panel preparing");
  assert.ok((await classes(page)).includes("panel--orb-booting"), "the hint starts booting");
  await page.clock.runFor(1000);
  await hook(page, "VellomarShowOrbBootHint");
  await page.clock.runFor(1000);
  assert.equal(await hint(), "Panel preparing", "a new hint restarts the timer");
  await page.clock.runFor(601);
  assert.equal(await hint(), null);

  await page.clock.runFor(4600);
  await hook(page, "VellomarShowOrbBootHint");
  assert.equal(await hint(), "Still starting");
  await page.clock.runFor(2199);
  assert.equal(await hint(), "Still starting");
  await page.clock.runFor(2);
  assert.equal(await hint(), null);
  await close();
});

test("idle fade after 7 s in the untucked orb view; activity wakes it", async () => {
  const { page, close } = await suite.open({ results: BASE, clock: true });
  const idle = async () => (await classes(page, "#orbButton")).includes("orb--idle");
  await hook(page, "VellomarApplyState", uiState("shell", { panelReady: true }));
  await page.clock.runFor(6999);
  assert.equal(await idle(), false);
  await page.clock.runFor(2);
  assert.equal(await idle(), true);

  await page.evaluate(() => document.getElementById("orbButton").dispatchEvent(new PointerEvent("pointerenter")));
  assert.equal(await idle(), false, "pointer enter wakes it");
  await page.clock.runFor(5000);
  await page.evaluate(() => document.getElementById("orbButton").dispatchEvent(new MouseEvent("mousemove")));
  await page.clock.runFor(5000);
  assert.equal(await idle(), false, "mouse move restarts the wait");
  await page.evaluate(() => document.getElementById("orbButton").dispatchEvent(new PointerEvent("pointerleave")));
  await page.clock.runFor(7001);
  assert.equal(await idle(), true, "leave schedules it");

  await hook(page, "VellomarPrepareOrbTucked", "left");
  assert.equal(await idle(), false, "tucking wakes it");
  await page.clock.runFor(20_000);
  assert.equal(await idle(), false, "a tucked orb never fades");

  await hook(page, "VellomarApplyState", uiState("panel"));
  await page.clock.runFor(20_000);
  assert.equal(await idle(), false, "the panel view never fades");
  await close();
});

test("a tucked orb shows no card, no ring and no hint", async () => {
  const { page, close } = await suite.open({ results: BASE, clock: true });
  const state = uiState("shell-notification", { panelReady: false, orbTuckedSide: "left" });
  await hook(page, "VellomarApplyState", state);
  await hook(page, "VellomarShowOrbBootHint");
  await page.clock.runFor(50);
  const shown = await page.evaluate(() => ["orbNotification", "orbBootHint"].map((id) => {
    const el = document.getElementById(id);
    return getComputedStyle(el).display !== "none" && !el.hidden;
  }).concat(getComputedStyle(document.querySelector(".orb__boot-progress")).display !== "none"));
  assert.deepEqual(shown, [false, false, false]);
  await close();
});

test("the tuck hides the card at once, before the next state", async () => {
  const { page, close } = await suite.open({ results: BASE });
  const hidden = () => page.evaluate(() => document.getElementById("orbNotification").hidden);
  await hook(page, "VellomarApplyState", uiState("shell-notification"));
  assert.equal(await hidden(), false);
  await hook(page, "VellomarPrepareOrbTucked", "left");
  assert.equal(await hidden(), true, "tucked");
  await close();
});

test("notification card: when it shows, and where", async () => {
  const { page, close } = await suite.open({ results: BASE });
  const card = () => page.evaluate(() => {
    const el = document.getElementById("orbNotification");
    return {
      hidden: el.hidden,
      id: el.getAttribute("data-notification-id"),
      box: [el.style.left, el.style.top, el.style.width, el.style.minHeight],
      side: [...el.classList].filter((c) => c === "orb-notification--left" || c === "orb-notification--right"),
      title: document.getElementById("orbNotificationTitle").textContent,
      actions: [...document.querySelectorAll("#orbNotificationActions button")].map((b) =>
        [b.textContent, b.classList.contains("orb-notification__action--primary")]),
    };
  });
  const base = uiState("shell-notification", { locale: "en-US" });
  const n = base.notification;
  const cases = [
    { name: "update card", state: base, hidden: false },
    { name: "width 176 and height 0", state: { ...base, notification: { ...n, height: 0 } }, hidden: true },
    { name: "no id", state: { ...base, notification: { ...n, id: "" } }, hidden: true },
    { name: "tucked", state: { ...base, orbTuckedSide: "right" }, hidden: true },
    { name: "panel view", state: { ...base, viewMode: "panel" }, hidden: true },
    { name: "panel app mode", state: { ...base, appMode: "panel", viewMode: "settings" }, hidden: true },
    { name: "no notification", state: { ...base, notification: undefined }, hidden: true },
  ];
  for (const c of cases) {
    await hook(page, "VellomarApplyState", c.state);
    const got = await card();
    assert.equal(got.hidden, c.hidden, c.name);
    if (c.hidden) assert.equal(got.id, null, c.name);
  }
  await hook(page, "VellomarApplyState", base);
  assert.deepEqual(await card(), {
    hidden: false, id: "update:1.2.0", box: ["8px", "8px", "176px", "60px"], side: ["orb-notification--left"],
    title: "Update available", actions: [["Later", false], ["Update", true]],
  });
  await page.waitForFunction(() => document.getElementById("orbNotification").classList.contains("orb-notification--visible"));

  // Left and top are left out of the record when 0; negative values clamp.
  const { left, top, placement, ...rest } = n;
  await hook(page, "VellomarApplyState", { ...base, notification: { ...rest, width: 0.5, height: 0.5, left: -3 } });
  const moved = await card();
  assert.deepEqual(moved.box, ["0px", "0px", "1px", "1px"]);
  assert.deepEqual(moved.side, ["orb-notification--right"]);
  await close();
});

test("outside texts in the card are inserted as text", async () => {
  const { page, close } = await suite.open({ results: BASE });
  const hostile = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
  const base = uiState("shell-notification");
  await hook(page, "VellomarApplyState", { ...base, notification: {
    ...base.notification, titleKey: undefined, title: hostile,
    actions: [{ id: "a", label: hostile }, { id: "b", labelKey: "no.such.key" }],
  } });
  await settle(page);
  const got = await page.evaluate(() => ({
    title: document.getElementById("orbNotificationTitle").textContent,
    elements: document.querySelectorAll("#orbNotification img, #orbNotification b").length,
    labels: [...document.querySelectorAll("#orbNotificationActions button")].map((b) => b.textContent),
    pwned: window.__pwned ?? 0,
  }));
  assert.deepEqual(got, { title: hostile, elements: 0, labels: [hostile, "no.such.key"], pwned: 0 });
  await close();
});

test("card actions: run once, apply the answer, and recover from a failure", async () => {
  const after = uiState("shell", { panelReady: true, notification: undefined });
  const { page, close } = await suite.open({ results: { ...BASE, HandleNotificationAction: { hold: true } } });
  await hook(page, "VellomarApplyState", uiState("shell-notification"));
  await page.evaluate(() => {
    const button = document.querySelectorAll("#orbNotificationActions button")[1];
    button.click();
    button.click();
  });
  assert.deepEqual((await calls(page, "HandleNotificationAction")).map((c) => c.args), [["update:1.2.0", "update-now"]]);
  assert.equal(await page.evaluate(() => document.getElementById("orbNotification").hidden), true, "hidden at once");
  assert.deepEqual(await page.evaluate(() =>
    [...document.querySelectorAll("#orbNotificationActions button")].map((b) => b.disabled)), [true, true]);
  await page.evaluate((s) => window.__fakeBridge.release("HandleNotificationAction", { value: s }), after);
  await settle(page);
  assert.equal(await page.evaluate(() => window.__vellomarPage.getLatestState().notification), undefined);

  // A failure while the latest state still carries the card shows it again.
  await hook(page, "VellomarApplyState", uiState("shell-notification"));
  await page.evaluate(() => document.querySelector("#orbNotificationActions button").click());
  await page.evaluate(() => window.__fakeBridge.release("HandleNotificationAction", { error: "snooze failed" }));
  await settle(page);
  const again = await page.evaluate(() => ({
    hidden: document.getElementById("orbNotification").hidden,
    disabled: [...document.querySelectorAll("#orbNotificationActions button")].map((b) => b.disabled),
  }));
  assert.deepEqual(again, { hidden: false, disabled: [false, false] });
  await close();

  const unbound = await suite.open({ results: BASE });
  await hook(unbound.page, "VellomarApplyState", uiState("shell-notification"));
  await unbound.page.evaluate(() => document.querySelector("#orbNotificationActions button").click());
  assert.equal(await unbound.page.evaluate(() => document.getElementById("orbNotification").hidden), false,
    "without the bound method nothing happens");
  await unbound.close();
});
