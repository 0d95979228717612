// The markup skeleton and the translation of the document.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, settle, uiState } from "./support/harness.mjs";
import { desktopFixture } from "./support/items.mjs";
import zhCN from "../../src/i18n/catalog-zh-CN.js";
import enUS from "../../src/i18n/catalog-en-US.js";

let suite;
before(async () => { suite = await pageSuite(); });
after(() => suite.close());

const BASE = { GetLaunchMode: { value: "shell" }, GetSystemLocale: { value: "zh-CN" } };

test("skeleton: ids, tags, classes and order", async () => {
  const { page, errors, close } = await suite.open({ results: BASE });
  const tree = await page.evaluate(() => {
    const describe = (el) => ({ id: el.id, tag: el.tagName.toLowerCase(), classes: [...el.classList], hidden: el.hidden });
    const panel = document.getElementById("panel");
    const ids = (el) => [...el.children].map((c) => c.id || `.${c.className}`);
    const byId = (id) => document.getElementById(id);
    return {
      lang: document.documentElement.lang,
      title: document.title,
      panel: describe(panel),
      bodyChildren: [...document.body.children].map((c) => c.id),
      panelChildren: [...panel.children].map(describe),
      panelViewPath: ["panelShell", "panelWrap", "panelCanvas"].map((id) => [byId(id).parentElement.id, describe(byId(id))]),
      canvasChildren: ids(byId("panelCanvas")),
      layout: [...byId("panelWindow").querySelector(".panel-layout").children].map((c) => [...c.classList].join(" ")),
      windowChildren: [...byId("panelWindow").children].map((c) => c.className),
      mainChildren: [...document.querySelector(".panel-main").children].map((c) => c.id || c.className),
      toolbar: [...document.querySelector(".panel-toolbar").children].map((c) => c.id),
      scroll: [...byId("contentScroll").children].map((c) => c.id),
      appSidebarParent: byId("appSidebar").parentElement.className,
      orbChildren: [...byId("orbButton").children].map((c) => c.id || c.className),
      coreChildren: [...document.querySelector(".orb__core").children].map((c) => c.getAttribute("class")),
      hint: [byId("orbBootHint").getAttribute("role"), byId("orbBootHint").getAttribute("aria-live"), byId("orbBootHint").hidden],
      card: [byId("orbNotification").getAttribute("role"), byId("orbNotification").getAttribute("aria-live"),
        byId("orbNotification").hidden, ...ids(byId("orbNotification"))],
      modal: [...byId("panelModal").querySelectorAll("[id]")].map((c) => c.id),
      searchOverlay: [...byId("itemFilterOverlay").querySelectorAll("[id]")].map((c) => c.id),
      modalInputTag: byId("panelModalInput").tagName.toLowerCase(),
      modalInputAttrs: [byId("panelModalInput").getAttribute("autocomplete"), byId("panelModalInput").spellcheck],
    };
  });
  assert.equal(tree.lang, "zh-CN");
  assert.equal(tree.title, "Vellomar");
  assert.deepEqual(tree.panel, { id: "panel", tag: "main", classes: ["panel", "panel--orb", "panel--app-shell"], hidden: false });
  assert.deepEqual(tree.panelChildren.map((c) => [c.id, c.hidden]), [
    ["orbButton", false], ["orbNotification", true], ["orbView", false], ["panelView", true],
    ["settingsView", true], ["storeOverlay", true], ["accountAvatarInput", true], ["authModal", true], ["panelModal", true],
  ]);
  const classesOf = Object.fromEntries(tree.panelChildren.map((c) => [c.id, c.classes]));
  assert.deepEqual(classesOf.orbButton, ["orb", "orb--shared"]);
  assert.deepEqual(classesOf.orbView, ["view", "view--orb"]);
  assert.deepEqual(classesOf.panelView, ["view", "view--panel"]);
  assert.deepEqual(classesOf.settingsView, ["view", "view--settings"]);
  assert.deepEqual(tree.panelViewPath, [
    ["panelView", { id: "panelShell", tag: "div", classes: ["panel-shell", "panel-shell--left"], hidden: false }],
    ["panelShell", { id: "panelWrap", tag: "div", classes: ["file-panel-wrap"], hidden: false }],
    ["panelWrap", { id: "panelCanvas", tag: "div", classes: ["panel-canvas"], hidden: false }],
  ]);
  assert.deepEqual(tree.canvasChildren, ["panelWindow", "itemFilterOverlay"]);
  assert.deepEqual(tree.windowChildren, ["panel-layout"]);
  assert.deepEqual(tree.layout, ["info-sidebar", "panel-divider panel-divider--soft", "app-sidebar", "panel-divider", "panel-main"]);
  assert.equal(tree.appSidebarParent, "app-sidebar");
  assert.deepEqual(tree.mainChildren, ["panel-toolbar", "contentScroll", "quickCreateButton"]);
  assert.deepEqual(tree.toolbar, ["tabBar", "itemFilterToggle", "panelPinButton"]);
  assert.deepEqual(tree.searchOverlay, ["itemFilterOverlayBackdrop", "itemFilterInput", "itemFilterClear", "itemFilterHint",
    "itemFilterResults"]);
  assert.deepEqual(tree.scroll, ["tabContent"]);
  assert.deepEqual(tree.orbChildren, ["orb__halo", "orb__pulse orb__pulse--a", "orb__pulse orb__pulse--b",
    "orb__pulse orb__pulse--c", "orb__core", "orb__boot-progress", "orbBootHint"]);
  assert.deepEqual(tree.coreChildren, ["orb__glyph", "orb__shine"]);
  assert.deepEqual(tree.hint, ["status", "polite", true]);
  assert.deepEqual(tree.card, ["status", "polite", true, "orbNotificationTitle", "orbNotificationActions"]);
  assert.deepEqual(tree.modal, ["panelModalBackdrop", "panelModalTitle", "panelModalClose", "panelModalBody",
    "panelModalField", "panelModalInput", "panelModalCancel", "panelModalConfirm"]);
  assert.equal(tree.modalInputTag, "textarea");
  assert.deepEqual(tree.modalInputAttrs, ["off", false]);
  assert.deepEqual(errors, []);
  await close();
});

test("the system locale translates the document and a state switches it without listeners", async () => {
  const { page, close } = await suite.open({ results: { ...BASE, GetSystemLocale: { value: "en_US" } } });
  await settle(page);
  const read = () => page.evaluate(() => ({
    lang: document.documentElement.lang,
    orb: document.getElementById("orbButton").getAttribute("aria-label"),
    backdrop: document.getElementById("panelModalBackdrop").getAttribute("aria-label"),
  }));
  assert.deepEqual(await read(), { lang: "en-US", orb: "Hover to expand, drag to move", backdrop: "Close" });

  await page.evaluate(() => {
    window.__localeCalls = [];
    window.__vellomarPage.i18n.onLocaleChange((l) => window.__localeCalls.push(l));
  });
  await page.evaluate((s) => window.VellomarApplyState(s), uiState("shell", { locale: "zh-CN" }));
  assert.deepEqual(await read(), { lang: "zh-CN", orb: "悬停展开，拖动移动", backdrop: "关闭" });
  assert.deepEqual(await page.evaluate(() => window.__localeCalls), []);
  await close();
});

test("translation attributes and setting the same locale again", async () => {
  const { page, close } = await suite.open({ results: BASE });
  await settle(page);
  const result = await page.evaluate(() => {
    const i18n = window.__vellomarPage.i18n;
    const host = document.createElement("div");
    host.innerHTML = `
      <span id="a" data-i18n="common.save">x</span>
      <span id="b" data-i18n-html="search.hint">x</span>
      <input id="c" data-i18n-placeholder="search.placeholder">
      <button id="d" data-i18n-attr="aria-label:modal.close; ;title;:x"></button>
      <span id="e" data-i18n-default="common.close">x</span>
      <span id="f" data-i18n="no.such.key">x</span>`;
    document.body.append(host);
    const calls = [];
    i18n.onLocaleChange((l) => calls.push(l));
    i18n.setLocale("en-US");
    const d = host.querySelector("#d");
    const en = {
      a: host.querySelector("#a").textContent,
      b: host.querySelector("#b").innerHTML,
      kbd: host.querySelector("#b kbd")?.textContent,
      c: host.querySelector("#c").placeholder,
      d: [d.getAttribute("aria-label"), d.hasAttribute("title"), d.attributes.length],
      e: host.querySelector("#e").textContent,
      f: host.querySelector("#f").textContent,
    };
    host.querySelector("#a").textContent = "changed";
    i18n.setLocale("en_us");
    return { en, again: host.querySelector("#a").textContent, calls };
  });
  assert.deepEqual(result.en, {
    a: "Save", b: "Press <kbd>Esc</kbd> to close", kbd: "Esc", c: "Search apps, files and folders",
    d: ["Close", false, 3], e: "Close", f: "no.such.key",
  });
  assert.equal(result.again, "Save");
  assert.deepEqual(result.calls, ["en-US"]);
  await close();
});

// Every text the panel shows, split where the page joins parts with " · ",
// with the labels, tooltips and placeholders of the elements shown.
function shownTexts(page) {
  return page.evaluate(() => {
    const out = new Set();
    const add = (value) => {
      for (const part of String(value ?? "").split(" · ")) if (part.trim()) out.add(part.trim());
    };
    const shown = (node) => node?.checkVisibility({ visibilityProperty: true }) === true;
    const walker = document.createTreeWalker(document.getElementById("panel"), NodeFilter.SHOW_TEXT);
    while (walker.nextNode()) if (shown(walker.currentNode.parentElement)) add(walker.currentNode.nodeValue);
    for (const node of document.querySelectorAll("#panel *")) {
      if (!shown(node)) continue;
      for (const name of ["aria-label", "title", "placeholder"]) if (node.hasAttribute(name)) add(node.getAttribute(name));
    }
    return [...out];
  });
}

// The catalogue texts of one language that the other never shows.
function onlyIn(catalog, other) {
  const theirs = new Set(Object.values(other));
  return new Set(Object.entries(catalog).filter(([key, text]) => other[key] !== text && !theirs.has(text) &&
    !text.includes("{")).map(([, text]) => text));
}

test("a state in the other language leaves no text of the first one: sidebar, account, items, launcher and places", async () => {
  const TRASH = "::{645FF040-5081-101B-9F08-00AA002F954E}";
  const trash = { id: TRASH, name: "Trash", path: TRASH, pathURI: TRASH, source: "user", kind: "application",
    category: "application", extension: "", isDirectory: false, modifiedUnix: 0, iconDataURI: "" };
  const items = [...desktopFixture.items, trash];
  const catalogs = { "zh-CN": zhCN, "en-US": enUS };
  for (const [from, to] of [["en-US", "zh-CN"], ["zh-CN", "en-US"]]) {
    const { page, errors, close } = await suite.open({
      viewport: { width: 1400, height: 820 }, locale: from,
      results: { GetLaunchMode: { value: "panel" }, GetSystemLocale: { value: from } },
    });
    await settle(page);
    const state = (locale) => {
      const panel = uiState("panel", { transitionID: undefined, locale });
      return { ...panel, desktop: { ...panel.desktop, items } };
    };
    await page.evaluate((st) => window.VellomarApplyState(st), state(from));
    await settle(page);
    await page.evaluate((st) => window.VellomarApplyState(st), state(to));
    await settle(page);
    const shown = await shownTexts(page);
    const foreign = onlyIn(catalogs[from], catalogs[to]);
    assert.deepEqual(shown.filter((text) => foreign.has(text)), [], `${from} texts left after switching to ${to}`);
    // The desktop's own places are named in the page's language; a desktop's folder name is not repeated.
    assert.ok(shown.includes(to === "zh-CN" ? "回收站" : "Trash"), `the Trash in ${to}`);
    assert.ok(!shown.includes(to === "zh-CN" ? "Trash" : "回收站"), `no Trash of ${from}`);
    assert.ok(shown.includes(catalogs[to]["source.userDesktop"]), "rows with their location lines show");
    assert.ok(!shown.includes("Desktop"), "no raw folder name of the desktop");
    assert.deepEqual(errors, []);
    await close();
  }
});
