// Helpers of the sidebar page tests: a panel UIState with sidebar data,
// opening the page on it, and reading the grid.
import { hook, settle, uiState } from "./harness.mjs";

export const BASE = { GetLaunchMode: { value: "panel" }, GetSystemLocale: { value: "en-US" } };
export const NOTES = "vellomar.plugin.notes";
export const WEATHER = "vellomar.plugin.weather";

export const READY_MONITOR = {
  ready: true, cpuPercent: 23, memoryPercent: 41, memoryUsedBytes: 6.6 * 1024 ** 3, memoryTotalBytes: 16 * 1024 ** 3,
  networkDownBytesPerSecond: 1.5 * 1048576, networkUpBytesPerSecond: 2048,
};

/** A ready weather snapshot (Hangzhou, four days, six hours). */
export function readyWeather(overrides = {}) {
  const hour = (h, temp, iconKey) => ({ time: `2025-03-10T${String(h).padStart(2, "0")}:00:00+08:00`, temperatureC: temp, iconKey });
  return {
    ready: true, loading: false, error: "", updatedUnix: 1741572000, locationLabel: "Hangzhou, Zhejiang, China",
    conditionKey: "partlyCloudy", iconKey: "sunCloud", temperatureC: 14.4, apparentTemperatureC: 12.6, temperatureMaxC: 18,
    temperatureMinC: 9, windSpeedKph: 11.2, precipitationProbability: 20,
    hourly: [hour(10, 14, "sunCloud"), hour(11, 15, "sun"), hour(12, 17, "sun"), hour(13, 18, "cloudy"), hour(14, 17, "rain"),
      hour(15, 16, "rain")],
    daily: [
      { date: "2025-03-10", temperatureMinC: 9, temperatureMaxC: 18, iconKey: "sunCloud" },
      { date: "2025-03-11", temperatureMinC: 11, temperatureMaxC: 22, iconKey: "rain" },
      { date: "2025-03-12", temperatureMinC: 15, temperatureMaxC: 31, iconKey: "sun" },
      { date: "2025-03-13", temperatureMinC: 8, temperatureMaxC: 14, iconKey: "storm" },
    ],
    ...overrides,
  };
}

/** A panel UIState in the given layout with sidebar data. */
export function sidebarState({ layout = "workspace", weather = readyWeather(), locale = "en-US", ...overrides } = {}) {
  return uiState("panel", {
    transitionID: undefined, locale, layoutMode: layout,
    sidebar: { weather, news: { ready: true, categories: {} } },
    sidebarSettings: { weatherLocation: { name: "Hangzhou", query: "Hangzhou" }, newsSource: "bbc", newsCategories: ["top"] },
    ...overrides,
  });
}

/** An initScript that stores values (JSON) before the page reads them. */
export function stored(values) {
  return Object.entries(values).map(([k, v]) =>
    `localStorage.setItem(${JSON.stringify(k)}, ${JSON.stringify(typeof v === "string" ? v : JSON.stringify(v))});`).join("\n");
}

/** Opens the page and applies a sidebar state. options: suite.open's plus state, results. */
export async function openSidebar(suite, { state, results = {}, ...options } = {}) {
  const opened = await suite.open({
    viewport: { width: 1400, height: 820 }, ...options,
    results: { ...BASE, GetSystemMonitorSnapshot: { value: READY_MONITOR }, ...results },
  });
  await settle(opened.page);
  await hook(opened.page, "VellomarApplyState", state ?? sidebarState());
  await settle(opened.page);
  return opened;
}

/** The grid's cards as "id size@col,row". */
export function gridCards(page) {
  return page.$$eval("#sidebarPluginGrid > .plugin-card", (cards) => cards.map((c) => {
    const size = [...c.classList].find((x) => x.startsWith("plugin-card--size-"))?.slice(18);
    return `${c.dataset.pluginId} ${size}@${c.dataset.pluginCol ?? "-"},${c.dataset.pluginRow ?? "-"}`;
  }));
}

/** The payload of the last "vellomar-trace sidebar" line, or null. */
export function lastSidebarTrace(log) {
  const lines = log.filter((m) => m.text.startsWith("vellomar-trace sidebar "));
  return lines.length ? JSON.parse(lines.at(-1).text.slice("vellomar-trace sidebar ".length)) : null;
}

export const host = (page, fn, ...args) =>
  page.evaluate(([f, a]) => window.__vellomarPage.modules().sidebarHost[f](...a), [fn, args]);
