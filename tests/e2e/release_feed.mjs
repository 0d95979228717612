// A loopback stand-in for the web service's release feed and installer
// download. Prints its port on the first line of standard output, then one
// line per request ("GET <target>").
// Usage: node release_feed.mjs <version>
import { createHash } from "node:crypto";
import { createServer } from "node:http";

const version = process.argv[2] || "9.9.9";
const installer = Buffer.concat([Buffer.from("!<arch>\ndebian-binary   "), Buffer.alloc(64 * 1024, 7)]);
const sha256 = createHash("sha256").update(installer).digest("hex");
const key = `app/releases/${version}/Vellomar-Setup-${version}.deb`;
const manifest = JSON.stringify({
  latestVersion: version,
  sha256,
  sizeBytes: installer.length,
  files: { "linux-x64": { key } },
});

const server = createServer((req, res) => {
  process.stdout.write(`${req.method} ${req.url}\n`);
  const url = new URL(req.url, "http://127.0.0.1");
  if (url.pathname === "/app/releases/latest") {
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(manifest);
  } else if (url.pathname === "/app/releases/download" && url.searchParams.get("key") === key) {
    res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": installer.length });
    res.end(installer);
  } else {
    res.writeHead(404);
    res.end();
  }
});
server.listen(0, "127.0.0.1", () => {
  process.stdout.write(`${server.address().port}\n`);
  process.stdout.write(`sha256 ${sha256} size ${installer.length}\n`);
});
