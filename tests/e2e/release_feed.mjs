// A loopback stand-in for the web service's release feed and installer
// download. Prints its port on the first line of standard output, then one
// line per request ("GET <target>"). With "trickle" the installer's first
// 8 KiB come at once and the rest a byte every 200 ms (a download that is
// still running when the test ends it).
// Usage: node release_feed.mjs <version> [trickle]
import { createHash } from "node:crypto";
import { createServer } from "node:http";

const version = process.argv[2] || "9.9.9";
const trickle = process.argv[3] === "trickle";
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
    if (!trickle) {
      res.end(installer);
      return;
    }
    res.write(installer.subarray(0, 8192));
    let sent = 8192;
    const timer = setInterval(() => {
      if (sent >= installer.length - 1) return;  // never the last byte
      res.write(installer.subarray(sent, sent + 1));
      sent += 1;
    }, 200);
    res.on("close", () => clearInterval(timer));
  } else {
    res.writeHead(404);
    res.end();
  }
});
server.listen(0, "127.0.0.1", () => {
  process.stdout.write(`${server.address().port}\n`);
  process.stdout.write(`sha256 ${sha256} size ${installer.length}\n`);
});
