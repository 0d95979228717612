// The settings page's client of the maker's web service: bearer token from
// the signed-in session, the application version in the query, JSON bodies
// and answers, the service's own error text. It never retries.
import { STORAGE_KEYS } from "../shared/themed-select.js";

const APP_VERSION_MAX = 64;

/** Printable ASCII only, at most 64 characters. */
export function cleanAppVersion(value) {
  return String(value ?? "").replace(/[^\x20-\x7e]/g, "").slice(0, APP_VERSION_MAX);
}

function withAppVersion(path, version) {
  if (!version) return path;
  const hashAt = path.indexOf("#");
  const head = hashAt >= 0 ? path.slice(0, hashAt) : path;
  const queryAt = head.indexOf("?");
  const query = new URLSearchParams(queryAt >= 0 ? head.slice(queryAt + 1) : "");
  if (query.has("appVersion")) return path;
  query.set("appVersion", version);
  return `${queryAt >= 0 ? head.slice(0, queryAt) : head}?${query.toString()}`;
}

/** An error of the service: message, status and the answer's error code. */
export class ServiceError extends Error {
  constructor(message, status = 0, code = "") {
    super(message);
    this.name = "ServiceError";
    this.status = status;
    this.code = code;
  }
}

/**
 * Options: fetchImpl, baseUrl() (the address in use), accessToken(),
 * appVersion() (a promise of the version or ""), t.
 */
export function createSettingsBackendClient({ fetchImpl, baseUrl, accessToken, appVersion, t }) {
  async function request(path, { method = "GET", body, headers = {}, auth = true } = {}) {
    const sent = { ...headers };
    const token = auth === false ? "" : accessToken();
    if (token) sent.Authorization = `Bearer ${token}`;
    let version = "";
    try {
      version = cleanAppVersion(await appVersion());
    } catch {
      version = "";
    }
    const init = { method, headers: sent };
    if (body !== undefined && body !== null) {
      if (typeof body === "object" && !(typeof FormData === "function" && body instanceof FormData)) {
        sent["Content-Type"] = "application/json";
        init.body = JSON.stringify(body);
      } else {
        init.body = body;
      }
    }
    let response;
    try {
      response = await fetchImpl(`${baseUrl()}${withAppVersion(String(path), version)}`, init);
    } catch (error) {
      throw new ServiceError(String(error?.message ?? "") || t("settings.updateUnknownError"));
    }
    let answer = null;
    try {
      answer = await response.json();
    } catch {
      answer = null;
    }
    if (response.status < 200 || response.status > 299) {
      const message = typeof answer?.error?.message === "string" && answer.error.message
        ? answer.error.message : `HTTP ${response.status}`;
      throw new ServiceError(message, response.status, String(answer?.error?.code ?? ""));
    }
    return answer;
  }
  return { request };
}

// --- the signed-in session ----------------------------------------------------

const isRecord = (value) => !!value && typeof value === "object" && !Array.isArray(value);
const hasText = (value) => typeof value === "string" && value !== "";

/** The stored session when it has both tokens and a user record, else null. */
export function readAuthSession(storage, logger = console) {
  try {
    const raw = storage?.getItem(STORAGE_KEYS.authSession);
    if (!raw) return null;
    const session = JSON.parse(raw);
    if (!isRecord(session) || !hasText(session.accessToken) || !hasText(session.refreshToken)) return null;
    return isRecord(session.user) ? session : null;
  } catch (error) {
    logger.warn("failed to read settings auth session", error);
    return null;
  }
}

function saveSession(storage, session, logger) {
  try {
    storage.setItem(STORAGE_KEYS.authSession, JSON.stringify(session));
  } catch (error) {
    logger.warn("failed to save settings auth session", error);
  }
}

/** The service refused the refresh itself (not a network failure or a 5xx). */
export function isRefusedRefresh(error) {
  return error?.status === 400 || error?.status === 401 || error?.code === "invalid_refresh_token";
}

/**
 * Checks the session read at start against the service: "/me" brings the
 * user, a refused access token is refreshed once. Writes merge into what
 * storage holds now, so tokens another page refreshed meanwhile survive.
 * Returns the session in use afterwards (null when it was removed).
 */
export async function upkeepAuthSession({ client, storage, session, logger = console }) {
  if (!session?.accessToken) return session;
  try {
    const answer = await client.request("/me");
    if (!isRecord(answer?.user)) return session;
    const stored = readAuthSession(storage, logger);
    if (!stored) return { ...session, user: answer.user };
    const merged = { ...stored, user: answer.user };
    saveSession(storage, merged, logger);
    return merged;
  } catch (error) {
    const expired = error?.status === 401 || error?.code === "invalid_access_token";
    if (!expired || !session.refreshToken) return session;
  }
  try {
    const answer = await client.request("/auth/refresh", {
      method: "POST", auth: false, body: { refreshToken: session.refreshToken },
    });
    if (!hasText(answer?.accessToken)) return session;
    const next = { ...session, ...answer };
    if (!isRecord(next.user)) next.user = session.user;
    saveSession(storage, next, logger);
    return next;
  } catch (error) {
    logger.warn("failed to refresh settings auth session", error);
    if (!isRefusedRefresh(error)) return session;
    try {
      storage.removeItem(STORAGE_KEYS.authSession);
    } catch (removeError) {
      logger.warn("failed to save settings auth session", removeError);
    }
    return null;
  }
}
