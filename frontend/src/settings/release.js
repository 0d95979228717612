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

/**
 * A field of the release feed as the native side decodes it: the key in
 * any case, a later key over an earlier one, null leaving it unset.
 */
export function feedField(record, name) {
  if (!isRecord(record)) return undefined;
  const wanted = name.toLowerCase();
  let value;
  for (const [key, member] of Object.entries(record)) {
    if (member != null && (key === name || key.toLowerCase() === wanted)) value = member;
  }
  return value;
}

/**
 * The platform entry of a manifest's files: the first Linux key present
 * (one that holds null counts as present and empty, as for the native side).
 */
export function platformEntry(manifest) {
  const files = feedField(manifest, "files");
  if (!isRecord(files)) return null;
  for (const key of PLATFORM_KEYS) {
    if (Object.hasOwn(files, key)) return isRecord(files[key]) ? files[key] : {};
  }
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
 * The installer address the native download takes from the feed: the
 * manifest's address, else the platform entry's, else the address of the
 * entry's key, else of its object key. The manifest's own keys give none.
 */
export function releaseDownloadUrl(manifest, baseUrl) {
  const entry = platformEntry(manifest) ?? {};
  const direct = text(feedField(manifest, "downloadUrl")) || text(feedField(entry, "url"));
  if (direct) return direct;
  for (const key of [feedField(entry, "key"), feedField(entry, "objectKey")]) {
    const address = keyAddress(key, baseUrl);
    if (address) return address;
  }
  return "";
}

const positiveNumber = (value) => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0);

/** The release record of a manifest for the running version. */
export function releaseFromManifest(manifest, currentVersion, baseUrl) {
  const entry = platformEntry(manifest) ?? {};
  const named = text(feedField(manifest, "latestVersion")) || text(feedField(manifest, "version"));
  return {
    currentVersion,
    latestVersion: named || currentVersion,
    updateAvailable: named !== "" && compareVersions(named, currentVersion) > 0,
    downloadUrl: releaseDownloadUrl(manifest, baseUrl),
    sha256: text(feedField(manifest, "sha256")) || text(feedField(entry, "sha256")),
    sizeBytes: positiveNumber(feedField(manifest, "sizeBytes")) || positiveNumber(feedField(entry, "sizeBytes")),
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
