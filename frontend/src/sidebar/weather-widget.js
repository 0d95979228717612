// The built-in weather widget: its markup before data, the live nodes, and
// the in-place update from the sidebar's weather snapshot.
import { escapeHTML, isChinese } from "./format.js";

export const WEATHER_ID = "vellomar.plugin.weather";

const stroke = 'fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"';
const svg = (body) => `<svg class="wp-icon" viewBox="0 0 24 24" width="1em" height="1em" aria-hidden="true" focusable="false">${body}</svg>`;
const CLOUD = '<path d="M7 18h10a4 4 0 0 0 .6-7.95A6 6 0 0 0 6.2 11.1 3.5 3.5 0 0 0 7 18z"/>';
const SUN = '<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4"/>';
const MOON = '<path d="M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z"/>';

export const weatherIcons = {
  location: svg(`<g ${stroke}><path d="M12 21s-6-5.4-6-11a6 6 0 0 1 12 0c0 5.6-6 11-6 11z"/><circle cx="12" cy="10" r="2.2"/></g>`),
  trend: svg(`<g ${stroke}><path d="M3 17l6-6 4 4 8-8"/><path d="M15 7h6v6"/></g>`),
  sun: svg(`<g ${stroke}>${SUN}</g>`),
  moon: svg(`<g ${stroke}>${MOON}</g>`),
  sunCloud: svg(`<g ${stroke}><path d="M8 3v1.5M3.5 8H2M4.6 4.6l1 1M12.4 4.6l-1 1"/><path d="M10.8 8.6A3.5 3.5 0 0 0 5 9.5"/>${CLOUD}</g>`),
  moonCloud: svg(`<g ${stroke}><path d="M11 4a4.5 4.5 0 0 0 5.5 5.5A4.5 4.5 0 1 1 11 4z"/>${CLOUD}</g>`),
  fog: svg(`<g ${stroke}><path d="M4 9h16M3 13h18M5 17h14"/></g>`),
  rain: svg(`<g ${stroke}>${CLOUD.replace("18h10", "15h10").replace("7 18z", "7 15z")}<path d="M8 19l-1 2M12 19l-1 2M16 19l-1 2"/></g>`),
  snow: svg(`<g ${stroke}>${CLOUD.replace("18h10", "15h10").replace("7 18z", "7 15z")}<path d="M8 19h.01M12 20h.01M16 19h.01"/></g>`),
  storm: svg(`<g ${stroke}>${CLOUD.replace("18h10", "15h10").replace("7 18z", "7 15z")}<path d="M12 15l-2 4h3l-2 4"/></g>`),
  cloud: svg(`<g ${stroke}>${CLOUD}</g>`),
  cloudy: svg(`<g ${stroke}><path d="M9 8.5A4.5 4.5 0 0 1 17.5 9"/>${CLOUD}</g>`),
};

export function weatherIcon(key) {
  return weatherIcons[key] ?? weatherIcons.cloud;
}

const isNumber = (v) => typeof v === "number" && Number.isFinite(v);
const clampPercent = (v) => Math.min(100, Math.max(0, v));

/** A snapshot worth showing: ready, or stamped, or holding forecast entries. */
export function isUsableWeather(snapshot) {
  if (!snapshot || typeof snapshot !== "object") return false;
  return snapshot.ready === true || Number(snapshot.updatedUnix) > 0 ||
    (Array.isArray(snapshot.hourly) && snapshot.hourly.length > 0) ||
    (Array.isArray(snapshot.daily) && snapshot.daily.length > 0);
}

/**
 * The range bars of the shown days: insets in percent over the lowest
 * minimum and highest maximum among the days with both readings; a day
 * without both gets no bar (null) and does not shift the others.
 */
export function dailyBars(days) {
  const hasBar = (d) => isNumber(d?.temperatureMinC) && isNumber(d?.temperatureMaxC);
  const barred = days.filter(hasBar);
  const lo = Math.min(...barred.map((d) => d.temperatureMinC));
  const hi = Math.max(...barred.map((d) => d.temperatureMaxC));
  const span = Math.max(1, hi - lo);
  return days.map((d) => {
    if (!hasBar(d)) return null;
    return {
      left: clampPercent(((d.temperatureMinC - lo) / span) * 100),
      right: clampPercent(100 - ((d.temperatureMaxC - lo) / span) * 100),
      hot: d.temperatureMaxC >= 30,
    };
  });
}

/** The parts of the trend line, each only when its reading is there. */
export function trendParts(snapshot, t) {
  const parts = [];
  if (isNumber(snapshot.apparentTemperatureC)) {
    parts.push(`${t("sidebar.weatherFeelsLike")} ${Math.round(snapshot.apparentTemperatureC)}°`);
  }
  if (isNumber(snapshot.windSpeedKph) && snapshot.windSpeedKph > 0) {
    parts.push(`${t("sidebar.weatherWind")} ${Math.round(snapshot.windSpeedKph)} km/h`);
  }
  if (isNumber(snapshot.precipitationProbability)) {
    parts.push(`${t("sidebar.weatherRainChance")} ${Math.round(snapshot.precipitationProbability)}%`);
  }
  return parts;
}

/** The hour of an RFC 3339 time in the machine's zone: "14时" in Chinese, else the locale's numeric hour. */
export function hourLabel(time, locale) {
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return "--";
  if (isChinese(locale)) return `${date.getHours()}时`;
  try {
    return new Intl.DateTimeFormat(locale, { hour: "numeric" }).format(date);
  } catch {
    return String(date.getHours());
  }
}

/** The short weekday of a "YYYY-MM-DD" day, read as a local date. */
export function weekdayLabel(day, locale) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(day ?? ""));
  if (!match) return "--";
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  try {
    return new Intl.DateTimeFormat(locale, { weekday: "short" }).format(date);
  } catch {
    return "--";
  }
}

/** The city shown: locationLabel before its first comma, else the stored location's name or query. */
export function weatherLocationLabel(snapshot, location) {
  const label = String(snapshot?.locationLabel ?? "").split(",")[0].trim();
  if (label) return label;
  const stored = String(location?.name ?? "").trim() || String(location?.query ?? "").trim();
  return stored || "--";
}

function headerButtons(t, label) {
  const title = escapeHTML(t("sidebar.changeCityTitle"));
  return `<button id="sidebarWeatherLocationButton" class="wp-location" type="button" data-plugin-action="change-weather-location"
      aria-label="${title}" title="${title}">${weatherIcons.location}<span class="wp-location__label">${escapeHTML(label)}</span></button>
    <button class="wp-settings plugin-card__action" type="button" data-plugin-action="settings" data-plugin-id="${WEATHER_ID}"
      aria-label="${escapeHTML(t("plugins.settings"))}" title="${escapeHTML(t("plugins.settings"))}">⚙</button>`;
}

function render(entry, context) {
  const { t } = context;
  return `<div class="wp-content">
    <div class="wp-current" data-wp="current"><div class="wp-head">${headerButtons(t, t("sidebar.weatherTitle"))}</div>
      <p class="wp-loading">${escapeHTML(t("sidebar.weatherLoading"))}</p></div>
    <div class="wp-divider"></div>
    <div class="wp-trend" data-wp="trend"></div>
    <div class="wp-hourly" data-wp="hourly"></div>
    <div class="wp-daily" data-wp="daily"></div>
    <div class="wp-meta" data-wp="meta">--</div>
  </div>`;
}

function cacheNodes(doc) {
  const card = doc.querySelector(`.plugin-card[data-plugin-id="${WEATHER_ID}"]`);
  if (!card) return null;
  const find = (name) => card.querySelector(`[data-wp="${name}"]`);
  return {
    card, wpCurrent: find("current"), wpTrend: find("trend"), wpHourly: find("hourly"), wpDaily: find("daily"),
    wpMeta: find("meta"), locationButton: card.querySelector("#sidebarWeatherLocationButton"),
  };
}

function showMessage(nodes, current, trend, meta) {
  nodes.wpCurrent.innerHTML = current;
  nodes.wpTrend.textContent = trend;
  nodes.wpHourly.innerHTML = "";
  nodes.wpDaily.innerHTML = "";
  nodes.wpMeta.textContent = meta;
}

function update(snapshot, location, nodes, fns) {
  if (!nodes?.wpCurrent) return;
  const { t, locale, formatSidebarTemperature: temp, formatSidebarTimeLabel: timeLabel } = fns;
  const label = weatherLocationLabel(snapshot, location);
  const head = `<div class="wp-head">${headerButtons(t, label)}</div>`;
  const failed = !!snapshot?.error && snapshot?.ready !== true;
  if (!snapshot || (!failed && !isUsableWeather(snapshot))) {
    const loading = t("sidebar.weatherLoading");
    showMessage(nodes, `${head}<p class="wp-loading">${escapeHTML(loading)}</p>`, loading, "--");
    return;
  }
  if (failed) {
    const message = String(snapshot.error || t("sidebar.weatherUnavailable"));
    showMessage(nodes, `${head}<p class="wp-error">${escapeHTML(message)}</p>`, t("sidebar.weatherUnavailable"), message);
    return;
  }
  const condition = t(`weather.condition.${snapshot.conditionKey || "unknown"}`);
  nodes.wpCurrent.innerHTML = `${head}
    <div class="wp-now"><span class="wp-now__temp">${escapeHTML(temp(snapshot.temperatureC))}</span>
      <span class="wp-now__icon">${weatherIcon(snapshot.iconKey)}</span></div>
    <div class="wp-now__condition">${escapeHTML(condition)}</div>
    <div class="wp-range"><span>${escapeHTML(t("sidebar.weatherRange"))}</span>
      <span>${escapeHTML(t("sidebar.weatherHigh"))} ${escapeHTML(temp(snapshot.temperatureMaxC))}</span>
      <span>${escapeHTML(t("sidebar.weatherLow"))} ${escapeHTML(temp(snapshot.temperatureMinC))}</span></div>`;
  nodes.wpTrend.innerHTML = `${weatherIcons.trend}<span>${escapeHTML(trendParts(snapshot, t).join(" · "))}</span>`;
  const hourly = (Array.isArray(snapshot.hourly) ? snapshot.hourly : []).slice(0, 6);
  nodes.wpHourly.innerHTML = hourly.map((h) => `<div class="wp-hour"><span class="wp-hour__time">${escapeHTML(hourLabel(h?.time, locale))}</span>
    <span class="wp-hour__icon">${weatherIcon(h?.iconKey)}</span><span class="wp-hour__temp">${escapeHTML(temp(h?.temperatureC))}</span></div>`).join("");
  const days = (Array.isArray(snapshot.daily) ? snapshot.daily : []).slice(0, 4);
  const bars = dailyBars(days);
  const degrees = (v) => `${escapeHTML(temp(v).replace("°", ""))}°`;
  nodes.wpDaily.innerHTML = days.map((d, i) => {
    const bar = bars[i];
    const fill = bar ? `<span class="wp-temp-bar${bar.hot ? " wp-temp-bar-hot" : ""}" data-left="${bar.left}" data-right="${bar.right}"></span>` : "";
    return `<div class="wp-day"><span class="wp-day__name">${escapeHTML(weekdayLabel(d?.date, locale))}</span>
      <span class="wp-day__icon">${weatherIcon(d?.iconKey)}</span><span class="wp-day__min">${degrees(d?.temperatureMinC)}</span>
      <span class="wp-day__track">${fill}</span><span class="wp-day__max">${degrees(d?.temperatureMaxC)}</span></div>`;
  }).join("");
  // The page's policy allows no inline style attributes: the insets go in through the style object.
  for (const bar of nodes.wpDaily.querySelectorAll(".wp-temp-bar")) {
    bar.style.left = `${bar.dataset.left}%`;
    bar.style.right = `${bar.dataset.right}%`;
  }
  nodes.wpMeta.textContent = Number(snapshot.updatedUnix) > 0
    ? t("sidebar.weatherUpdated", { time: timeLabel(snapshot.updatedUnix) }) : t("sidebar.weatherUnavailable");
}

export const weatherDefinition = Object.freeze({
  id: WEATHER_ID, widgetType: "weather", titleKey: "sidebar.weatherTitle", eyebrowKey: "sidebar.weatherEyebrow",
  supportedSizes: ["2x1", "2x2"], defaultSize: "2x2", className: "weather-plugin", includedByDefault: true,
  render, cacheNodes, update,
});
