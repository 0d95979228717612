// The base address of the maker's web service, shared by the panel page's
// and the settings page's clients. The build setting is the default; a
// value stored under the override key counts only when it names this
// machine's loopback address (the tests' stand-in service), so a script
// that writes the key cannot send passwords and tokens to another host.
import { SERVICE_URL, STORAGE_KEYS } from "./themed-select.js";

const DEV_PORT = "8088";
const DEV_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]"]);
const OVERRIDE_HOSTS = new Set(["127.0.0.1", "[::1]"]);

function trimSlashes(text) {
  return String(text ?? "").trim().replace(/\/+$/, "");
}

function parse(text) {
  try {
    const url = new URL(text);
    return url.protocol === "http:" || url.protocol === "https:" ? url : null;
  } catch {
    return null;
  }
}

/** The service's local development address: plain http, a loopback host, port 8088. */
export function isDevelopmentAddress(text) {
  const url = parse(trimSlashes(text));
  return !!url && url.protocol === "http:" && DEV_HOSTS.has(url.hostname) && url.port === DEV_PORT;
}

/** An override that counts: an absolute http(s) address on 127.0.0.1 or [::1]. */
export function isAcceptedOverride(text) {
  const url = parse(trimSlashes(text));
  return !!url && OVERRIDE_HOSTS.has(url.hostname);
}

/**
 * The address in use. storage: a Storage-like object (getItem/setItem) or
 * null; a storage that throws means the default.
 */
export function resolveServiceBaseUrl({ storage = null, defaultUrl = SERVICE_URL } = {}) {
  const fallback = trimSlashes(defaultUrl);
  let stored = null;
  try {
    stored = storage?.getItem(STORAGE_KEYS.backendBaseUrl) ?? null;
  } catch {
    return fallback;
  }
  const override = trimSlashes(stored);
  const inUse = override !== "" && isAcceptedOverride(override) ? override : fallback;
  if (!isDevelopmentAddress(inUse)) return inUse;
  try {
    storage?.setItem(STORAGE_KEYS.backendBaseUrl, fallback);
  } catch {
    // the default is used all the same
  }
  return fallback;
}
