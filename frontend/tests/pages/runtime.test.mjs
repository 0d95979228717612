// Page runtime: the transition rule, frame-ready and panel-ready, boot
// fall-backs, and the UIState fixtures as the native side sends them.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, emitted, calls, classes, hook, push, rootProperty, settle, uiState } from "./support/harness.mjs";

let suite;
before(async () => { suite = await pageSuite(); });
after(() => suite.close());

const BASE = { GetLaunchMode: { value: "shell" }, GetSystemLocale: { value: "en-US" } };
const frameNumbers = async (page) => (await emitted(page, "vellomar:frame-ready")).map((e) => e.payload);
const shellClasses = (page) => classes(page, "#panelShell");

test("transition rule: an older state never overwrites a newer one (hook and event)", async () => {
  for (const path of ["hook", "event"]) {
    const { page, close } = await suite.open({ results: BASE });
    await settle(page);
    const before = (await frameNumbers(page)).length;
    const apply = (state) => (path === "hook" ? hook(page, "VellomarApplyState", state) : push(page, "vellomar:state", state));
    const steps = [
      [{ transitionID: 7, panelPlacement: "right" }, "panel-shell--right"],
      [{ transitionID: 5, panelPlacement: "center" }, "panel-shell--right"],
      [{ panelPlacement: "center" }, "panel-shell--center"],
      [{ transitionID: 7, panelPlacement: "left" }, "panel-shell--left"],
      [{ transitionID: 8, panelPlacement: "right" }, "panel-shell--right"],
    ];
    for (const [fields, want] of steps) {
      await apply(uiState("panel", { transitionID: undefined, ...fields }));
      await settle(page);
      assert.ok((await shellClasses(page)).includes(want), `${path} ${JSON.stringify(fields)}`);
    }
    assert.deepEqual((await frameNumbers(page)).slice(before), [7, 5, 7, 8], path);
    await close();
  }
});

test("a Prepare hook raises the number a state must reach", async () => {
  const { page, close } = await suite.open({ results: BASE });
  await settle(page);
  await hook(page, "VellomarPrepareDetachedPanel", "right", 732, 423, 792, 460, 10);
  await hook(page, "VellomarApplyState", uiState("shell", { transitionID: 9 }));
  assert.ok((await classes(page)).includes("panel--panel"), "the stale orb state was dropped");
  await hook(page, "VellomarPrepareDetachedPanel", "right", 732, 423, 792, 460, 0);
  await hook(page, "VellomarApplyState", uiState("panel", { transitionID: 10, viewMode: "orb" }));
  assert.ok((await classes(page)).includes("panel--orb"), "a hidden layout (0) raises nothing");
  assert.deepEqual((await frameNumbers(page)).slice(-2), [9, 10]);
  await close();
});

test("frame-ready at the end of boot carries the number of the state drawn", async () => {
  const { page, close } = await suite.open({ results: { ...BASE, GetState: { value: uiState("panel", { transitionID: 3 }) } } });
  await settle(page);
  assert.equal((await calls(page, "GetState")).length, 1);
  const numbers = await frameNumbers(page);
  assert.equal(numbers.at(-1), 3);
  assert.ok(numbers.every((n) => n === 0 || n === 3), JSON.stringify(numbers));
  await close();
});

test("panel-ready: once, two animation frames after a panel state", async () => {
  const { page, close } = await suite.open({ results: BASE, clock: true });
  const readies = async () => (await emitted(page, "vellomar:panel-ready")).length;
  await hook(page, "VellomarApplyState", uiState("shell"));
  await page.clock.runFor(100);
  assert.equal(await readies(), 0, "not for a shell state");

  await hook(page, "VellomarApplyState", uiState("panel"));
  await hook(page, "VellomarApplyState", uiState("shell", { transitionID: 7 }));
  await page.clock.runFor(100);
  assert.equal(await readies(), 0, "the latest state is checked again after the wait");

  await hook(page, "VellomarApplyState", uiState("panel"));
  assert.equal(await readies(), 0);
  await page.clock.runFor(16);
  assert.equal(await readies(), 0, "not after one frame");
  await page.clock.runFor(40);
  assert.equal(await readies(), 1);
  await hook(page, "VellomarApplyState", uiState("panel"));
  await push(page, "vellomar:state", uiState("panel", { transitionID: 8 }));
  await page.clock.runFor(200);
  assert.deepEqual(await emitted(page, "vellomar:panel-ready"), [{ event: "vellomar:panel-ready" }]);
  await close();
});

test("panel-ready also comes while the window is hidden and gets no frames", async () => {
  const initScript = `
    Object.defineProperty(document, "visibilityState", { get: () => "hidden" });
    Object.defineProperty(document, "hidden", { get: () => true });
    window.requestAnimationFrame = () => 0;`;
  const { page, close } = await suite.open({ results: BASE, initScript });
  await hook(page, "VellomarApplyState", uiState("panel"));
  await page.waitForFunction(() => window.__fakeBridge.emitted.some((e) => e.event === "vellomar:panel-ready"),
    null, { timeout: 2000 });
  await close();
});

test("panel-ready counts as sent only when the emit function existed", async () => {
  const { page, close } = await suite.open({ results: BASE, noEvents: true, clock: true });
  await hook(page, "VellomarApplyState", uiState("panel"));
  await page.clock.runFor(100);
  await page.evaluate(() => {
    window.__sent = [];
    window.__vellomarBridge.emit = (event, payload) => window.__sent.push([event, payload]);
  });
  await hook(page, "VellomarApplyState", uiState("panel", { transitionID: 8 }));
  await page.clock.runFor(100);
  const sent = await page.evaluate(() => window.__sent.filter(([event]) => event !== "vellomar:trace"));
  assert.deepEqual(sent, [["vellomar:frame-ready", 8], ["vellomar:panel-ready", undefined]]);
  await close();
});

test("without the shell's event functions nothing is subscribed and hooks still work", async () => {
  const { page, errors, close } = await suite.open({ results: BASE, noEvents: true });
  await hook(page, "VellomarApplyState", uiState("panel"));
  assert.ok((await classes(page)).includes("panel--panel"));
  assert.deepEqual(errors, []);
  await close();
});

test("boot fall-backs for the launch mode and the locale", async () => {
  const cases = [
    { name: "GetLaunchMode fails", results: { GetLaunchMode: { error: "boom" }, GetSystemLocale: { value: "zh-CN" } },
      locale: "en-US", wantLang: "zh-CN", warn: "GetLaunchMode failed, defaulting to shell:" },
    { name: "GetLaunchMode missing", results: { GetSystemLocale: { value: "zh-CN" } },
      locale: "en-US", wantLang: "zh-CN" },
    { name: "GetSystemLocale fails", results: { GetLaunchMode: { value: "shell" }, GetSystemLocale: { error: "nope" } },
      locale: "zh-TW", wantLang: "zh-CN", warn: "GetSystemLocale failed, falling back to navigator.language:" },
    { name: "GetSystemLocale empty", results: { GetLaunchMode: { value: "shell" }, GetSystemLocale: { value: " " } },
      locale: "en-GB", wantLang: "en-US" },
    { name: "GetSystemLocale missing", results: { GetLaunchMode: { value: "shell" } }, locale: "zh-CN", wantLang: "zh-CN" },
  ];
  for (const c of cases) {
    const initScript = `Object.defineProperty(navigator, "language", { get: () => ${JSON.stringify(c.locale)} });`;
    const { page, console: messages, close } = await suite.open({ results: c.results, initScript });
    await settle(page);
    assert.equal(await page.evaluate(() => document.documentElement.lang), c.wantLang, c.name);
    assert.equal(await page.evaluate(() => window.__vellomarPage.getLaunchMode()), "shell", c.name);
    if (c.warn) {
      // A failed GetLaunchMode is asked again before the page gives up on it.
      const warned = () => messages.some((m) => m.type === "warning" && m.text.startsWith(c.warn));
      for (const until = Date.now() + 10_000; !warned() && Date.now() < until;) await page.waitForTimeout(50);
      assert.ok(warned(), `${c.name}: ${JSON.stringify(messages)}`);
    }
    await close();
  }
});

test("launch mode panel lays the page out as the detached panel at boot", async () => {
  const { page, close } = await suite.open({ results: { ...BASE, GetLaunchMode: { value: "panel" } },
    viewport: { width: 792, height: 460 } });
  await settle(page);
  assert.equal(await rootProperty(page, "--panel-scale"), "0.5000");
  await close();
});

test("UIState fixtures give the page the face they describe", async () => {
  const cases = [
    { name: "shell", has: ["panel--orb", "panel--app-shell", "panel--orb-booting"], lacks: ["panel--orb-tucked"] },
    { name: "shell-notification", has: ["panel--orb", "panel--app-shell"], lacks: ["panel--orb-booting"],
      props: { "--orb-size": "35.00px", "--orb-left": "197px" }, card: "update:1.2.0" },
    { name: "shell-tucked", has: ["panel--orb-tucked", "panel--orb-tucked-right"], lacks: ["panel--orb-tucked-left"],
      frame: 4 },
    { name: "panel", has: ["panel--panel", "panel--app-panel"], shell: ["panel-shell--right"], frame: 7, panelReady: true,
      lacks: ["panel--spotlight", "panel--desktop-widget"] },
    { name: "panel-spotlight", has: ["panel--spotlight"], shell: ["panel-shell--center", "panel-shell--spotlight"],
      props: { "--panel-scale": "0.8272" }, frame: 9, panelReady: true },
    { name: "panel-desktop", has: ["panel--desktop-widget", "panel--desktop-idle"], shell: ["panel-shell--desktop"],
      props: { "--desktop-panel-idle-opacity": "0.30" }, frame: 12, panelReady: true },
    { name: "settings", has: ["panel--settings", "panel--app-settings"], props: { "--settings-scale": "1.5000" } },
  ];
  for (const c of cases) {
    const { page, errors, close } = await suite.open({ results: BASE, viewport: { width: 1920, height: 1080 } });
    await settle(page);
    const state = uiState(c.name);
    await push(page, "vellomar:state", state);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 80)))));
    const got = await classes(page);
    for (const cls of c.has) assert.ok(got.includes(cls), `${c.name}: has ${cls} in ${got}`);
    for (const cls of c.lacks ?? []) assert.ok(!got.includes(cls), `${c.name}: lacks ${cls}`);
    for (const cls of c.shell ?? []) assert.ok((await shellClasses(page)).includes(cls), `${c.name}: shell ${cls}`);
    for (const [name, value] of Object.entries(c.props ?? {})) {
      assert.equal(await rootProperty(page, name), value, `${c.name}: ${name}`);
    }
    if (c.card) {
      assert.equal(await page.evaluate(() => document.getElementById("orbNotification").dataset.notificationId), c.card);
    }
    const frames = await frameNumbers(page);
    if (c.frame) assert.equal(frames.at(-1), c.frame, `${c.name}: frame-ready`);
    assert.equal((await emitted(page, "vellomar:panel-ready")).length, c.panelReady ? 1 : 0, `${c.name}: panel-ready`);
    assert.deepEqual(errors, [], c.name);
    await close();
  }
});
