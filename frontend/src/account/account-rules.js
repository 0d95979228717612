// The account's small rules: the stored session's shape, the sign-in
// dialog's field checks, the sign-in error texts, names and initials, and
// the avatar file checks.

export const AVATAR_TYPES = Object.freeze(["image/png", "image/jpeg", "image/webp"]);
export const AVATAR_MAX_BYTES = 2_097_152;

/** A stored value counts only with an access token, a refresh token and a user. */
export function storedSession(value) {
  if (!value || typeof value !== "object") return null;
  const { accessToken, refreshToken, user } = value;
  if (typeof accessToken !== "string" || accessToken === "") return null;
  if (typeof refreshToken !== "string" || refreshToken === "") return null;
  if (!user || typeof user !== "object") return null;
  return { ...value };
}

/** A refresh answer over the previous session: fields the answer lacks are kept. */
export function mergeSession(previous, answer) {
  const next = { ...(previous ?? {}), ...(answer ?? {}) };
  for (const key of ["refreshToken", "user"]) {
    if (answer?.[key] === undefined || answer?.[key] === null || answer?.[key] === "") next[key] = previous?.[key];
  }
  return next;
}

/** Trimmed: an at sign after the first character and no white space. */
export function isValidEmail(value) {
  const text = String(value ?? "").trim();
  return text.indexOf("@", 1) > 0 && !/\s/.test(text);
}

/** At least six characters once trimmed. */
export function passesPasswordRule(value) {
  return String(value ?? "").trim().length >= 6;
}

/** The part of the e-mail before the at sign; the fallback text when that is empty. */
export function defaultNickname(email, fallback) {
  const text = String(email ?? "").trim();
  const at = text.indexOf("@");
  const name = at > 0 ? text.slice(0, at) : at === 0 ? "" : text;
  return name === "" ? fallback : name;
}

/** First letters of the first two words, or the first two characters of one word, upper case. */
export function displayInitials(name) {
  const words = String(name ?? "").trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "";
  const chars = (text) => [...text];
  if (words.length === 1) return chars(words[0]).slice(0, 2).join("").toUpperCase();
  return (chars(words[0])[0] + chars(words[1])[0]).toUpperCase();
}

/** null when the file may be uploaded, else the key of the refusal. */
export function avatarRefusal(file) {
  const type = String(file?.type ?? "").toLowerCase();
  if (!AVATAR_TYPES.includes(type)) return "account.avatarTypeError";
  if (Number(file?.size ?? 0) > AVATAR_MAX_BYTES) return "account.avatarSizeError";
  return null;
}

const AUTH_CODES = Object.freeze({
  email_taken: "account.error.emailTaken",
  email_not_found: "account.error.emailNotFound",
  invalid_code: "account.error.invalidCode",
  invalid_credentials: "account.error.invalidCredentials",
  invalid_register: "account.error.invalidRegister",
  invalid_login: "account.error.invalidLogin",
  invalid_reset_password: "account.error.invalidResetPassword",
  invalid_access_token: "account.error.sessionExpired",
  invalid_refresh_token: "account.error.invalidRefreshToken",
  email_send_failed: "account.error.emailSendFailed",
  email_not_configured: "account.error.emailNotConfigured",
  code_failed: "account.error.codeFailed",
  unauthorized: "account.error.unauthorized",
});

// In order: the more specific phrase first where two could match.
const AUTH_MESSAGES = Object.freeze([
  ["already registered", "account.error.emailTaken"],
  ["no account is registered", "account.error.emailNotFound"],
  ["invalid or expired", "account.error.invalidCode"],
  ["email or password is incorrect", "account.error.invalidCredentials"],
  ["verification code, and password", "account.error.invalidRegister"],
  ["verification code, and new password", "account.error.invalidResetPassword"],
  ["email and password are required", "account.error.invalidLogin"],
  ["token expired", "account.error.sessionExpired"],
  ["send verification email", "account.error.emailSendFailed"],
  ["email provider is not configured", "account.error.emailNotConfigured"],
  ["create auth code", "account.error.codeFailed"],
  ["sign in to vellomar", "account.error.unauthorized"],
  ["sign in again", "account.error.unauthorized"],
]);

/** The sign-in dialog's text for a failed request (an error of the client). */
export function mapAuthError(error, { t }) {
  const code = String(error?.code ?? "").toLowerCase();
  if (Object.hasOwn(AUTH_CODES, code)) return t(AUTH_CODES[code]);
  const message = String(error?.message ?? "");
  const lower = `${message}\n${error?.rawMessage ?? ""}`.toLowerCase();
  for (const [phrase, key] of AUTH_MESSAGES) if (lower.includes(phrase)) return t(key);
  return message;
}
