// The settings page's web-service client and its upkeep of the signed-in session.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createSettingsBackendClient, upkeepAuthSession, readAuthSession } from "../../src/settings/backend-client.js";

const KEY = "vellomar.authSession.v1";
const t = (key) => key;

function memoryStorage(initial = {}) {
  const map = new Map(Object.entries(initial));
  return {
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => map.set(k, String(v)),
    removeItem: (k) => map.delete(k),
    map,
  };
}

/** A fetch that answers from a table "METHOD path" -> [answers]; an answer {throw: "text"} fails the request. */
function fakeFetch(table) {
  const seen = [];
  const fetchImpl = async (url, init) => {
    const u = new URL(url);
    seen.push({ method: init.method, path: u.pathname, query: Object.fromEntries(u.searchParams), headers: init.headers,
      body: init.body === undefined ? undefined : JSON.parse(init.body) });
    const queue = table[`${init.method} ${u.pathname}`] ?? [{ status: 404, body: {} }];
    const answer = queue.length > 1 ? queue.shift() : queue[0];
    if ("throw" in answer) throw new TypeError(answer.throw);
    return { status: answer.status, json: async () => {
      if (answer.raw !== undefined) throw new SyntaxError("not json");
      return answer.body;
    } };
  };
  return { fetchImpl, seen };
}

const quietLogger = { warn() {}, error() {} };
const session = { accessToken: "old-access", refreshToken: "old-refresh", user: { email: "ada@example.test" } };

function setup(table, { stored = session } = {}) {
  const { fetchImpl, seen } = fakeFetch(table);
  const storage = memoryStorage(stored ? { [KEY]: JSON.stringify(stored) } : {});
  let current = stored;
  const client = createSettingsBackendClient({
    fetchImpl, baseUrl: () => "http://127.0.0.1:9", accessToken: () => current?.accessToken ?? "",
    appVersion: async () => "1.4.0\u0007\u00e9x", t,
  });
  return { client, storage, seen, setCurrent: (s) => { current = s; } };
}

test("requests: bearer unless auth is false, the app version once, JSON bodies, the service's error text", async () => {
  const { client, seen } = setup({
    "POST /feedback": [{ status: 201, body: { ok: true } }],
    "GET /app/releases/latest": [{ status: 500, body: { error: { message: "feed down", code: "unavailable" } } }],
    "GET /plain": [{ status: 502, raw: "<html>" }],
  });
  assert.deepEqual(await client.request("/feedback", { method: "POST", body: { message: "hello" } }), { ok: true });
  assert.equal(seen[0].headers.Authorization, "Bearer old-access");
  assert.equal(seen[0].headers["Content-Type"], "application/json");
  assert.deepEqual(seen[0].body, { message: "hello" });
  assert.equal(seen[0].query.appVersion, "1.4.0x");

  await assert.rejects(client.request("/app/releases/latest?platform=linux-x64&appVersion=0.1", { auth: false }),
    (error) => error.message === "feed down" && error.status === 500 && error.code === "unavailable");
  assert.equal(seen[1].headers.Authorization, undefined);
  assert.deepEqual(seen[1].query, { platform: "linux-x64", appVersion: "0.1" });
  await assert.rejects(client.request("/plain"), (error) => error.message === "HTTP 502" && error.status === 502);
});

test("a network failure gives its message, or the unknown-error text; nothing is retried", async () => {
  const { client, seen } = setup({ "GET /a": [{ throw: "connection refused" }], "GET /b": [{ throw: "" }] });
  await assert.rejects(client.request("/a"), /connection refused/);
  await assert.rejects(client.request("/b"), /settings\.updateUnknownError/);
  assert.equal(seen.length, 2);
});

test("session upkeep: /me merges only the user into the session storage holds now", async () => {
  const { client, storage } = setup({ "GET /me": [{ status: 200, body: { user: { email: "new@example.test" } } }] });
  // The panel page refreshed the tokens after this page read the session.
  storage.setItem(KEY, JSON.stringify({ ...session, accessToken: "fresh", refreshToken: "fresh-r" }));
  const next = await upkeepAuthSession({ client, storage, session, logger: quietLogger });
  const saved = JSON.parse(storage.getItem(KEY));
  assert.deepEqual(saved, { accessToken: "fresh", refreshToken: "fresh-r", user: { email: "new@example.test" } });
  assert.deepEqual(next, saved);
});

test("session upkeep after a refused access token: refreshed, removed only when the refresh is refused", async () => {
  const expired = { status: 401, body: { error: { message: "expired", code: "invalid_access_token" } } };
  const cases = [
    ["refreshed", { status: 200, body: { accessToken: "a2", refreshToken: "r2" } }, { accessToken: "a2", refreshToken: "r2", user: session.user }],
    ["refused 401", { status: 401, body: {} }, null],
    ["refused 400", { status: 400, body: {} }, null],
    ["refused by code", { status: 403, body: { error: { code: "invalid_refresh_token" } } }, null],
    ["service down", { status: 503, body: {} }, session],
    ["network failure", { throw: "offline" }, session],
  ];
  for (const [name, refresh, want] of cases) {
    const { client, storage, seen } = setup({ "GET /me": [expired], "POST /auth/refresh": [refresh] });
    const warnings = [];
    const next = await upkeepAuthSession({ client, storage, session, logger: { warn: (m) => warnings.push(m), error() {} } });
    assert.deepEqual(readAuthSession(storage, quietLogger), want, name);
    assert.deepEqual(next, want, name);
    const refreshCall = seen.find((s) => s.path === "/auth/refresh");
    assert.deepEqual(refreshCall.body, { refreshToken: "old-refresh" }, name);
    assert.equal(refreshCall.headers.Authorization, undefined, name);
    if (want !== session && name !== "refreshed") assert.ok(warnings.includes("failed to refresh settings auth session"), name);
  }
});

test("session upkeep: another failure of /me keeps the session and asks nothing more", async () => {
  const { client, storage, seen } = setup({ "GET /me": [{ status: 500, body: {} }] });
  assert.deepEqual(await upkeepAuthSession({ client, storage, session, logger: quietLogger }), session);
  assert.deepEqual(readAuthSession(storage), session);
  assert.equal(seen.length, 1);
});

test("a stored session counts only with both tokens and a user record", () => {
  const cases = [
    [JSON.stringify(session), session],
    [JSON.stringify({ ...session, user: null }), null],
    [JSON.stringify({ accessToken: "a", user: {} }), null],
    ["{not json", null],
  ];
  for (const [raw, want] of cases) assert.deepEqual(readAuthSession(memoryStorage({ [KEY]: raw }), quietLogger), want, raw);
});
