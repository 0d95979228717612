// The web-service client's pure rules and the account's field checks.
import test from "node:test";
import assert from "node:assert/strict";
import {
  cleanAppVersion, withAppVersion, mapServiceError, createBackendClient, resolveBackendAssetURL,
} from "../../src/shared/backend-client.js";
import {
  mapAuthError, isValidEmail, passesPasswordRule, defaultNickname, displayInitials, avatarRefusal, storedSession,
  mergeSession,
} from "../../src/account/account-rules.js";
import { createI18n } from "../../src/i18n/i18n.js";

const i18n = createI18n({ doc: null });
i18n.setLocale("en-US");
const texts = { t: i18n.t, has: i18n.has };

test("appVersion: cleaned to printable ASCII and 64 characters, added to a path only once", () => {
  assert.equal(cleanAppVersion("  1.4.2  "), "1.4.2");
  assert.equal(cleanAppVersion("1.4.2-β测试\u0007\n"), "1.4.2-");
  assert.equal(cleanAppVersion("x".repeat(80)).length, 64);
  assert.equal(cleanAppVersion(null), "");
  const rows = [
    // [path, version, expected]
    ["/me", "1.4.2", "/me?appVersion=1.4.2"],
    ["/store/items?type=plugin", "1.4.2", "/store/items?type=plugin&appVersion=1.4.2"],
    ["/store/items?appVersion=0.9", "1.4.2", "/store/items?appVersion=0.9"],
    ["/me", "1.0 beta+x&y", "/me?appVersion=1.0+beta%2Bx%26y"],
    ["/me/plugin-sync/data/vellomar.plugin.notes", "2", "/me/plugin-sync/data/vellomar.plugin.notes?appVersion=2"],
    ["/me", "", "/me"],
  ];
  for (const [path, version, expected] of rows) assert.equal(withAppVersion(path, version), expected, path);
});

test("mapServiceError: codes first, then phrases, 401, 5xx, the message, the status text", () => {
  const rows = [
    // [status, code, message, expected]
    [401, "invalid_access_token", "whatever", i18n.t("account.error.sessionExpired")],
    [401, "INVALID_REFRESH_TOKEN", "", i18n.t("account.error.invalidRefreshToken")],
    [403, "invalid_download_token", "", i18n.t("store.error.downloadLinkExpired")],
    [403, "unauthorized", "", i18n.t("account.error.unauthorized")],
    [400, "", "Access Token Expired", i18n.t("account.error.sessionExpired")],
    [410, "", "The download link has expired", i18n.t("store.error.downloadLinkExpired")],
    [400, "", "Please sign in again", i18n.t("account.error.invalidRefreshToken")],
    [403, "", "Sign in to Vellomar first", i18n.t("account.error.unauthorized")],
    [401, "", "", i18n.t("account.error.unauthorized")],
    [502, "", "", i18n.t("account.backendUnavailable")],
    [503, "", "upstream down", i18n.t("account.backendUnavailable")],
    [409, "other_code", "Name in use", "Name in use"],
    [418, "", "", i18n.t("api.error.httpStatus", { status: 418 })],
  ];
  for (const [status, code, message, expected] of rows) {
    assert.equal(mapServiceError({ status, code, message }, texts), expected, `${status} ${code} ${message}`);
  }
  // A key without a text falls back to the service's message, the status text to "HTTP n".
  const bare = { t: (k) => k, has: () => false };
  assert.equal(mapServiceError({ status: 401, code: "unauthorized", message: "Nope" }, bare), "Nope");
  assert.equal(mapServiceError({ status: 418 }, bare), "HTTP 418");
});

test("mapAuthError: the dialog's codes, then phrases of the message, else the message", () => {
  const rows = [
    [{ code: "email_taken", message: "x" }, "account.error.emailTaken"],
    [{ code: "invalid_credentials" }, "account.error.invalidCredentials"],
    [{ code: "email_not_configured" }, "account.error.emailNotConfigured"],
    [{ message: "This email is Already Registered." }, "account.error.emailTaken"],
    [{ message: "Email, verification code, and password are required." }, "account.error.invalidRegister"],
    [{ message: "Email, verification code, and new password are required." }, "account.error.invalidResetPassword"],
    [{ message: "Email and password are required." }, "account.error.invalidLogin"],
    [{ message: "could not send verification email" }, "account.error.emailSendFailed"],
    [{ message: "failed to create auth code" }, "account.error.codeFailed"],
    [{ message: "Please sign in again" }, "account.error.unauthorized"],
  ];
  for (const [error, key] of rows) assert.equal(mapAuthError(error, texts), i18n.t(key), JSON.stringify(error));
  assert.equal(mapAuthError({ message: "Something odd" }, texts), "Something odd");
});

test("e-mail validity and the password rule", () => {
  const emails = [["a@b", true], ["  ada@example.test ", true], ["@a.b", false], ["a b@c.d", false], ["ab", false],
    ["", false], ["a@b\tc", false]];
  for (const [text, valid] of emails) assert.equal(isValidEmail(text), valid, JSON.stringify(text));
  const passwords = [["  12345  ", false], ["123456", true], ["      ", false], [" 123456 ", true]];
  for (const [text, ok] of passwords) assert.equal(passesPasswordRule(text), ok, JSON.stringify(text));
});

test("names: default nickname, initials", () => {
  assert.equal(defaultNickname("ada@example.test", "User"), "ada");
  assert.equal(defaultNickname("no-at-sign", "User"), "no-at-sign");
  assert.equal(defaultNickname("@example.test", "User"), "User");
  assert.equal(defaultNickname("", "User"), "User");
  assert.equal(displayInitials("ada lovelace byron"), "AL");
  assert.equal(displayInitials("ada"), "AD");
  assert.equal(displayInitials("张三"), "张三");
  assert.equal(displayInitials("  "), "");
});

test("avatar files: type in any case, at most 2 MiB", () => {
  const rows = [
    [{ type: "image/PNG", size: 10 }, null],
    [{ type: "image/webp", size: 2_097_152 }, null],
    [{ type: "image/jpeg", size: 2_097_153 }, "account.avatarSizeError"],
    [{ type: "image/gif", size: 10 }, "account.avatarTypeError"],
    [{ type: "", size: 10 }, "account.avatarTypeError"],
  ];
  for (const [file, refusal] of rows) assert.equal(avatarRefusal(file), refusal, JSON.stringify(file));
});

test("stored sessions count only whole; a tokens-only refresh keeps the rest", () => {
  const user = { email: "a@b" };
  assert.deepEqual(storedSession({ accessToken: "a", refreshToken: "r", user }), { accessToken: "a", refreshToken: "r", user });
  for (const value of [null, "text", { accessToken: "a", refreshToken: "r" }, { accessToken: "a", user },
    { refreshToken: "r", user }, { accessToken: "", refreshToken: "r", user }]) {
    assert.equal(storedSession(value), null, JSON.stringify(value));
  }
  const previous = { accessToken: "a1", refreshToken: "r1", user };
  assert.deepEqual(mergeSession(previous, { accessToken: "a2" }), { accessToken: "a2", refreshToken: "r1", user });
  assert.deepEqual(mergeSession(previous, { accessToken: "a2", refreshToken: "r2" }),
    { accessToken: "a2", refreshToken: "r2", user });
  assert.deepEqual(mergeSession(previous, { accessToken: "a2", refreshToken: "r2", user: { email: "n@b" } }),
    { accessToken: "a2", refreshToken: "r2", user: { email: "n@b" } });
});

test("asset addresses", () => {
  const base = "http://127.0.0.1:4000";
  const rows = [["", ""], ["https://cdn.example/a.png", "https://cdn.example/a.png"], ["HTTP://x/a", "HTTP://x/a"],
    ["/avatars/u1?v=2", `${base}/avatars/u1?v=2`], ["avatars/u1", `${base}/avatars/u1`]];
  for (const [value, expected] of rows) assert.equal(resolveBackendAssetURL(value, base), expected, value);
});

function memoryStorage(entries = {}) {
  const values = new Map(Object.entries(entries));
  return { getItem: (k) => (values.has(k) ? values.get(k) : null), setItem: (k, v) => values.set(k, String(v)), values };
}

test("request form: JSON bodies, form data as it is, bearer unless auth is false, the base address in use", async () => {
  const sent = [];
  const fetch = async (url, init) => {
    sent.push({ url, init });
    return { status: 200, text: async () => "not json" };
  };
  const storage = memoryStorage({ "vellomar.backendBaseUrl.v1": "http://127.0.0.1:8088/" });
  const client = createBackendClient({ defaultUrl: "https://api.example.test/", storage, fetch, ...texts,
    getAccessToken: () => "tok", getAppVersion: async () => "1.0" });
  assert.equal(await client.backendRequest("/me/profile", { method: "POST", body: { nickname: "n" } }), null);
  const form = new FormData();
  form.append("avatar", new Blob(["x"]), "a.png");
  await client.backendRequest("/me/avatar", { method: "POST", body: form });
  await client.backendRequest("/auth/send-code", { method: "POST", body: { email: "a@b" }, auth: false });
  // The development address was replaced by the default and written back.
  assert.equal(storage.values.get("vellomar.backendBaseUrl.v1"), "https://api.example.test");
  assert.equal(sent[0].url, "https://api.example.test/me/profile?appVersion=1.0");
  assert.deepEqual(sent[0].init.headers, { "Content-Type": "application/json", Authorization: "Bearer tok" });
  assert.equal(sent[0].init.body, '{"nickname":"n"}');
  assert.equal("auth" in sent[0].init, false);
  assert.equal(sent[1].init.body, form);
  assert.deepEqual(sent[1].init.headers, { Authorization: "Bearer tok" });
  assert.deepEqual(sent[2].init.headers, { "Content-Type": "application/json" });
});

test("transport failures: any TypeError is the network text, other errors keep their text", async () => {
  const rows = [
    [new TypeError("Load failed"), i18n.t("account.networkError")],
    [new Error("NetworkError when attempting to fetch resource."), i18n.t("account.networkError")],
    [new Error("socket hang up"), "socket hang up"],
    [new Error(""), i18n.t("account.backendUnavailable")],
  ];
  for (const [cause, expected] of rows) {
    const client = createBackendClient({ defaultUrl: "https://api.example.test", fetch: async () => { throw cause; }, ...texts });
    await assert.rejects(client.backendRequest("/me"), (error) => {
      assert.equal(error.message, expected);
      assert.equal(error.cause, cause);
      return true;
    });
  }
});

test("a 401 that comes back after the shared refresh ended is retried with the new token, not refreshed again", async () => {
  let session = { accessToken: "old", refreshToken: "r1" };
  let refreshed = () => {};
  const refreshedOnce = new Promise((resolve) => { refreshed = resolve; });
  const sent = [];
  const fetch = async (url, init) => {
    const path = new URL(url).pathname;
    const bearer = (init.headers.Authorization ?? "").replace("Bearer ", "");
    sent.push(`${path} ${bearer}`);
    if (path === "/auth/refresh") {
      const n = sent.filter((s) => s.startsWith("/auth/refresh")).length;
      return { status: 200, text: async () => JSON.stringify({ accessToken: `new${n}`, refreshToken: `r${n + 1}` }) };
    }
    // The second request's answer is late: it comes once the first one's refresh is over.
    if (path === "/late" && bearer === "old") await refreshedOnce;
    const ok = bearer !== "old";
    return { status: ok ? 200 : 401, text: async () => (ok ? "{}" : '{"code":"invalid_access_token"}') };
  };
  const client = createBackendClient({
    defaultUrl: "https://api.example.test", fetch, ...texts,
    getAccessToken: () => session.accessToken, getRefreshToken: () => session.refreshToken,
    onSessionRefreshed: (answer) => { session = { ...answer }; refreshed(); },
  });
  const answers = await Promise.all([client.backendRequest("/early"), client.backendRequest("/late")]);
  assert.deepEqual(answers, [{}, {}]);
  assert.deepEqual(sent.filter((s) => s.startsWith("/auth/refresh")).length, 1, sent.join(", "));
  assert.deepEqual(sent.filter((s) => !s.startsWith("/auth/refresh")).sort(),
    ["/early new1", "/early old", "/late new1", "/late old"]);
});
