// A loopback stand-in of the web service's store routes for the page tests:
// the catalogue (per type, optionally held back or failing), the download
// link and the download report. It answers cross-origin requests the way a
// browser needs (the page runs on another port).
import http from "node:http";

// A 1 x 1 PNG: every preview the stand-in serves.
const PREVIEW_PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

/**
 * items: the catalogue ([web-service item]); options.delays { type: ms }
 * holds one type's answers back; options.fail makes the catalogue answer 503.
 * The returned object logs every request in `requests` and lets a test
 * change `items`, `fail`, `delays` and `tokens` ({ id: answer }) later.
 */
export async function startStoreService(items = [], options = {}) {
  const service = {
    items, fail: !!options.fail, delays: { ...(options.delays ?? {}) }, tokens: { ...(options.tokens ?? {}) },
    requests: [],
  };
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => handle(req, res, Buffer.concat(chunks).toString("utf8")));
  });

  function send(req, res, status, json) {
    const headers = {
      "access-control-allow-origin": req.headers.origin ?? "*",
      "access-control-allow-headers": "Authorization, Content-Type",
      "access-control-allow-methods": "GET, POST, OPTIONS",
      vary: "Origin",
    };
    if (json === undefined) {
      res.writeHead(status, headers);
      res.end();
      return;
    }
    res.writeHead(status, { ...headers, "content-type": "application/json" });
    res.end(JSON.stringify(json));
  }

  function handle(req, res, body) {
    const url = new URL(req.url, "http://127.0.0.1");
    if (req.method === "OPTIONS") {
      send(req, res, 204);
      return;
    }
    const entry = { method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams),
      auth: req.headers.authorization ?? "", body: body ? JSON.parse(body) : null };
    service.requests.push(entry);
    let match;
    if (req.method === "GET" && url.pathname === "/store/items") {
      if (service.fail) {
        send(req, res, 503, { message: "maintenance" });
        return;
      }
      const type = url.searchParams.get("type") ?? "";
      const q = (url.searchParams.get("q") ?? "").toLowerCase();
      const list = service.items.filter((item) => (!type || item.type === type) &&
        (!q || JSON.stringify(item).toLowerCase().includes(q)));
      setTimeout(() => send(req, res, 200, { items: list }), service.delays[type] ?? 0);
    } else if (req.method === "POST" && (match = url.pathname.match(/^\/store\/items\/([^/]+)\/download-token$/))) {
      const id = decodeURIComponent(match[1]);
      const answer = service.tokens[id] ?? { downloadUrl: `${service.url}/assets/${encodeURIComponent(id)}.zip`, versionId: `v-${id}` };
      send(req, res, 200, answer);
    } else if (req.method === "POST" && /^\/store\/downloads\/[^/]+\/complete$/.test(url.pathname)) {
      send(req, res, 200, {});
    } else if (req.method === "GET" && /^\/previews\/[\w.-]+\.png$/.test(url.pathname)) {
      res.writeHead(200, { "content-type": "image/png" });
      res.end(PREVIEW_PNG);
    } else {
      send(req, res, 404, { message: "not found" });
    }
  }

  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  service.url = `http://127.0.0.1:${server.address().port}`;
  service.close = () => new Promise((r) => {
    server.closeAllConnections?.();
    server.close(r);
  });
  service.of = (method, pattern) => service.requests.filter((r) => r.method === method && pattern.test(r.path));
  return service;
}
