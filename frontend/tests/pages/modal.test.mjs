// The panel dialog queue.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, settle } from "./support/harness.mjs";

let suite;
before(async () => { suite = await pageSuite(); });
after(() => suite.close());

const BASE = { GetLaunchMode: { value: "shell" }, GetSystemLocale: { value: "en-US" } };

/** Starts a dialog in the page; its result lands in window.__results[name]. */
function ask(page, name, method, ...args) {
  return page.evaluate(([n, m, a]) => {
    window.__results ??= {};
    window.__vellomarPage.uiContext[m](...a).then((value) => { window.__results[n] = { value }; });
  }, [name, method, args]);
}
const results = (page) => page.evaluate(() => window.__results ?? {});
const dialog = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const shown = (id) => !$(id).hidden;
  return {
    open: shown("panelModal"),
    title: shown("panelModalTitle") ? $("panelModalTitle").textContent : null,
    body: $("panelModalBody").innerHTML,
    rich: $("panelModalBody").classList.contains("panel-modal__body--rich"),
    field: shown("panelModalField"),
    input: $("panelModalInput").value,
    cancel: shown("panelModalCancel") ? $("panelModalCancel").textContent : null,
    confirm: shown("panelModalConfirm") ? $("panelModalConfirm").textContent : null,
    confirmStyle: [...$("panelModalConfirm").classList].filter((c) => c.startsWith("panel-modal__action--")),
    close: shown("panelModalClose"),
    actions: !document.querySelector(".panel-modal__actions").hidden,
    focus: document.activeElement?.id ?? null,
  };
});

test("queue: first in, first out, the next one 60 ms after the last closed", async () => {
  const { page, close } = await suite.open({ results: BASE, clock: true });
  for (const n of ["one", "two", "three"]) await ask(page, n, "panelConfirm", `Title ${n}`, `Body ${n}`);
  assert.equal((await dialog(page)).title, "Title one");
  await page.click("#panelModalCancel");
  await settle(page);
  assert.deepEqual(await results(page), { one: { value: false } });
  assert.equal((await dialog(page)).open, false);

  // A request made during the pause waits behind the queued ones.
  await ask(page, "four", "panelAlert", "Title four", "");
  await page.clock.runFor(59);
  assert.equal((await dialog(page)).open, false, "59 ms");
  await page.clock.runFor(1);
  assert.equal((await dialog(page)).title, "Title two", "60 ms");
  await page.click("#panelModalConfirm");
  await page.clock.runFor(60);
  assert.equal((await dialog(page)).title, "Title three");
  await page.click("#panelModalConfirm");
  await page.clock.runFor(60);
  assert.equal((await dialog(page)).title, "Title four");
  await page.click("#panelModalConfirm");
  await settle(page);
  assert.deepEqual(await results(page), {
    one: { value: false }, two: { value: true }, three: { value: true }, four: { value: undefined },
  });
  await close();
});

test("kinds: labels, buttons, results and focus", async () => {
  const { page, close } = await suite.open({ results: BASE });
  const cases = [
    { name: "alert", method: "panelAlert", args: ["Saved", "Line one\nLine two"],
      want: { cancel: null, confirm: "Got it", confirmStyle: ["panel-modal__action--primary"], field: false,
        body: "Line one\nLine two", focus: "panelModalConfirm" },
      accept: undefined, dismiss: undefined },
    { name: "confirm", method: "panelConfirm", args: ["Delete?", "<b>x</b>", { danger: true, confirmLabel: "Move to Trash" }],
      want: { cancel: "Cancel", confirm: "Move to Trash", confirmStyle: ["panel-modal__action--danger"],
        body: "&lt;b&gt;x&lt;/b&gt;", rich: false },
      accept: true, dismiss: false },
    { name: "prompt", method: "panelPrompt", args: ["Rename", "Enter a name", "old.txt", { cancelLabel: "No" }],
      want: { cancel: "No", confirm: "OK", field: true, input: "old.txt", focus: "panelModalInput" },
      accept: "old.txt", dismiss: null },
    { name: "prompt without default", method: "panelPrompt", args: ["Name", ""],
      want: { input: "", body: "" }, accept: "", dismiss: null },
    { name: "rich", method: "showPanelModal", args: [{ kind: "alert", title: "", htmlMessage: "<em>hi</em>",
      showCloseButton: true, hideConfirmAction: true }],
      want: { title: null, body: "<em>hi</em>", rich: true, close: true, confirm: null, focus: "panelModalClose" },
      accept: undefined, dismiss: undefined },
  ];
  for (const c of cases) {
    for (const how of ["accept", "dismiss"]) {
      const key = `${c.name}-${how}`;
      await ask(page, key, c.method, ...c.args);
      await page.waitForFunction(() => !document.getElementById("panelModal").hidden);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      const got = await dialog(page);
      for (const [field, value] of Object.entries(c.want)) assert.deepEqual(got[field], value, `${key}: ${field}`);
      if (c.name === "prompt" && how === "accept") {
        assert.deepEqual(await page.evaluate(() => {
          const i = document.getElementById("panelModalInput");
          return [i.selectionStart, i.selectionEnd];
        }), [0, 7], "the prompt's text is selected");
      }
      await page.evaluate((h) => {
        const queue = window.__vellomarPage.modal();
        if (h === "accept") queue.panelModalAcceptCurrent();
        else queue.panelModalDismissCurrent();
      }, how);
      await settle(page);
      assert.deepEqual((await results(page))[key], { value: c[how] }, key);
      await page.waitForFunction(() => document.getElementById("panelModal").hidden);
      await page.waitForTimeout(70);
    }
  }
  await close();
});

test("keys: Enter and Escape in one-line and multiline prompts", async () => {
  const { page, close } = await suite.open({ results: BASE });
  const open = async (name, options) => {
    await ask(page, name, "panelPrompt", "Note", "", "", options);
    await page.waitForFunction(() => document.activeElement?.id === "panelModalInput");
  };
  await open("single", {});
  await page.keyboard.type("a b");
  await page.keyboard.press("Enter");
  await settle(page);
  assert.deepEqual((await results(page)).single, { value: "a b" });
  await page.waitForTimeout(70);

  await open("multi", { multiline: true });
  await page.keyboard.type("one");
  await page.keyboard.press("Enter");
  await page.keyboard.type("two");
  assert.equal((await results(page)).multi, undefined, "Enter alone breaks the line");
  await page.keyboard.press("Control+Enter");
  await settle(page);
  assert.deepEqual((await results(page)).multi, { value: "one\ntwo" });
  await page.waitForTimeout(70);

  await open("escape", { multiline: true });
  await page.keyboard.press("Escape");
  await settle(page);
  assert.deepEqual((await results(page)).escape, { value: null });
  await close();
});

test("keys outside the input, and a form inside a rich body", async () => {
  const { page, close } = await suite.open({ results: BASE });
  await ask(page, "enter", "panelConfirm", "Sure?", "");
  await page.waitForFunction(() => document.activeElement?.id === "panelModalConfirm");
  await page.focus("#panelModalCancel");
  await page.keyboard.press("Enter");
  await settle(page);
  assert.deepEqual((await results(page)).enter, { value: true }, "Enter accepts, also on the cancel button");
  // The Enter that accepted must not click a button of a later dialog.
  await page.waitForTimeout(70);

  await ask(page, "form", "showPanelModal", { kind: "alert", title: "Feedback", showCloseButton: true,
    hideActions: true, htmlMessage: "<form><input id='fb'></form>" });
  await page.waitForFunction(() => !document.getElementById("panelModal").hidden);
  // The page's security policy runs no inline handler: the body's form is kept from submitting from here.
  await page.evaluate(() => document.querySelector("#panelModal form").addEventListener("submit", (e) => e.preventDefault()));
  await page.focus("#fb");
  await page.keyboard.press("Enter");
  await settle(page);
  assert.equal((await results(page)).form, undefined, "Enter in a body form does not accept");
  assert.equal((await dialog(page)).actions, false);
  await page.keyboard.press("Escape");
  await settle(page);
  assert.deepEqual((await results(page)).form, { value: undefined });
  await page.waitForTimeout(70);

  for (const [name, closeWith, position] of [["close", "#panelModalClose"], ["backdrop", "#panelModalBackdrop", { x: 2, y: 2 }]]) {
    await ask(page, name, "showPanelModal", { kind: "confirm", title: "x", showCloseButton: true, hideActions: true });
    await page.waitForFunction(() => !document.getElementById("panelModal").hidden);
    await page.click(closeWith, position ? { position } : {});
    await settle(page);
    assert.deepEqual((await results(page))[name], { value: false }, name);
    await page.waitForTimeout(70);
  }
  await close();
});

test("closing does nothing while no dialog is open, and resolves only its own request", async () => {
  const { page, close } = await suite.open({ results: BASE, clock: true });
  await page.evaluate(() => {
    const ui = window.__vellomarPage.uiContext;
    ui.resolvePanelModal("x");
    ui.panelModalDismissCurrent();
    document.getElementById("panelModalConfirm").click();
  });
  await ask(page, "a", "panelConfirm", "A", "");
  await ask(page, "b", "panelConfirm", "B", "");
  await page.evaluate(() => {
    document.getElementById("panelModalConfirm").click();
    document.getElementById("panelModalConfirm").click();
    window.__vellomarPage.uiContext.resolvePanelModal("late");
  });
  await settle(page);
  assert.deepEqual(await results(page), { a: { value: true } });
  await page.clock.runFor(60);
  assert.equal((await dialog(page)).title, "B");
  await close();
});

test("without the dialog element every request resolves at once as dismissed", async () => {
  const initScript = `document.addEventListener("readystatechange", () => {
    if (document.readyState === "interactive") document.getElementById("panelModal")?.remove();
  });`;
  const { page, errors, close } = await suite.open({ results: BASE, initScript });
  const got = await page.evaluate(async () => {
    const ui = window.__vellomarPage.uiContext;
    return [await ui.panelPrompt("t", "m", "v"), await ui.panelConfirm("t", "m"), await ui.panelAlert("t", "m")];
  });
  assert.deepEqual(got, [null, false, undefined]);
  assert.deepEqual(errors, []);
  await close();
});

test("a hostile item name in a dialog renders as text, with the body's line break kept", async () => {
  const { page, close } = await suite.open({ results: BASE });
  const name = '<img src=x onerror="window.__pwned=1">$&.txt';
  const got = await page.evaluate(async (label) => {
    const ui = window.__vellomarPage.uiContext;
    const t = window.__vellomarPage.t;
    window.__vellomarPage.i18n.setLocale("en-US");
    ui.panelConfirm(t("dialog.deleteItem.title"), t("dialog.deleteItem.body", { label }), { danger: true,
      confirmLabel: t("dialog.deleteItem.confirm") });
    await new Promise((r) => setTimeout(r, 50));
    const body = document.getElementById("panelModalBody");
    return {
      text: body.textContent,
      images: body.querySelectorAll("img").length,
      whiteSpace: getComputedStyle(body).whiteSpace,
      lines: body.getClientRects()[0].height > 30,
      pwned: window.__pwned ?? 0,
    };
  }, name);
  assert.deepEqual(got, {
    text: `Delete "${name}"?\nIt moves to the Trash, where you can restore it if needed.`,
    images: 0, whiteSpace: "pre-wrap", lines: true, pwned: 0,
  });
  await close();
});
