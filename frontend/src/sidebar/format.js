// The sidebar's texts: clock and date, the system-monitor readings and
// levels, and the formatters handed to the widgets. No DOM.

const MIB = 1048576;
const GIB = 1024 ** 3;
const ZH_WEEKDAYS = ["星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"];

export function isChinese(locale) {
  return String(locale ?? "").toLowerCase().startsWith("zh");
}

export function escapeHTML(value) {
  return String(value ?? "").replace(/[&<>"']/g, (c) =>
    ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
}

/** Two-digit hour and minute in the locale; fallback when formatting fails. */
export function formatClock(date, locale, fallback = "--:--") {
  try {
    return new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" }).format(date);
  } catch {
    return fallback;
  }
}

/** "3月9日 星期一" for Chinese, else the locale's short month, day and short weekday. */
export function formatSidebarDate(date, locale) {
  if (isChinese(locale)) return `${date.getMonth() + 1}月${date.getDate()}日 ${ZH_WEEKDAYS[date.getDay()]}`;
  try {
    return new Intl.DateTimeFormat(locale, { month: "short", day: "numeric", weekday: "short" }).format(date);
  } catch {
    return "--";
  }
}

export function formatRate(bytesPerSecond) {
  const n = Number(bytesPerSecond);
  if (!(n > 0)) return "0 B/s";
  if (n >= MIB) return `${(n / MIB).toFixed(1)} MB/s`;
  if (n >= 1024) return `${Math.round(n / 1024)} KB/s`;
  return `${Math.round(n)} B/s`;
}

export function formatGiB(bytes) {
  const n = Number(bytes);
  return n > 0 ? String(Math.round(n / GIB)) : "--";
}

const percent = (value) => Math.min(100, Math.max(0, Math.round(Number(value) || 0)));

export function networkLoad(down, up) {
  return Math.min(100, Math.round(((Number(down) || 0) + (Number(up) || 0)) / MIB * 4));
}

const LEVELS = { cpu: [72, 90], memory: [72, 88], network: [70, 90] };

export function monitorLevel(kind, value) {
  const [warning, danger] = LEVELS[kind];
  if (value >= danger) return "danger";
  if (value >= warning) return "warning";
  return "normal";
}

/** What the strip shows for a system-monitor snapshot (null or failed: unavailable). */
export function monitorView(snapshot) {
  const ready = snapshot?.ready === true;
  const cpu = percent(snapshot?.cpuPercent);
  const memory = percent(snapshot?.memoryPercent);
  const network = networkLoad(snapshot?.networkDownBytesPerSecond, snapshot?.networkUpBytesPerSecond);
  return {
    ready,
    cpu: { text: ready ? `${cpu}%` : "--%", level: monitorLevel("cpu", ready ? cpu : 0) },
    memory: {
      text: ready ? `${memory}%` : "--%", level: monitorLevel("memory", ready ? memory : 0),
      used: ready ? formatGiB(snapshot.memoryUsedBytes) : "--", total: ready ? formatGiB(snapshot.memoryTotalBytes) : "--",
    },
    network: {
      level: monitorLevel("network", ready ? network : 0),
      down: ready ? formatRate(snapshot.networkDownBytesPerSecond) : "--",
      up: ready ? formatRate(snapshot.networkUpBytesPerSecond) : "--",
    },
  };
}

export function formatSidebarTemperature(value) {
  return typeof value === "number" && Number.isFinite(value) ? `${Math.round(value)}°` : "--";
}

export function formatSidebarTimeLabel(unixSeconds, locale) {
  const n = Number(unixSeconds);
  if (!(n > 0)) return "--";
  return formatClock(new Date(n * 1000), locale, "--");
}

export function formatSidebarRelativeTime(unixSeconds, locale, now = Date.now()) {
  const n = Number(unixSeconds);
  if (!(n > 0)) return "";
  try {
    const format = new Intl.RelativeTimeFormat(locale, { numeric: "auto" });
    const diff = n - now / 1000;
    const abs = Math.abs(diff);
    if (abs < 60) return format.format(Math.round(diff), "second");
    if (abs < 3600) return format.format(Math.round(diff / 60), "minute");
    if (abs < 86400) return format.format(Math.round(diff / 3600), "hour");
    return format.format(Math.round(diff / 86400), "day");
  } catch {
    return formatSidebarTimeLabel(n, locale);
  }
}
