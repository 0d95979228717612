// The page hooks, the Escape chain and the desktop panel drag.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, calls, classes, hook, rootProperty, settle, uiState } from "./support/harness.mjs";

let suite;
before(async () => { suite = await pageSuite(); });
after(() => suite.close());

const BASE = { GetLaunchMode: { value: "shell" }, GetSystemLocale: { value: "en-US" }, ReturnToOrb: {} };
const VIEWS = ["panel--orb", "panel--panel", "panel--settings"];
const APPS = ["panel--app-shell", "panel--app-panel", "panel--app-settings"];

async function face(page) {
  return page.evaluate(() => {
    const panel = document.getElementById("panel");
    const shell = document.getElementById("panelShell");
    const overlay = document.getElementById("itemFilterOverlay");
    const root = document.documentElement;
    const orb = document.getElementById("orbButton");
    return {
      panel: [...panel.classList],
      shell: [...shell.classList],
      search: overlay.hidden ? "closed" : [...overlay.classList].join(" "),
      views: ["orbView", "panelView", "settingsView"].filter((id) => !document.getElementById(id).hidden),
      scale: root.style.getPropertyValue("--panel-scale"),
      orbSize: root.style.getPropertyValue("--orb-size"),
      orbLeft: [root.style.getPropertyValue("--orb-left"), shell.style.getPropertyValue("--orb-left")],
      idle: [root.style.getPropertyValue("--desktop-panel-idle-opacity"), root.dataset.desktopPanelIdleOpacity],
      orbLabel: [orb.getAttribute("aria-label"), orb.title],
    };
  });
}

function assertGroups(got, label) {
  assert.equal(got.panel.filter((c) => VIEWS.includes(c)).length, 1, `${label}: one view class in ${got.panel}`);
  assert.equal(got.panel.filter((c) => APPS.includes(c)).length, 1, `${label}: one app class in ${got.panel}`);
}

test("each hook's effect on the page", async () => {
  // The clock stands still, so the orb view's next-frame layout waits.
  const { page, errors, close } = await suite.open({ results: BASE, clock: true });
  await settle(page);
  const has = (list, ...items) => items.every((c) => list.includes(c));
  const steps = [
    ["VellomarOpenSearch", [{ desktopSearch: true }], (f) => f.search.includes("panel-search-overlay--desktop-search")],
    ["VellomarPrepareDetachedPanel", ["right", 732, 423, 792, 460, 3], (f) =>
      has(f.panel, "panel--panel", "panel--app-panel", "panel--preparing") && has(f.shell, "panel-shell--right") &&
      f.search === "closed" && f.scale === "0.5000" && f.views.join() === "panelView"],
    ["VellomarFinishPanelReveal", [], (f) => !f.panel.includes("panel--preparing") && f.scale === "0.5051"],
    ["VellomarPrepareSpotlightPanel", [true, 0, 0, 800, 600, 4], (f) =>
      has(f.panel, "panel--spotlight", "panel--preparing") && has(f.shell, "panel-shell--center", "panel-shell--spotlight") &&
      f.search.includes("panel-search-overlay--spotlight") && f.scale === "0.5051"],
    ["VellomarPrepareSpotlightPanel", [false, 1318, 761, 1920, 1080, 5], (f) => f.scale === "0.8272"],
    ["VellomarPrepareDesktopSearchPanel", [1920, 1080, 6], (f) =>
      has(f.panel, "panel--desktop-search") && !f.panel.includes("panel--spotlight") &&
      has(f.shell, "panel-shell--desktop-search", "panel-shell--center") &&
      f.search.includes("panel-search-overlay--desktop-search")],
    ["VellomarPrepareDesktopPanel", [1318, 761, 1318, 761, 7, 40], (f) =>
      has(f.panel, "panel--desktop-widget") && !f.panel.includes("panel--desktop-search") &&
      has(f.shell, "panel-shell--desktop") && f.search === "closed" && f.idle.join() === "0.40,40" &&
      !f.panel.includes("panel--desktop-idle")],
    ["VellomarSetDesktopPanelIdle", [true, 25], (f) => has(f.panel, "panel--desktop-idle") && f.idle.join() === "0.25,25"],
    ["VellomarSetDesktopPanelOpacity", [250], (f) => f.idle.join() === "1.00,100"],
    ["VellomarSetDesktopPanelOpacity", ["x"], (f) => f.idle.join() === "0.14,14"],
    ["VellomarSetDesktopPanelIdle", [false, 30], (f) => !f.panel.includes("panel--desktop-idle")],
    // The desktop panel's viewport override (1318 x 761) is still set: limit 190.
    ["VellomarPrepareCollapse", [500, 500], (f) =>
      has(f.panel, "panel--orb", "panel--app-shell") && !f.panel.includes("panel--desktop-widget") &&
      !f.panel.includes("panel--desktop-idle") && f.orbLeft.join() === "190px,190px" && f.orbSize === "381.00px" &&
      f.views.join() === "orbView"],
    ["VellomarPrepareOrbTucked", ["left"], (f) =>
      has(f.panel, "panel--orb-tucked", "panel--orb-tucked-left") && f.orbLeft.join() === "0px,0px" &&
      f.orbLabel[0] === "Tucked to the screen edge. Hover to bring it back" && f.orbLabel[1] === f.orbLabel[0]],
    ["VellomarPrepareOrbTucked", ["top"], (f) =>
      !f.panel.includes("panel--orb-tucked") && f.orbLabel.join() === "Hover to expand, drag to move,"],
    ["VellomarPrepareOrbTucked", ["right"], (f) => has(f.panel, "panel--orb-tucked-right")],
    ["VellomarPrepareOrbUnfold", ["right", 10, 12], (f) =>
      !f.panel.includes("panel--orb-tucked") && f.orbLeft.join() === "10px,10px"],
    ["VellomarPrepareExpand", ["", 5, 6], (f) =>
      has(f.panel, "panel--panel", "panel--app-shell") && has(f.shell, "panel-shell--left") && f.orbLeft.join() === "5px,5px"],
    ["VellomarPrepareCompactOrb", [], (f) => has(f.panel, "panel--orb") && f.orbLeft.join() === "0px,0px"],
    ["VellomarOpenSearch", [{ spotlight: "yes", desktopSearch: true }], (f) =>
      f.search.includes("desktop-search") && !f.search.includes("--spotlight")],
    ["VellomarCloseSearch", [], (f) => f.search === "closed"],
  ];
  for (const [name, args, check] of steps) {
    await hook(page, name, ...args);
    const got = await face(page);
    assert.ok(check(got), `${name}(${JSON.stringify(args)}): ${JSON.stringify(got)}`);
    assertGroups(got, name);
  }
  assert.deepEqual(errors, []);
  await close();
});

test("viewport override: set by a Prepare hook, dropped by reveal and by the clear hook", async () => {
  const { page, close } = await suite.open({ results: BASE });
  const viewport = () => page.evaluate(() => window.__vellomarPage.getViewportSize());
  await hook(page, "VellomarPrepareDetachedPanel", "left", 1, 1, 792, 460, 0);
  assert.deepEqual(await viewport(), { width: 792, height: 460 });
  await hook(page, "VellomarClearViewportOverride");
  assert.deepEqual(await viewport(), { width: 800, height: 600 });
  await hook(page, "VellomarPrepareDesktopSearchPanel", 0, 460, 0);
  assert.deepEqual(await viewport(), { width: 800, height: 600 }, "a size of 0 sets no override");
  await close();
});

test("FinishPanelReveal lays out the latest state", async () => {
  const { page, close } = await suite.open({ results: BASE, viewport: { width: 1920, height: 1080 } });
  await hook(page, "VellomarApplyState", uiState("panel"));
  await hook(page, "VellomarPrepareDetachedPanel", "right", 732, 423, 792, 460, 8);
  assert.equal(await rootProperty(page, "--panel-scale"), "0.5000");
  await hook(page, "VellomarFinishPanelReveal");
  // 1318 x 761 in a 1920 x 1080 window.
  assert.equal(await rootProperty(page, "--panel-scale"), "0.8272");
  await page.setViewportSize({ width: 792, height: 460 });
  await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--panel-scale") === "0.5000");
  await close();
});

test("Escape: the first open surface closes", async () => {
  const { page, close } = await suite.open({ results: BASE });
  await settle(page);
  const press = () => page.evaluate(() => {
    const event = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    return event.defaultPrevented;
  });
  const setup = (surfaces, state) => page.evaluate(([open, s]) => {
    window.VellomarApplyState(s);
    document.querySelectorAll(".test-surface").forEach((el) => el.remove());
    const add = (parent, attrs) => {
      const el = document.createElement("div");
      el.className = `test-surface ${attrs.className ?? ""}`;
      if (attrs.id) el.id = attrs.id;
      parent.append(el);
      return el;
    };
    if (open.includes("contextMenu")) {
      window.__vellomarItems.items.menus.presentContextMenu([{ label: "entry", onClick() {} }], 10, 10);
    }
    // The sidebar's markup holds the account menu; an older page had none.
    const menu = document.getElementById("accountMenu");
    if (menu) menu.hidden = !open.includes("accountMenu");
    else if (open.includes("accountMenu")) add(document.body, { id: "accountMenu", className: "account-menu" });
    if (open.includes("allApps")) add(document.body, { id: "allAppsPanel" });
    if (open.includes("folderDialog")) {
      const folders = window.__vellomarItems.items.appFolders;
      folders.state.appFolders = [{ id: "app-folder-1-test00", name: "Test", items: [], itemPaths: [] }];
      folders.openFolder("app-folder-1-test00");
    }
    document.getElementById("storeOverlay").hidden = !open.includes("store");
    if (open.includes("search")) window.VellomarOpenSearch({});
    if (open.includes("modal")) window.__dialog = window.__vellomarPage.uiContext.panelConfirm("t", "m");
  }, [surfaces, state]);
  const openNow = () => page.evaluate(() => ({
    contextMenu: !!document.querySelector(".app-folder-context-menu:not([hidden])"),
    accountMenu: !!document.querySelector("#accountMenu:not([hidden])"),
    allApps: !!document.querySelector("#allAppsPanel:not([hidden])"),
    folderDialog: !!document.querySelector(".app-folder-dialog:not([hidden])"),
    store: !document.getElementById("storeOverlay").hidden,
    search: !document.getElementById("itemFilterOverlay").hidden,
    modal: !document.getElementById("panelModal").hidden,
  }));
  const panel = uiState("panel", { transitionID: undefined });
  const pinned = { ...panel, panelPinned: true };
  const rows = [
    { open: ["contextMenu", "store"], closes: "contextMenu", prevented: true },
    { open: ["store", "accountMenu"], closes: "store", prevented: true },
    { open: ["accountMenu", "allApps"], closes: "accountMenu", prevented: true },
    { open: ["allApps", "folderDialog"], closes: "allApps", prevented: true },
    { open: ["folderDialog", "search"], closes: "folderDialog", prevented: true },
    { open: ["search"], closes: "search", prevented: true },
    { open: ["search"], state: pinned, closes: "search", prevented: true },
    { open: [], state: pinned, closes: null, prevented: false },
    { open: [], closes: null, prevented: true, returnToOrb: true },
    { open: [], state: uiState("shell"), closes: null, prevented: false },
  ];
  for (const row of rows) {
    const label = JSON.stringify(row.open) + (row.state === pinned ? " pinned" : "");
    await setup(row.open, row.state ?? panel);
    const before = (await calls(page, "ReturnToOrb")).length;
    assert.equal(await press(), row.prevented, `${label}: default prevented`);
    const now = await openNow();
    for (const name of row.open) assert.equal(now[name], name !== row.closes, `${label}: ${name}`);
    assert.equal((await calls(page, "ReturnToOrb")).length - before, row.returnToOrb ? 1 : 0, `${label}: ReturnToOrb`);
  }

  // An open dialog handles Escape itself: it is dismissed and the panel stays.
  await setup(["modal"], panel);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  const before = (await calls(page, "ReturnToOrb")).length;
  await press();
  assert.equal(await page.evaluate(() => window.__dialog), false);
  assert.equal((await calls(page, "ReturnToOrb")).length, before);
  await close();
});

test("account menu entries and presses outside the menu", async () => {
  const { page, close } = await suite.open({ results: { ...BASE, OpenSettingsWindow: {}, OpenExternalURL: {} } });
  await settle(page);
  const menu = () => page.evaluate(() => {
    document.getElementById("accountMenu")?.remove();
    document.getElementById("sidebarAccountButton")?.remove();
    const button = document.createElement("button");
    button.id = "sidebarAccountButton";
    const m = document.createElement("div");
    m.id = "accountMenu";
    m.className = "account-menu";
    m.innerHTML = `<button id="accountStoreButton">s</button><button id="accountSettingsButton">c</button>
      <button id="accountHelpButton">h</button>`;
    m.style.cssText = "position:fixed;z-index:99;left:0;top:0";
    button.style.cssText = "position:fixed;z-index:99;left:0;top:200px;width:40px;height:20px";
    document.body.append(button, m);
  });
  const menuOpen = () => page.evaluate(() => !document.getElementById("accountMenu").hidden);

  await menu();
  await page.click("#accountSettingsButton");
  assert.equal(await menuOpen(), false);
  assert.equal((await calls(page, "OpenSettingsWindow")).length, 1);

  for (const [locale, url] of [["en-US", "https://vellomar.app/en/help/"], ["zh-CN", "https://vellomar.app/help/"]]) {
    await page.evaluate((l) => window.__vellomarPage.i18n.setLocale(l), locale);
    await menu();
    await page.click("#accountHelpButton");
    assert.deepEqual((await calls(page, "OpenExternalURL")).at(-1).args, [url]);
  }

  await menu();
  await page.click("#accountStoreButton");
  assert.equal(await menuOpen(), false);
  assert.equal(await page.evaluate(() => document.getElementById("storeOverlay").hidden), false, "the store opens");
  await page.evaluate(() => { document.getElementById("storeOverlay").hidden = true; });

  await menu();
  await page.click("#sidebarAccountButton");
  assert.equal(await menuOpen(), true, "a press on the account button keeps the menu");
  await page.mouse.click(5, 300);
  assert.equal(await menuOpen(), false, "a press elsewhere closes it");
  await close();
});

test("desktop panel drag starts near the edge on the background only", async () => {
  const state = uiState("panel-desktop", { desktopPanelIdle: false });
  const open = async (results) => {
    const opened = await suite.open({ results: { ...BASE, ...results }, viewport: { width: 1318, height: 761 }, clock: true });
    await hook(opened.page, "VellomarApplyState", state);
    return opened;
  };
  const rect = (page) => page.evaluate(() => {
    const r = document.getElementById("panelWindow").getBoundingClientRect();
    return { left: r.left, top: r.top, height: r.height };
  });
  const dragging = async (page) => (await classes(page)).includes("panel--desktop-dragging");

  const { page, close } = await open({ BeginDesktopPanelDrag: { hold: true } });
  const r = await rect(page);
  const mid = r.top + r.height / 2;
  await page.mouse.move(r.left + 30, mid);
  await page.mouse.down();
  assert.equal(await dragging(page), false, "30 px inside");
  await page.mouse.up();
  await page.mouse.move(r.left + 10, mid);
  await page.mouse.down();
  assert.equal(await dragging(page), true, "10 px inside");
  assert.equal((await calls(page, "BeginDesktopPanelDrag")).length, 1);
  await page.mouse.up();
  assert.equal(await dragging(page), false, "released");

  await page.mouse.down({ button: "right" });
  assert.equal(await dragging(page), false, "secondary button");
  await page.mouse.up({ button: "right" });

  await page.evaluate(() => {
    const card = document.createElement("div");
    card.className = "plugin-card";
    card.style.cssText = "position:absolute;left:0;top:0;width:200px;height:200px;z-index:9";
    document.getElementById("panelWindow").append(card);
  });
  await page.mouse.move(r.left + 10, r.top + 10);
  await page.mouse.down();
  assert.equal(await dragging(page), false, "plugin card");
  await page.mouse.up();

  // No release: the class goes after 5 s at the latest.
  await page.evaluate(() => {
    const target = document.getElementById("panelWindow");
    const rr = target.getBoundingClientRect();
    target.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, cancelable: true, button: 0,
      clientX: rr.left + 5, clientY: rr.top + rr.height / 2 }));
  });
  assert.equal(await dragging(page), true);
  await page.clock.runFor(4990);
  assert.equal(await dragging(page), true);
  await page.clock.runFor(20);
  assert.equal(await dragging(page), false);
  await close();

  const failing = await open({ BeginDesktopPanelDrag: { error: "no window" } });
  await failing.page.mouse.move(r.left + 10, mid);
  await failing.page.mouse.down();
  await settle(failing.page);
  assert.equal(await dragging(failing.page), false, "a failed call ends the drag");
  await failing.close();
});
