// The store routes of the loopback web-service stand-in: the catalogue, the
// download link (signed in only), the download report and the package ZIPs,
// which are built here in memory (stored entries, names as given), so no
// archive is checked in. Each request the program makes is logged on
// standard output as "store <kind> <id>" and kept in state.store.log.
//
// state.store (made on first use) may be preset by the loader:
//   items: the catalogue, assets: { itemId: file name }, zips: { file name: [{ name, data }] }.

const ORB_ID = "vellomar.orb.e2e";
const EVIL_ID = "vellomar.orb.climber";

function defaults() {
  return {
    items: [
      { id: ORB_ID, type: "orb.style", title: "测试光晕", description: JSON.stringify({ titleEn: "Test Halo" }),
        summary: "An orb style served by the stand-in", author: "Stand-in",
        latest: { version: "1.0.0", sizeBytes: 512, assetUrl: "/assets/orb-e2e.zip" }, downloadCount: 3 },
      { id: EVIL_ID, type: "orb.style", title: "Climber", summary: "A package with an entry outside its folder",
        latest: { version: "1.0.0", sizeBytes: 256, assetUrl: "/assets/orb-climber.zip" } },
    ],
    assets: { [ORB_ID]: "orb-e2e.zip", [EVIL_ID]: "orb-climber.zip" },
    zips: {
      "orb-e2e.zip": [
        { name: "manifest.json", data: JSON.stringify({ id: ORB_ID, type: "orb", title: "Test Halo", attrValue: "e2e-halo",
          styles: ["styles.css"] }) },
        { name: "styles.css", data: "[data-orb-style=\"e2e-halo\"] .orb__core { filter: hue-rotate(90deg); }\n" },
      ],
      "orb-climber.zip": [
        { name: "manifest.json", data: JSON.stringify({ id: EVIL_ID, type: "orb", styles: ["styles.css"] }) },
        { name: "styles.css", data: ".orb {}\n" },
        { name: "../x.css", data: ".escaped {}\n" },
      ],
    },
    log: [],
  };
}

// --- a stored ZIP -------------------------------------------------------------

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

// 2026-01-01, 00:00.
const DOS_DATE = ((2026 - 1980) << 9) | (1 << 5) | 1;

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** A ZIP of stored (uncompressed) entries [{ name, data }], names kept exactly as given. */
export function storedZip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const entry of entries) {
    const name = Buffer.from(entry.name, "utf8");
    const data = Buffer.isBuffer(entry.data) ? entry.data : Buffer.from(String(entry.data), "utf8");
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // names in UTF-8
    local.writeUInt16LE(0, 8); // stored
    local.writeUInt16LE(DOS_DATE, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(name.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(0x0314, 4); // made by Unix
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(DOS_DATE, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE((0o100644 << 16) >>> 0, 38); // a regular file
    central.writeUInt32LE(offset, 42);
    locals.push(local, name, data);
    centrals.push(central, name);
    offset += local.length + name.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// --- routes ---------------------------------------------------------------------

function storeState(state) {
  if (!state.store) state.store = {};
  const base = defaults();
  for (const key of Object.keys(base)) state.store[key] ??= base[key];
  return state.store;
}

function record(store, kind, id) {
  store.log.push({ kind, id });
  console.log(`store ${kind} ${id}`);
}

const origin = (req) => `http://${req.headers.host}`;
const signedIn = (req) => /^Bearer \S+/.test(req.headers.authorization ?? "");

export function routes(state) {
  return [
    {
      method: "GET",
      path: /^\/store\/items$/,
      handle(req) {
        const store = storeState(state);
        const url = new URL(req.url, origin(req));
        const type = url.searchParams.get("type") ?? "";
        const q = (url.searchParams.get("q") ?? "").trim().toLowerCase();
        const items = store.items.filter((item) => (!type || item.type === type) &&
          (!q || JSON.stringify(item).toLowerCase().includes(q)));
        return { status: 200, json: { items } };
      },
    },
    {
      method: "POST",
      path: /^\/store\/items\/([^/]+)\/download-token$/,
      handle(req, { match }) {
        const store = storeState(state);
        const id = decodeURIComponent(match[1]);
        if (!signedIn(req)) return { status: 401, json: { message: "Sign in first" } };
        const file = store.assets[id];
        if (!file) return { status: 404, json: { message: "Item not found" } };
        record(store, "token", id);
        return { status: 200, json: { downloadUrl: `${origin(req)}/assets/${file}`, versionId: `${id}@1.0.0` } };
      },
    },
    {
      method: "POST",
      path: /^\/store\/downloads\/([^/]+)\/complete$/,
      handle(req, { match, body }) {
        const store = storeState(state);
        if (!signedIn(req)) return { status: 401, json: { message: "Sign in first" } };
        let versionId = "";
        try {
          versionId = JSON.parse(typeof body === "string" ? body : String(body ?? "{}"))?.versionId ?? "";
        } catch {
          versionId = body?.versionId ?? "";
        }
        record(store, "complete", `${decodeURIComponent(match[1])} ${versionId}`.trim());
        return { status: 200, json: {} };
      },
    },
    {
      method: "GET",
      path: /^\/assets\/([A-Za-z0-9._-]+\.zip)$/,
      handle(req, { match }) {
        const store = storeState(state);
        const entries = store.zips[match[1]];
        if (!entries) return { status: 404, json: { message: "not found" } };
        record(store, "asset", match[1]);
        return { status: 200, body: storedZip(entries), headers: { "content-type": "application/zip" } };
      },
    },
  ];
}
