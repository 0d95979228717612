// A loopback stand-in for the maker's web service: accounts, widget sync
// and the store catalogue, with CORS for the pages, a request log, failure
// injection per path and token expiry.
//
// Imported by page tests:
//   const service = await startServiceStandIn({ routes, testMode });
//   service.url, service.requests, service.fail(path, {...}), service.expireAccessTokens(),
//   service.seedUser(...), service.setRefreshAnswer(mode), service.close()
// Run beside the real program:
//   node tests/e2e/service_standin.mjs --url-file F [--log-file F] [--routes M]... [--test-mode]
//     [--seed-session-file F [--seed-email E] [--seed-avatar PNG]]
//   (writes its address to F once listening; ends on SIGTERM)
//
// Extra routes: arrays of {method, path: RegExp, handle(req, {match, body, state, url, service})}
// answering {status, json?, body?, headers?} (or a promise of one); they are
// tried before the built-in ones. Tokens are random per run and never
// appear in an error message or the log.
import http from "node:http";
import crypto from "node:crypto";
import { readFileSync, writeFileSync, appendFileSync, renameSync } from "node:fs";
import { pathToFileURL } from "node:url";

const ALLOWED_ORIGIN = /^(vellomar:\/\/app|http:\/\/127\.0\.0\.1:\d+)$/;
const MAX_BODY = 8 * 1024 * 1024;
const AVATAR_MAX = 2 * 1024 * 1024;
const AVATAR_TYPES = new Set(["image/png", "image/jpeg", "image/webp"]);
const SYNC_IDS = new Set(["vellomar.plugin.notes", "vellomar.plugin.agenda"]);

const token = (prefix) => `${prefix}_${crypto.randomBytes(18).toString("base64url")}`;
const fault = (status, code, message) => ({ status, json: { error: { code, message } } });
const ok = (json) => ({ status: 200, json });

function publicUser(user) {
  return { id: user.id, email: user.email, nickname: user.nickname, avatarUrl: user.avatarUrl };
}

function isEmail(text) {
  return typeof text === "string" && /^[^\s@]+@[^\s@]+$/.test(text.trim());
}

/** The one part of a multipart body: {name, filename, type, data} of each field. */
function parseMultipart(buffer, contentType) {
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType ?? "");
  if (!boundary) return [];
  const marker = Buffer.from(`--${boundary[1] ?? boundary[2]}`);
  const parts = [];
  let start = buffer.indexOf(marker);
  while (start >= 0) {
    const next = buffer.indexOf(marker, start + marker.length);
    if (next < 0) break;
    const chunk = buffer.subarray(start + marker.length + 2, next - 2);
    const split = chunk.indexOf("\r\n\r\n");
    if (split >= 0) {
      const head = chunk.subarray(0, split).toString("utf8");
      const name = /name="([^"]*)"/i.exec(head)?.[1] ?? "";
      const filename = /filename="([^"]*)"/i.exec(head)?.[1];
      const type = /content-type:\s*([^\r\n]+)/i.exec(head)?.[1]?.trim() ?? "";
      parts.push({ name, filename, type, data: chunk.subarray(split + 4) });
    }
    start = next;
  }
  return parts;
}

function defaultStoreItems() {
  return [
    { id: "vellomar.plugin.agenda", type: "plugin", title: "日程", description: JSON.stringify({ titleEn: "Agenda" }),
      summary: "Week and month agenda", author: "Vellomar",
      latest: { version: "1.2.0", sizeBytes: 48_213, assetUrl: "/downloads/vellomar.plugin.agenda-1.2.0.zip" },
      downloadCount: 1520, tags: ["productivity"] },
    { id: "vellomar.orb.neon-glow", type: "orb.style", title: "霓虹", description: JSON.stringify({ titleEn: "Neon glow" }),
      summary: "A glowing orb", author: "Vellomar",
      latest: { version: "1.0.0", sizeBytes: 9_120, assetUrl: "/downloads/vellomar.orb.neon-glow-1.0.0.zip" },
      downloadCount: 310, tags: [] },
    { id: "vellomar.tint.dusk", type: "panel.tint", title: "黄昏", description: JSON.stringify({ titleEn: "Dusk" }),
      summary: "Warm evening colours", author: "Vellomar",
      latest: { version: "1.0.1", sizeBytes: 2_048, assetUrl: "/downloads/vellomar.tint.dusk-1.0.1.zip" },
      downloadCount: 96, tags: [] },
    { id: "vellomar.theme.aurora", type: "gallery.theme", title: "极光", description: JSON.stringify({ titleEn: "Aurora" }),
      author: "Vellomar", latest: { version: "2.0.0", sizeBytes: 3_500_000, assetUrl: "/downloads/vellomar.theme.aurora-2.0.0.zip" },
      downloadCount: 4210, tags: ["time"], previewUrl: "/previews/aurora.png" },
  ];
}

/** The service's data; one per stand-in. */
function createState(testMode) {
  return {
    testMode,
    users: new Map(), // email -> user {id, email, password, nickname, avatarUrl}
    codes: new Map(), // purpose + ":" + email -> code
    access: new Map(), // access token -> {email, expired}
    refresh: new Map(), // refresh token -> email
    avatars: new Map(), // user id -> {type, data}
    syncSettings: new Map(), // email -> Map(pluginId -> enabled)
    syncData: new Map(), // email + ":" + pluginId -> {data, updatedAt}
    storeItems: defaultStoreItems(),
    refreshAnswer: "full", // "full", "tokens" (no user) or "access" (the access token alone)
    nextUser: 1,
  };
}

function issueSession(state, user) {
  const accessToken = token("at");
  const refreshToken = token("rt");
  state.access.set(accessToken, { email: user.email, expired: false });
  state.refresh.set(refreshToken, user.email);
  return { accessToken, refreshToken, user: publicUser(user) };
}

function addUser(state, { email, password = "secret-pass", nickname = "" }) {
  const user = { id: `u${state.nextUser++}`, email, password, nickname: nickname || email.split("@")[0], avatarUrl: "" };
  state.users.set(email, user);
  return user;
}

function bearerUser(state, req) {
  const header = req.headers.authorization ?? "";
  const match = /^Bearer (.+)$/.exec(header);
  if (!match) return { error: fault(401, "unauthorized", "Please sign in to Vellomar first.") };
  const entry = state.access.get(match[1]);
  if (!entry) return { error: fault(401, "invalid_access_token", "The access token is not valid.") };
  if (entry.expired) return { error: fault(401, "invalid_access_token", "Access token expired.") };
  const user = state.users.get(entry.email);
  return user ? { user } : { error: fault(401, "unauthorized", "Please sign in to Vellomar first.") };
}

function authed(handle) {
  return (req, ctx) => {
    const found = bearerUser(ctx.state, req);
    return found.error ?? handle(req, { ...ctx, user: found.user });
  };
}

function checkCode(state, purpose, email, code) {
  const key = `${purpose}:${email}`;
  if (!code || state.codes.get(key) !== String(code).trim()) return false;
  state.codes.delete(key);
  return true;
}

function builtInRoutes() {
  return [
    { method: "POST", path: /^\/auth\/send-code$/, handle(req, { body, state }) {
      const email = String(body?.email ?? "").trim();
      const purpose = body?.purpose;
      if (!isEmail(email)) return fault(400, "invalid_email", "Enter a valid email address.");
      if (purpose !== "register" && purpose !== "reset_password") return fault(400, "invalid_purpose", "Unknown code purpose.");
      if (purpose === "register" && state.users.has(email)) return fault(409, "email_taken", "This email is already registered.");
      if (purpose === "reset_password" && !state.users.has(email)) {
        return fault(404, "email_not_found", "No account is registered with this email.");
      }
      const code = String(crypto.randomInt(100000, 1000000));
      state.codes.set(`${purpose}:${email}`, code);
      return ok({ ok: true, expiresIn: 600, ...(state.testMode ? { devCode: code } : {}) });
    } },
    { method: "POST", path: /^\/auth\/register$/, handle(req, { body, state }) {
      const email = String(body?.email ?? "").trim();
      const password = String(body?.password ?? "");
      if (!isEmail(email) || !body?.code || password.trim().length < 6) {
        return fault(400, "invalid_register", "Email, verification code, and password are required.");
      }
      if (state.users.has(email)) return fault(409, "email_taken", "This email is already registered.");
      if (!checkCode(state, "register", email, body.code)) {
        return fault(400, "invalid_code", "The verification code is invalid or expired.");
      }
      return ok(issueSession(state, addUser(state, { email, password })));
    } },
    { method: "POST", path: /^\/auth\/reset-password$/, handle(req, { body, state }) {
      const email = String(body?.email ?? "").trim();
      const password = String(body?.password ?? "");
      if (!isEmail(email) || !body?.code || password.trim().length < 6) {
        return fault(400, "invalid_reset_password", "Email, verification code, and new password are required.");
      }
      const user = state.users.get(email);
      if (!user) return fault(404, "email_not_found", "No account is registered with this email.");
      if (!checkCode(state, "reset_password", email, body.code)) {
        return fault(400, "invalid_code", "The verification code is invalid or expired.");
      }
      user.password = password;
      return ok(issueSession(state, user));
    } },
    { method: "POST", path: /^\/auth\/password-login$/, handle(req, { body, state }) {
      const email = String(body?.email ?? "").trim();
      const password = String(body?.password ?? "");
      if (!email || !password) return fault(400, "invalid_login", "Email and password are required.");
      const user = state.users.get(email);
      if (!user || user.password !== password) {
        return fault(401, "invalid_credentials", "Email or password is incorrect.");
      }
      return ok(issueSession(state, user));
    } },
    { method: "POST", path: /^\/auth\/refresh$/, handle(req, { body, state }) {
      const given = String(body?.refreshToken ?? "");
      const email = state.refresh.get(given);
      const user = email && state.users.get(email);
      if (!user) return fault(401, "invalid_refresh_token", "Your session is no longer valid. Please sign in again.");
      if (state.refreshAnswer === "access") {
        const accessToken = token("at");
        state.access.set(accessToken, { email, expired: false });
        return ok({ accessToken });
      }
      state.refresh.delete(given);
      const session = issueSession(state, user);
      return ok(state.refreshAnswer === "tokens"
        ? { accessToken: session.accessToken, refreshToken: session.refreshToken } : session);
    } },
    { method: "POST", path: /^\/auth\/logout$/, handle: authed((req, { body, state }) => {
      state.refresh.delete(String(body?.refreshToken ?? ""));
      state.access.delete(String(req.headers.authorization ?? "").replace(/^Bearer /, ""));
      return ok({ ok: true });
    }) },
    { method: "GET", path: /^\/me$/, handle: authed((req, { user }) => ok({ user: publicUser(user) })) },
    { method: "POST", path: /^\/me\/profile$/, handle: authed((req, { body, user }) => {
      const nickname = String(body?.nickname ?? "").trim();
      if (nickname === "" || [...nickname].length > 24) {
        return fault(400, "invalid_nickname", "The nickname must have 1 to 24 characters.");
      }
      user.nickname = nickname;
      return ok({ user: publicUser(user) });
    }) },
    { method: "POST", path: /^\/me\/avatar$/, handle: authed((req, { raw, user, state }) => {
      const part = parseMultipart(raw, req.headers["content-type"]).find((p) => p.name === "avatar");
      if (!part) return fault(400, "invalid_avatar", "The avatar file is missing.");
      if (!AVATAR_TYPES.has(part.type.toLowerCase())) return fault(400, "invalid_avatar", "The avatar must be a PNG, JPEG or WebP image.");
      if (part.data.length > AVATAR_MAX) return fault(413, "avatar_too_large", "The avatar must not be larger than 2 MB.");
      const version = (state.avatars.get(user.id)?.version ?? 0) + 1;
      state.avatars.set(user.id, { type: part.type, data: Buffer.from(part.data), filename: part.filename, version });
      user.avatarUrl = `/avatars/${user.id}?v=${version}`;
      return ok({ user: publicUser(user) });
    }) },
    { method: "GET", path: /^\/avatars\/([^/]+)$/, handle(req, { match, state }) {
      const avatar = state.avatars.get(match[1]);
      if (!avatar) return fault(404, "not_found", "No such avatar.");
      return { status: 200, body: avatar.data, headers: { "Content-Type": avatar.type } };
    } },
    { method: "GET", path: /^\/me\/plugin-sync\/settings$/, handle: authed((req, { user, state }) => {
      const settings = state.syncSettings.get(user.email) ?? new Map();
      return ok({ settings: [...settings].map(([pluginId, enabled]) => ({ pluginId, enabled })) });
    }) },
    { method: "PATCH", path: /^\/me\/plugin-sync\/settings\/([^/]+)$/, handle: authed((req, { match, body, user, state }) => {
      const pluginId = decodeURIComponent(match[1]);
      if (!SYNC_IDS.has(pluginId)) return fault(404, "unknown_plugin", "This widget has no cloud sync.");
      if (!state.syncSettings.has(user.email)) state.syncSettings.set(user.email, new Map());
      state.syncSettings.get(user.email).set(pluginId, body?.enabled === true);
      return ok({ setting: { pluginId, enabled: body?.enabled === true } });
    }) },
    { method: "GET", path: /^\/me\/plugin-sync\/data\/([^/]+)$/, handle: authed((req, { match, user, state }) => {
      const pluginId = decodeURIComponent(match[1]);
      const entry = state.syncData.get(`${user.email}:${pluginId}`);
      return ok({ snapshot: entry ? { pluginId, data: entry.data, updatedAt: entry.updatedAt } : null });
    }) },
    { method: "PUT", path: /^\/me\/plugin-sync\/data\/([^/]+)$/, handle: authed((req, { match, body, user, state }) => {
      const pluginId = decodeURIComponent(match[1]);
      if (!SYNC_IDS.has(pluginId)) return fault(404, "unknown_plugin", "This widget has no cloud sync.");
      state.syncData.set(`${user.email}:${pluginId}`, { data: body?.data ?? null, updatedAt: new Date().toISOString() });
      return ok({ ok: true });
    }) },
    { method: "GET", path: /^\/store\/items$/, handle(req, { url, state }) {
      const type = url.searchParams.get("type");
      const q = (url.searchParams.get("q") ?? "").trim().toLowerCase();
      const items = state.storeItems.filter((item) => (!type || item.type === type) &&
        (!q || `${item.title} ${item.description ?? ""} ${item.summary ?? ""}`.toLowerCase().includes(q)));
      return ok({ items });
    } },
    { method: "POST", path: /^\/store\/items\/([^/]+)\/download-token$/, handle: authed((req, { match, state, origin }) => {
      const id = decodeURIComponent(match[1]);
      const item = state.storeItems.find((entry) => entry.id === id);
      if (!item?.latest?.assetUrl) return fault(404, "not_found", "This store item does not exist.");
      const grant = crypto.randomBytes(12).toString("base64url");
      const asset = item.latest.assetUrl;
      const address = /^https?:/.test(asset) ? asset : `${origin}${asset}`;
      return ok({ downloadUrl: `${address}${address.includes("?") ? "&" : "?"}grant=${grant}`,
        versionId: `${id}@${item.latest.version}` });
    }) },
    { method: "POST", path: /^\/store\/downloads\/([^/]+)\/complete$/, handle: authed(() => ok({ ok: true })) },
  ];
}

function corsHeaders(req) {
  const origin = req.headers.origin;
  if (!origin || !ALLOWED_ORIGIN.test(origin)) return {};
  return {
    "Access-Control-Allow-Origin": origin,
    "Access-Control-Allow-Headers": "Authorization, Content-Type",
    "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, OPTIONS",
    Vary: "Origin",
  };
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(new Error("body too large"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Starts the stand-in on 127.0.0.1 (a free port, never 8088).
 * routes: extra routes, or functions of the state that return them;
 * testMode: send-code answers carry devCode; logFile: one line per request.
 */
export async function startServiceStandIn({ routes = [], testMode = false, logFile = null } = {}) {
  const state = createState(testMode);
  const requests = [];
  const failures = new Map(); // path -> {status, body, delayMs, drop, times}
  const sockets = new Set();
  let origin = "";
  const extra = () => routes.flatMap((entry) => (typeof entry === "function" ? entry(state) : [entry]));
  const table = [...extra(), ...builtInRoutes()];

  function record(fields, bearer = "") {
    const entry = { ...fields };
    // The bearer stays out of the log file and out of JSON; tests read it here.
    Object.defineProperty(entry, "bearer", { value: bearer, enumerable: false });
    requests.push(entry);
    if (logFile) {
      appendFileSync(logFile, `${entry.method} ${entry.path} ${entry.status ?? "-"} auth=${entry.authorization}\n`);
    }
  }

  async function handle(req, res) {
    const url = new URL(req.url, "http://127.0.0.1");
    const cors = corsHeaders(req);
    if (req.method === "OPTIONS") {
      record({ method: "OPTIONS", path: url.pathname, query: url.search, authorization: false, status: 204 });
      res.writeHead(204, { ...cors, "Access-Control-Max-Age": "600" });
      res.end();
      return;
    }
    const raw = await readBody(req).catch(() => Buffer.alloc(0));
    const type = String(req.headers["content-type"] ?? "");
    let body = null;
    if (type.startsWith("application/json")) {
      try {
        body = JSON.parse(raw.toString("utf8"));
      } catch {
        body = null;
      }
    }
    const entry = {
      method: req.method, path: url.pathname, query: url.search, appVersion: url.searchParams.get("appVersion"),
      authorization: /^Bearer .+/.test(req.headers.authorization ?? ""),
      contentType: type, body, fields: type.startsWith("multipart/") ? parseMultipart(raw, type).map((p) => ({
        name: p.name, filename: p.filename, type: p.type, size: p.data.length })) : undefined,
      at: Date.now(),
    };
    const bearer = String(req.headers.authorization ?? "").replace(/^Bearer /, "");
    const failure = failures.get(url.pathname);
    if (failure && failure.times > 0) {
      failure.times -= 1;
      if (failure.delayMs) await delay(failure.delayMs);
      if (failure.drop) {
        record({ ...entry, status: "dropped" }, bearer);
        req.socket.destroy();
        return;
      }
      if (failure.status) {
        record({ ...entry, status: failure.status, injected: true }, bearer);
        const text = failure.body === undefined ? "" : typeof failure.body === "string" ? failure.body : JSON.stringify(failure.body);
        res.writeHead(failure.status, { ...cors, ...(text && typeof failure.body !== "string" ? { "Content-Type": "application/json" } : {}) });
        res.end(text);
        return;
      }
    }
    let answer = fault(404, "not_found", "No such endpoint.");
    for (const route of table) {
      if (route.method !== req.method) continue;
      const match = route.path.exec(url.pathname);
      if (!match) continue;
      try {
        answer = await route.handle(req, { match, body, raw, state, url, origin, service });
      } catch (error) {
        answer = fault(500, "internal", `The service failed: ${error?.message ?? error}`);
      }
      break;
    }
    record({ ...entry, status: answer.status }, bearer);
    const headers = { ...cors, ...(answer.headers ?? {}) };
    let payload = answer.body ?? "";
    if (answer.json !== undefined) {
      payload = JSON.stringify(answer.json);
      headers["Content-Type"] = "application/json; charset=utf-8";
    }
    res.writeHead(answer.status, headers);
    res.end(payload);
  }

  const server = http.createServer((req, res) => {
    handle(req, res).catch(() => {
      if (!res.headersSent) res.writeHead(500);
      res.end();
    });
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  for (;;) {
    await new Promise((resolve, reject) => {
      server.once("error", reject);
      server.listen(0, "127.0.0.1", () => {
        server.off("error", reject);
        resolve();
      });
    });
    if (server.address().port !== 8088) break;
    await new Promise((resolve) => server.close(resolve));
  }
  origin = `http://127.0.0.1:${server.address().port}`;

  const service = {
    url: origin,
    state,
    requests,
    /** The requests of one method and path (the path without query). */
    requestsTo: (method, path) => requests.filter((r) => r.method === method && r.path === path),
    /** Answers the path with status/body, after delayMs, or drops the socket; times: how often (all by default). */
    fail(path, { status = 0, body, delayMs = 0, drop = false, times = Infinity } = {}) {
      failures.set(path, { status, body, delayMs, drop, times });
    },
    clearFailures: () => failures.clear(),
    expireAccessTokens() {
      for (const entry of state.access.values()) entry.expired = true;
    },
    /** "full", "tokens" (no user) or "access" (the access token alone). */
    setRefreshAnswer(mode) {
      state.refreshAnswer = mode;
    },
    /** A user and a signed-in session of theirs; avatar: PNG bytes the user's avatar shows. */
    seedUser({ email = "ada@example.test", password = "secret-pass", nickname = "", avatar = null } = {}) {
      const user = state.users.get(email) ?? addUser(state, { email, password, nickname });
      if (avatar) {
        state.avatars.set(user.id, { type: "image/png", data: Buffer.from(avatar), filename: "avatar.png", version: 1 });
        user.avatarUrl = `/avatars/${user.id}?v=1`;
      }
      return issueSession(state, user);
    },
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
  return service;
}

async function main(argv) {
  const arg = (name) => {
    const i = argv.indexOf(name);
    return i >= 0 ? argv[i + 1] : null;
  };
  const routeModules = argv.flatMap((value, i) => (argv[i - 1] === "--routes" ? [value] : []));
  const routes = [];
  for (const file of routeModules) {
    const mod = await import(pathToFileURL(file).href);
    routes.push((state) => mod.routes(state));
  }
  const logFile = arg("--log-file");
  if (logFile) writeFileSync(logFile, "");
  const service = await startServiceStandIn({ routes, testMode: argv.includes("--test-mode"), logFile });
  const seedFile = arg("--seed-session-file");
  if (seedFile) {
    const avatarFile = arg("--seed-avatar");
    const session = service.seedUser({
      email: arg("--seed-email") ?? "ada@example.test", avatar: avatarFile ? readFileSync(avatarFile) : null,
    });
    writeFileSync(`${seedFile}.tmp`, JSON.stringify(session), { mode: 0o600 });
    renameSync(`${seedFile}.tmp`, seedFile);
  }
  if (argv.includes("--expire-access-tokens")) service.expireAccessTokens();
  const urlFile = arg("--url-file");
  if (urlFile) {
    writeFileSync(`${urlFile}.tmp`, `${service.url}\n`);
    renameSync(`${urlFile}.tmp`, urlFile);
  } else {
    console.log(service.url);
  }
  const stop = () => service.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  main(process.argv.slice(2)).catch((error) => {
    console.error(`service stand-in: ${error?.message ?? error}`);
    process.exit(1);
  });
}
