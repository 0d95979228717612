// Helpers of the items page tests: the desktop fixture inside a panel
// UIState, opening the page on it, and reading what it shows.
import { readFileSync } from "node:fs";
import path from "node:path";
import { frontendDir, hook, settle, uiState } from "./harness.mjs";

export const desktopFixture = JSON.parse(readFileSync(path.join(frontendDir, "tests/fixtures/items/desktop.json"), "utf8"));
export const BASE = { GetLaunchMode: { value: "panel" }, GetSystemLocale: { value: "en-US" } };

/** A panel UIState whose desktop holds items (the fixture's by default). */
export function panelWithItems(items = desktopFixture.items, overrides = {}) {
  const state = uiState("panel", { transitionID: undefined, locale: "en-US", ...overrides });
  return { ...state, desktop: { ...state.desktop, items } };
}

/** An initScript that stores view preferences before the page reads them. */
export function storedValues(values) {
  return Object.entries(values).map(([k, v]) => `localStorage.setItem(${JSON.stringify(k)}, ${JSON.stringify(JSON.stringify(v))});`).join("\n");
}

/** Opens the page and applies a panel state with the items. options: suite.open's plus items, state, results. */
export async function openItems(suite, { items, state, results = {}, ...options } = {}) {
  const opened = await suite.open({ viewport: { width: 1400, height: 820 }, ...options, results: { ...BASE, ...results } });
  await settle(opened.page);
  await hook(opened.page, "VellomarApplyState", state ?? panelWithItems(items));
  await settle(opened.page);
  return opened;
}

export const texts = (page, selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent));
export const activeTab = (page) => page.$eval(".tab-button--active", (b) => b.dataset.tab).catch(() => null);

/** Generated items: count of them in one category, names from a list of first letters. */
export function generated(count, { category = "document", letters = ["a"], ext = ".txt" } = {}) {
  return Array.from({ length: count }, (_, i) => {
    const name = `${letters[i % letters.length]}file ${i}${ext}`;
    return { id: `/d/${name}`, name, path: `/d/${name}`, pathURI: `file:///d/${encodeURIComponent(name)}`, source: "user",
      kind: "file", category, extension: ext, isDirectory: false, modifiedUnix: 1_736_000_000 - i * 60, iconDataURI: "" };
  });
}

/** Dispatches a drag event with a DataTransfer on an element (types and data readable in the test). */
export function dispatchDrag(page, selector, type, { data = {}, dropEffect, transferName = "__dt" } = {}) {
  return page.evaluate(([s, type, data, dropEffect, name]) => {
    const node = typeof s === "string" ? document.querySelector(s) : s;
    let dt = window[name];
    if (!dt || type === "dragstart") {
      dt = new DataTransfer();
      window[name] = dt;
    }
    for (const [k, v] of Object.entries(data)) dt.setData(k, v);
    if (dropEffect) dt.dropEffect = dropEffect;
    const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt });
    node.dispatchEvent(event);
    return { types: [...dt.types], prevented: event.defaultPrevented };
  }, [selector, type, data, dropEffect ?? null, transferName]);
}
