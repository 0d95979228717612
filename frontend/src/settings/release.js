// The release feed as the settings pages read it: version order, the
// download address, the release notes of a language and sizes in MB.

export const RELEASE_CHECK_PATH = "/app/releases/latest?platform=linux-x64";
export const PLATFORM_KEYS = Object.freeze(["linux-x64", "linux-amd64"]);
export const FALLBACK_VERSION = "0.0.0";

const text = (value) => (typeof value === "string" ? value.trim() : "");
const isRecord = (value) => !!value && typeof value === "object" && !Array.isArray(value);

function cleanVersion(version) {
  return String(version ?? "").trim().toLowerCase().replace(/^v/, "");
}

/** The numeric parts: cut at the first "-" or "+", split at ".", a part that is not a number is 0. */
export function versionParts(version) {
  const core = cleanVersion(version).split(/[-+]/)[0];
  return core.split(".").map((part) => (/^\s*\d+\s*$/.test(part) ? Number.parseInt(part, 10) : 0));
}

function isPrerelease(version) {
  return cleanVersion(version).split("+")[0].includes("-");
}

/** -1, 0 or 1; missing parts count 0, and a pre-release sorts below the same version. */
export function compareVersions(a, b) {
  const pa = versionParts(a);
  const pb = versionParts(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i += 1) {
    const x = pa[i] ?? 0;
    const y = pb[i] ?? 0;
    if (x !== y) return x < y ? -1 : 1;
  }
  const ra = isPrerelease(a);
  const rb = isPrerelease(b);
  if (ra === rb) return 0;
  return ra ? -1 : 1;
}

/** The platform entry of a manifest's files: the first of the Linux keys. */
export function platformEntry(manifest) {
  const files = isRecord(manifest?.files) ? manifest.files : {};
  for (const key of PLATFORM_KEYS) if (isRecord(files[key])) return files[key];
  return null;
}

/** A text escaped as a query component the way the native side does it: a blank is "+". */
function queryEscape(value) {
  return encodeURIComponent(value)
    .replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`)
    .replace(/%20/g, "+");
}

/**
 * The download address for a release key under "app/releases/", or "": the
 * native side's rule, so that both derive the same address.
 */
export function keyAddress(key, baseUrl) {
  const k = (typeof key === "string" ? key : "").replaceAll("\\", "/").trim();
  if (!k || k.includes("..") || k.includes("?") || k.includes("#") || k.endsWith("/")) return "";
  const path = k.replace(/^\/+/, "");
  if (!path.startsWith("app/releases/")) return "";
  const base = String(baseUrl ?? "").replace(/\/+$/, "");
  if (!base) return "";
  try {
    return `${base}/app/releases/download?key=${queryEscape(path)}`;
  } catch {
    return "";  // not text that can be encoded (a lone surrogate)
  }
}

/**
 * The manifest's address, else the platform entry's, else the first key that
 * gives an address (the manifest's key and object key, then the entry's).
 */
export function releaseDownloadUrl(manifest, baseUrl) {
  const entry = platformEntry(manifest) ?? {};
  const direct = text(manifest?.downloadUrl) || text(entry.url);
  if (direct) return direct;
  for (const key of [manifest?.key, manifest?.objectKey, entry.key, entry.objectKey]) {
    const address = keyAddress(key, baseUrl);
    if (address) return address;
  }
  return "";
}

const positiveNumber = (value) => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0);

/** The release record of a manifest for the running version. */
export function releaseFromManifest(manifest, currentVersion, baseUrl) {
  const entry = platformEntry(manifest) ?? {};
  const named = text(manifest?.latestVersion) || text(manifest?.version);
  return {
    currentVersion,
    latestVersion: named || currentVersion,
    updateAvailable: named !== "" && compareVersions(named, currentVersion) > 0,
    downloadUrl: releaseDownloadUrl(manifest, baseUrl),
    sha256: text(manifest?.sha256) || text(entry.sha256),
    sizeBytes: positiveNumber(manifest?.sizeBytes) || positiveNumber(entry.sizeBytes),
    releasedAt: text(manifest?.releasedAt),
    notes: isRecord(manifest?.notes) ? manifest.notes : null,
  };
}

function notesOfEntry(entry, locale) {
  if (Array.isArray(entry)) return entry.map((item) => text(item)).filter(Boolean);
  const value = text(entry);
  if (!value) return [];
  if (value.startsWith("[")) {
    try {
      const list = JSON.parse(value);
      if (Array.isArray(list)) return list.map((item) => text(item)).filter(Boolean);
    } catch {
      // not a list: read it as text
    }
  }
  const lines = value.split(/\r?\n/).map((line) => line.trim().replace(/^[-*]\s*/, "").trim()).filter(Boolean);
  if (lines.length > 1) return lines;
  if (locale === "zh-CN" && value.includes(",")) return value.split(",").map((part) => part.trim()).filter(Boolean);
  return lines;
}

/** The notes for a language: the first of its entries that gives a non-empty list. */
export function releaseNotes(notes, locale) {
  if (!isRecord(notes)) return [];
  const zh = locale === "zh-CN";
  const keys = [locale, zh ? "zh-CN" : "en-US", zh ? "zh" : "en", zh ? "zh-Hans" : "en-US", "zh-CN", "en-US"];
  for (const key of keys) {
    const list = notesOfEntry(notes[key], locale);
    if (list.length > 0) return list;
  }
  return [];
}

/** Bytes in MB: whole from 10 MB up, one decimal below, "" for nothing. */
export function formatMegabytes(bytes) {
  const n = Number(bytes);
  if (!Number.isFinite(n) || n <= 0) return "";
  const mb = n / 1024 / 1024;
  return mb >= 10 ? `${Math.round(mb)} MB` : `${mb.toFixed(1)} MB`;
}

/** The installer's file name for a version. */
export function installerFileName(version) {
  return `Vellomar-Setup-${text(version) || "latest"}.deb`;
}
