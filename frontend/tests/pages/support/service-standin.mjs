// A stand-in for the maker's web service on 127.0.0.1: CORS for the pages,
// every request recorded, answers queued per "METHOD /path" (the query is
// not part of the key). An answer is {status, body} or {drop: true} to
// close the connection without an answer.
import http from "node:http";

export async function startServiceStandIn() {
  const queues = new Map();
  const requests = [];
  const server = http.createServer((req, res) => {
    let raw = "";
    req.on("data", (chunk) => { raw += chunk; });
    req.on("end", () => {
      const cors = {
        "access-control-allow-origin": "*",
        "access-control-allow-headers": "authorization, content-type",
        "access-control-allow-methods": "GET, POST, OPTIONS",
      };
      if (req.method === "OPTIONS") {
        res.writeHead(204, cors);
        res.end();
        return;
      }
      const url = new URL(req.url, "http://127.0.0.1");
      let body = null;
      try {
        body = raw ? JSON.parse(raw) : null;
      } catch {
        body = raw;
      }
      requests.push({ method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), headers: req.headers, body });
      const queue = queues.get(`${req.method} ${url.pathname}`) ?? [];
      const answer = queue.length > 1 ? queue.shift() : (queue[0] ?? { status: 404, body: { error: { message: "no route" } } });
      if (answer.drop) {
        req.socket.destroy();
        return;
      }
      res.writeHead(answer.status ?? 200, { ...cors, "content-type": "application/json" });
      res.end(JSON.stringify(answer.body ?? {}));
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    /** Queues answers for "METHOD /path"; the last one repeats. */
    answer(route, ...answers) {
      queues.set(route, answers);
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
