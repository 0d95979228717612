// The sidebar's texts: monitor readings and levels, clock and date in both
// languages, and the weather widget's bars, trend line and labels.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  formatRate, formatGiB, monitorLevel, monitorView, networkLoad, formatClock, formatSidebarDate, formatSidebarTemperature,
  escapeHTML,
} from "../../src/sidebar/format.js";
import { dailyBars, trendParts, weekdayLabel, weatherLocationLabel, isUsableWeather } from "../../src/sidebar/weather-widget.js";
import { normalizeNotes } from "../../src/sidebar/notes-widget.js";

test("monitor rates, sizes and the network load", () => {
  const rates = [[0, "0 B/s"], [-5, "0 B/s"], [Number.NaN, "0 B/s"], [512, "512 B/s"], [1023, "1023 B/s"], [2048, "2 KB/s"],
    [1.5 * 1048576, "1.5 MB/s"], [1048576, "1.0 MB/s"]];
  for (const [value, text] of rates) assert.equal(formatRate(value), text, String(value));
  assert.equal(formatGiB(16 * 1024 ** 3), "16");
  assert.equal(formatGiB(0), "--");
  assert.equal(networkLoad(25 * 1048576, 0), 100, "25 MiB/s is full load");
  assert.equal(networkLoad(40 * 1048576, 40 * 1048576), 100, "capped");
  assert.equal(networkLoad(1048576, 1048576), 8);
});

test("monitor levels at their thresholds", () => {
  const cases = [["cpu", 71, "normal"], ["cpu", 72, "warning"], ["cpu", 89, "warning"], ["cpu", 90, "danger"],
    ["memory", 87, "warning"], ["memory", 88, "danger"], ["network", 69, "normal"], ["network", 70, "warning"], ["network", 90, "danger"]];
  for (const [kind, value, level] of cases) assert.equal(monitorLevel(kind, value), level, `${kind} ${value}`);
});

test("monitor view: ready readings are rounded and clamped; not ready shows dashes", () => {
  const view = monitorView({ ready: true, cpuPercent: 71.6, memoryPercent: 130, memoryUsedBytes: 6.4 * 1024 ** 3,
    memoryTotalBytes: 16 * 1024 ** 3, networkDownBytesPerSecond: 2048, networkUpBytesPerSecond: 0 });
  assert.deepEqual([view.cpu.text, view.cpu.level, view.memory.text, view.memory.level], ["72%", "warning", "100%", "danger"]);
  assert.deepEqual([view.memory.used, view.memory.total, view.network.down, view.network.up], ["6", "16", "2 KB/s", "0 B/s"]);
  const off = monitorView({ ready: false, cpuPercent: 95 });
  assert.deepEqual([off.ready, off.cpu.text, off.cpu.level, off.memory.used, off.network.down], [false, "--%", "normal", "--", "--"]);
  assert.equal(monitorView(null).ready, false);
});

test("clock and date for a fixed local moment in both languages", () => {
  const moment = new Date(2025, 2, 9, 8, 5); // Sunday 9 March 2025, 08:05 local
  assert.equal(formatClock(moment, "en-US"), "08:05 AM");
  assert.equal(formatClock(moment, "zh-CN"), "08:05");
  assert.equal(formatSidebarDate(moment, "zh-CN"), "3月9日 星期日");
  assert.equal(formatSidebarDate(new Date(2025, 2, 10), "zh-CN"), "3月10日 星期一");
  assert.equal(formatSidebarDate(moment, "en-US"), "Sun, Mar 9");
  assert.equal(formatClock(new Date(Number.NaN), "en-US"), "--:--", "a date that cannot be formatted");
});

test("daily bars: insets over the shown days with numeric readings; hot from 30", () => {
  assert.deepEqual(dailyBars([{ temperatureMinC: 10, temperatureMaxC: 20 }, { temperatureMinC: 15, temperatureMaxC: 30 }]),
    [{ left: 0, right: 50, hot: false }, { left: 25, right: 0, hot: true }]);
  // A day without readings has no bar and does not stretch the range; no NaN anywhere.
  const bars = dailyBars([{ temperatureMinC: 10, temperatureMaxC: 20 }, { date: "2025-03-11" }, { temperatureMinC: 12 }]);
  assert.deepEqual(bars, [{ left: 0, right: 0, hot: false }, null, null]);
  assert.deepEqual(dailyBars([{ temperatureMinC: 10, temperatureMaxC: 20 }, { temperatureMaxC: 40 }, { temperatureMinC: -5 }]),
    [{ left: 0, right: 0, hot: false }, null, null], "a day with one reading only does not shift the others");
  assert.deepEqual(dailyBars([{ temperatureMinC: 5, temperatureMaxC: 5 }]), [{ left: 0, right: 100, hot: false }], "span at least 1");
  assert.deepEqual(dailyBars([{ temperatureMinC: 0, temperatureMaxC: 0 }, { temperatureMinC: -4, temperatureMaxC: 0 }]),
    [{ left: 100, right: 0, hot: false }, { left: 0, right: 0, hot: false }], "0 is a reading");
});

test("trend line parts appear only with their readings; 0 °C is a reading", () => {
  const t = (key) => ({ "sidebar.weatherFeelsLike": "Feels like", "sidebar.weatherWind": "Wind", "sidebar.weatherRainChance": "Rain" })[key];
  const cases = [
    [{ apparentTemperatureC: 0, windSpeedKph: 12.4, precipitationProbability: 0 }, ["Feels like 0°", "Wind 12 km/h", "Rain 0%"]],
    [{ apparentTemperatureC: -2.6, windSpeedKph: 0 }, ["Feels like -3°"]],
    [{ windSpeedKph: 3 }, ["Wind 3 km/h"]],
    [{}, []],
  ];
  for (const [snapshot, parts] of cases) assert.deepEqual(trendParts(snapshot, t), parts, JSON.stringify(snapshot));
  assert.equal(formatSidebarTemperature(0), "0°");
  assert.equal(formatSidebarTemperature(-0.4), "0°", "no minus zero");
  assert.equal(formatSidebarTemperature(undefined), "--");
});

test("weather labels: local weekday of a date key, the city before the comma, usable snapshots", () => {
  assert.equal(weekdayLabel("2025-03-10", "en-US"), "Mon", "a local date, not UTC midnight");
  assert.equal(weekdayLabel("2025-03-10", "zh-CN"), "周一");
  assert.equal(weekdayLabel("10/03/2025", "en-US"), "--");
  assert.equal(weatherLocationLabel({ locationLabel: " Hangzhou , Zhejiang, China" }, null), "Hangzhou");
  assert.equal(weatherLocationLabel({}, { name: "", query: "Lisbon" }), "Lisbon");
  assert.equal(weatherLocationLabel(null, null), "--");
  const usable = [[{ ready: true }, true], [{ updatedUnix: 5 }, true], [{ hourly: [{}] }, true], [{ loading: true }, false],
    [{ loading: true, hourly: [], daily: [] }, false], [null, false]];
  for (const [snapshot, expected] of usable) assert.equal(isUsableWeather(snapshot), expected, JSON.stringify(snapshot));
});

test("notes normalise to text ids and trimmed texts; markup text is escaped", () => {
  assert.deepEqual(normalizeNotes([{ id: 7, text: "  milk \n", createdAt: "5", updatedAt: 9 }, { id: "", text: "x" },
    { id: "b", text: "   " }, null, { id: "c", text: 3 }]), [{ id: "7", text: "milk", createdAt: 5, updatedAt: 9 }]);
  assert.equal(escapeHTML(`<b a="1">'&`), "&lt;b a=&quot;1&quot;&gt;&#39;&amp;");
});
