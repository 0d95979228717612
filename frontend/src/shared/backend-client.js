// The pages' client of the maker's web service: the base address, the
// appVersion parameter, the request form, the error texts and, for the
// panel page, one shared token refresh with one retry per request.
import { resolveServiceBaseUrl } from "./service-address.js";
import { SERVICE_URL } from "./themed-select.js";

const MAX_VERSION_LENGTH = 64;
const REFRESH_PATH = "/auth/refresh";

const SERVICE_CODES = Object.freeze({
  invalid_access_token: "account.error.sessionExpired",
  invalid_refresh_token: "account.error.invalidRefreshToken",
  invalid_download_token: "store.error.downloadLinkExpired",
  unauthorized: "account.error.unauthorized",
});

/** The version sent as appVersion: trimmed, printable ASCII only, at most 64 characters. */
export function cleanAppVersion(value) {
  return String(value ?? "").trim().replace(/[^\x20-\x7E]/g, "").slice(0, MAX_VERSION_LENGTH);
}

/** The path with appVersion added, unless the version is empty or the path has one already. */
export function withAppVersion(path, version) {
  const text = String(path ?? "");
  if (!version) return text;
  try {
    const url = new URL(text, "http://x");
    if (url.searchParams.has("appVersion")) return text;
    url.searchParams.append("appVersion", version);
    return url.pathname + url.search;
  } catch {
    if (/[?&]appVersion=/.test(text)) return text;
    return `${text}${text.includes("?") ? "&" : "?"}appVersion=${encodeURIComponent(version)}`;
  }
}

/** A path's part before its query, for comparisons. */
function pathOnly(path) {
  return String(path ?? "").split(/[?#]/)[0];
}

/**
 * The user-facing text of a failed answer. fields: {status, code, message}
 * (message: the service's error.message); texts: {t, has}.
 */
export function mapServiceError({ status = 0, code = "", message = "" } = {}, { t, has }) {
  const raw = String(message ?? "");
  const text = (key, params) => (has(key) ? t(key, params) : raw);
  const lower = raw.toLowerCase();
  const lowerCode = String(code ?? "").toLowerCase();
  if (Object.hasOwn(SERVICE_CODES, lowerCode)) return text(SERVICE_CODES[lowerCode]);
  if (lower.includes("token expired")) return text("account.error.sessionExpired");
  if (lower.includes("download link") && lower.includes("expired")) return text("store.error.downloadLinkExpired");
  if (lower.includes("sign in again")) return text("account.error.invalidRefreshToken");
  if (lower.includes("sign in to vellomar") || status === 401) return text("account.error.unauthorized");
  if (status >= 500) return text("account.backendUnavailable");
  if (raw !== "") return raw;
  if (has("api.error.httpStatus")) return t("api.error.httpStatus", { status });
  return `HTTP ${status}`;
}

/** The error of a transport failure (no answer at all). */
function transportError(cause, { t }) {
  const message = String(cause?.message ?? "");
  // WebKit rejects with a TypeError whose text names none of the words below.
  const network = cause instanceof TypeError || /failed to fetch|networkerror|fetch/i.test(message);
  const error = new Error(network ? t("account.networkError") : message || t("account.backendUnavailable"), { cause });
  error.status = 0;
  error.payload = null;
  error.rawMessage = message;
  error.transport = true;
  return error;
}

function serviceError(status, payload, texts) {
  const body = payload && typeof payload === "object" ? payload.error : null;
  const code = typeof body?.code === "string" ? body.code : undefined;
  const message = typeof body?.message === "string" && body.message !== "" ? body.message : "";
  const error = new Error(mapServiceError({ status, code, message }, texts));
  error.status = status;
  error.payload = payload ?? null;
  error.rawMessage = message || `HTTP ${status}`;
  if (code !== undefined) error.code = code;
  return error;
}

/** A failure that a new access token may cure. */
export function isExpiredTokenError(error) {
  if (!error) return false;
  const expired = (text) => String(text ?? "").toLowerCase().includes("token expired");
  return error.status === 401 || error.code === "invalid_access_token" || expired(error.message) ||
    expired(error.rawMessage);
}

/** The service refused the refresh token itself (as opposed to being unreachable). */
export function isRefusedRefresh(error) {
  return !!error && (error.status === 400 || error.status === 401 || error.code === "invalid_refresh_token");
}

/**
 * Options: defaultUrl, storage (the override key's store), fetch, t, has,
 * getAccessToken, getRefreshToken, getAppVersion (sync or async),
 * readStoredSession (the session as stored now, or null),
 * onSessionRefreshed(answer), onSessionAdopted(session),
 * onSessionExpired(error). Without getRefreshToken there is no refresh.
 */
export function createBackendClient({
  defaultUrl = SERVICE_URL, storage = null, fetch: fetchFn = globalThis.fetch?.bind(globalThis), t, has,
  getAccessToken = () => "", getRefreshToken = null, getAppVersion = () => "",
  readStoredSession = () => null, onSessionRefreshed = () => {}, onSessionAdopted = () => {},
  onSessionExpired = () => {},
} = {}) {
  const texts = { t, has: has ?? (() => true) };
  let refreshing = null;

  function backendBaseURL() {
    return resolveServiceBaseUrl({ storage, defaultUrl });
  }

  async function send(path, options, token) {
    const { auth, headers: given, body: rawBody, ...rest } = options;
    const headers = { ...(given ?? {}) };
    let body = rawBody;
    const isForm = typeof FormData !== "undefined" && rawBody instanceof FormData;
    if (rawBody !== undefined && rawBody !== null && typeof rawBody === "object" && !isForm) {
      body = JSON.stringify(rawBody);
      headers["Content-Type"] = "application/json";
    }
    if (auth !== false && token) headers.Authorization = `Bearer ${token}`;
    const version = cleanAppVersion(await getAppVersion());
    let response;
    try {
      response = await fetchFn(backendBaseURL() + withAppVersion(path, version), { ...rest, headers, body });
    } catch (cause) {
      throw transportError(cause, texts);
    }
    let text = "";
    try {
      text = await response.text();
    } catch (cause) {
      throw transportError(cause, texts);
    }
    let payload = null;
    try {
      payload = text === "" ? null : JSON.parse(text);
    } catch {
      payload = null;
    }
    if (response.status < 200 || response.status > 299) throw serviceError(response.status, payload, texts);
    return payload;
  }

  /** One refresh for every caller; resolves the new access token or "" . */
  function refreshSession() {
    refreshing ??= runRefresh().finally(() => {
      refreshing = null;
    });
    return refreshing;
  }

  async function runRefresh() {
    const refreshToken = getRefreshToken?.() ?? "";
    if (!refreshToken) return "";
    try {
      const answer = await send(REFRESH_PATH, { method: "POST", body: { refreshToken }, auth: false }, "");
      if (!answer || typeof answer.accessToken !== "string" || answer.accessToken === "") return "";
      onSessionRefreshed(answer);
      return answer.accessToken;
    } catch (error) {
      if (!isRefusedRefresh(error)) throw error;
      // The other page may have used the token first and stored a newer session.
      const stored = readStoredSession();
      if (stored && stored.refreshToken && stored.refreshToken !== refreshToken) {
        onSessionAdopted(stored);
        return stored.accessToken;
      }
      onSessionExpired(error);
      throw error;
    }
  }

  async function backendRequest(path, options = {}) {
    const opts = options ?? {};
    const useAuth = opts.auth !== false;
    const sentToken = useAuth ? getAccessToken() : "";
    try {
      return await send(path, opts, sentToken);
    } catch (error) {
      const retryable = useAuth && getRefreshToken && pathOnly(path) !== REFRESH_PATH &&
        !!getRefreshToken() && isExpiredTokenError(error);
      if (!retryable) throw error;
      // A refresh that ended while this request was out already gave a new
      // token: a second refresh would spend the new refresh token for nothing.
      const current = getAccessToken();
      const token = current && current !== sentToken ? current : await refreshSession();
      if (!token) throw error;
      return send(path, opts, token);
    }
  }

  return { backendBaseURL, backendRequest, refreshSession };
}

/** An asset address of the service made absolute. */
export function resolveBackendAssetURL(value, baseUrl) {
  const text = String(value ?? "").trim();
  if (text === "") return "";
  if (/^https?:\/\//i.test(text)) return text;
  return text.startsWith("/") ? `${baseUrl}${text}` : `${baseUrl}/${text}`;
}
