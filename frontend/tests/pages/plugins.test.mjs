// The plugin host in Chromium: the sanitizer, downloaded cards through a
// fake sandbox and a host double, broken packages, and the auto-update
// against a loopback stand-in of the web service.
import { test, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { pluginRig, installRig } from "./support/plugin-rig.mjs";

let rig;
before(async () => {
  rig = await pluginRig();
});
after(() => rig?.close());
beforeEach(() => rig.reset());

const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

async function withPage(fn) {
  const { page, errors, close } = await rig.open();
  try {
    await fn(page);
    assert.deepEqual(errors.map(String), []);
  } finally {
    await close();
  }
}

function widget(id, extra = {}) {
  return {
    id, ready: true, manifest: { id, type: "plugin", title: id, ...extra.manifest },
    files: extra.files ?? {}, descriptor: extra.descriptor ?? { hasRender: true }, markup: extra.markup ?? `<p>${id}</p>`,
    loadError: extra.loadError, updateMarkup: extra.updateMarkup, renderError: extra.renderError,
  };
}

test("the sanitizer drops scripts, handlers, ids, styles, links, forms, frames and remote images", async () => {
  await withPage(async (page) => {
    const rows = await page.evaluate((png) => {
      const clean = window.__plugins.createMarkupSanitizer(window);
      const hostile = [
        "<script>window.x=1</script><p>a</p>",
        "<img src=x onerror=\"window.__vellomarBridge.invoke('QuitApp')\">",
        "<a href=\"javascript:alert(1)\">go</a>",
        "<svg onload=\"alert(1)\"><circle r=\"2\" fill=\"red\"></circle></svg>",
        "<div id=\"authModal\">fake</div>",
        "<div style=\"background:url(https://evil.example/x)\">s</div>",
        "<iframe src=\"https://evil.example\"></iframe>",
        "<form action=\"https://evil.example\"><input name=\"q\"><button>send</button></form>",
        "<img src=\"https://evil.example/beacon.png\">",
        "<button formaction=\"javascript:alert(1)\" data-plugin-id=\"vellomar.plugin.notes\">x</button>",
      ].map((markup) => clean(markup, "w"));
      const kept = clean(`<div class="news" aria-label="News"><button type="button" data-plugin-action="resize"
        data-plugin-id="w">R</button><img alt="" src="${png}"><span data-story-url="https://n.example/1">s</span></div>`, "w");
      const holder = document.createElement("div");
      holder.innerHTML = hostile.join("");
      return { hostile, kept, html: holder.innerHTML };
    }, PNG);
    const all = rows.hostile.join("\n");
    for (const bad of ["<script", "onerror", "onload", "javascript:", "id=", "style=", "<iframe", "<form", "<input",
      "evil.example", "formaction", "vellomar.plugin.notes"]) {
      assert.ok(!all.includes(bad), `${bad} survived:\n${all}`);
    }
    assert.match(rows.hostile[0], /<p>a<\/p>/);
    assert.match(rows.hostile[3], /<svg><circle r="2" fill="red"><\/circle><\/svg>/);
    assert.match(rows.hostile[7], /<button>send<\/button>/);
    assert.match(rows.kept, /type="button" data-plugin-action="resize"/);
    assert.match(rows.kept, /data-plugin-id="w"/);
    assert.match(rows.kept, /aria-label="News"/);
    assert.match(rows.kept, /data-story-url="https:\/\/n.example\/1"/);
    assert.ok(rows.kept.includes(`src="${PNG}"`), rows.kept);
  });
});

test("a downloaded card renders through the sandbox; resize reaches the host and open-story opens the address", async () => {
  await withPage(async (page) => {
    const news = widget("vellomar.plugin.news", {
      manifest: { supportedSizes: ["2x2", "2x4"], styles: ["news.css"] },
      files: { "news.css": ".headline { color: red }" },
      descriptor: { hasRender: true, hasUpdate: true, hasCacheNodes: true, titleKey: "sidebar.news" },
      markup: "<div class=\"plugin-card__actions\"><button data-plugin-action=\"resize\">R</button></div>" +
        "<p class=\"headline\">Headline <img src=x onerror=alert(1)></p>" +
        "<button data-plugin-action=\"open-story\" data-story-url=\"https://news.example/story?id=1\">Read</button>" +
        "<button data-plugin-action=\"open-story\" data-story-url=\"javascript:alert(1)\">Bad</button>",
      updateMarkup: "<p class=\"headline\">Updated</p>",
    });
    await page.evaluate(installRig, { packages: { plugin: [news] } });
    await page.evaluate(() => window.rig.loader.refreshInstalledStorePackages());
    const card = page.locator('#grid .plugin-card[data-plugin-id="vellomar.plugin.news"]');
    await card.locator(".headline").waitFor();
    assert.equal(await card.locator("img").count(), 1);
    assert.equal(await card.locator("img").getAttribute("onerror"), null);
    assert.match(await card.getAttribute("class"), /plugin-card--size-2x2/);
    const sheets = await page.evaluate(() => window.rig.loader.packageStyleSheets());
    assert.deepEqual(sheets.map(([mark]) => mark), ["plugin:vellomar.plugin.news:news.css"]);
    assert.match(sheets[0][1], /^@scope \(\[data-plugin-id="vellomar(\\?)\.plugin\1\.news"\]\) \{\s*\.headline \{ color: red; \}\s*\}$/);
    // Applied under the program's own page policy.
    assert.equal(await card.locator(".headline").evaluate((el) => getComputedStyle(el).color), "rgb(255, 0, 0)");

    await card.locator('[data-plugin-action="resize"]').click();
    await page.locator('#grid .plugin-card.plugin-card--size-2x4 .headline').waitFor();
    await page.locator('#grid [data-plugin-action="open-story"]').first().click();
    await page.locator('#grid [data-plugin-action="open-story"]').nth(1).click();
    const opened = await page.evaluate(() => window.rig.calls.filter((c) => c.name === "OpenExternalURL"));
    assert.deepEqual(opened.map((c) => c.args), [["https://news.example/story?id=1"]]);

    const sent = await page.evaluate(async () => {
      const d = window.rig.definitions[0];
      await d.update({ items: [1] }, ["tech"], "tech", d.cacheNodes(document),
        { t: (k) => k, escapeHTML: (s) => s, openSidebarStory() {} });
      return window.rig.calls.find((c) => c.name === "UpdatePluginCard").args;
    });
    assert.deepEqual(sent, ["vellomar.plugin.news", [{ items: [1] }, ["tech"], "tech",
      { __vellomarSandbox: "nodes" }, { __vellomarSandbox: "helpers", values: {} }]]);
    assert.equal(await card.locator(".headline").textContent(), "Updated");
    // The descriptor completed the definition; the module was loaded once.
    assert.deepEqual(await page.evaluate(() => [window.rig.definitions[0].titleKey,
      window.rig.calls.filter((c) => c.name === "LoadPluginModule").length]), ["sidebar.news", 1]);
    const render = await page.evaluate(() => window.rig.calls.find((c) => c.name === "RenderPluginCard").args);
    assert.deepEqual(render[2], { locale: "en-US", state: { viewMode: "panel" } });
    const traces = await page.evaluate(() => window.rig.traces);
    assert.ok(traces.includes('vellomar-trace plugins {"loaded":["vellomar.plugin.news"],"failed":[]}'), traces.join("\n"));
    assert.ok(traces.some((l) => l.startsWith('vellomar-trace plugin-card {"id":"vellomar.plugin.news","text":"RHeadline ReadBad"')),
      traces.join("\n"));
  });
});

test("a widget the sandbox restarted or stopped shows why on its card", async () => {
  await withPage(async (page) => {
    const stopped = "plugin sandbox: the widget did not answer in time and is no longer loaded";
    const hung = widget("vellomar.plugin.hung", { descriptor: { hasRender: true }, renderError: stopped });
    const hog = widget("vellomar.plugin.hog", { descriptor: { hasRender: true }, markup: "<p class=\"fine\">Fine</p>" });
    await page.evaluate(installRig, { packages: { plugin: [hung, hog] } });
    await page.evaluate(() => window.rig.loader.refreshInstalledStorePackages());
    const hungCard = page.locator('#grid .plugin-card[data-plugin-id="vellomar.plugin.hung"]');
    await hungCard.locator(".plugin-card__failure").waitFor();
    assert.equal(await hungCard.locator(".plugin-card__failure small").textContent(), stopped);
    const hogCard = page.locator('#grid .plugin-card[data-plugin-id="vellomar.plugin.hog"]');
    await hogCard.locator(".fine").waitFor();

    const over = "plugin sandbox: the widget used more than 512 MiB of memory";
    await page.evaluate((why) => window.rig.emit("vellomar:plugin-failed", { id: "vellomar.plugin.hog", error: why }), over);
    await hogCard.locator(".plugin-card__failure").waitFor();
    assert.equal(await hogCard.locator(".plugin-card__failure small").textContent(), over);
    assert.equal(await hogCard.locator(".fine").count(), 0);
    // Markup in the reason is text, never markup.
    await page.evaluate(() => window.rig.emit("vellomar:plugin-failed",
      { id: "vellomar.plugin.hog", error: "plugin sandbox: the widget <img src=x onerror=alert(1)>" }));
    assert.equal(await hogCard.locator("img").count(), 0);
    const traces = await page.evaluate(() => window.rig.traces);
    assert.ok(traces.some((l) => l.startsWith('vellomar-trace plugin-failed {"id":"vellomar.plugin.hog"')), traces.join("\n"));
  });
});

test("a broken package is skipped with its warning while the others load", async () => {
  await withPage(async (page) => {
    const packages = {
      plugin: [
        widget("bad.module", { loadError: "Downloaded plugin must export a render function." }),
        widget("bad.sheet", { manifest: { styles: ["a.css", "b.css"] },
          files: { "a.css": ".a{}", "b.css": "@import url(https://evil.example/x.css);" } }),
        widget("missing.sheet", { manifest: { styles: ["gone.css"] } }),
        { ...widget("not.ready"), ready: false },
        widget("good"),
      ],
      orb: [
        { id: "vellomar.orb.Neon Glow", ready: true, manifest: {}, files: { "styles.css": "[data-orb-style=neon-glow]{}" } },
        { id: "orb.nosheet", ready: true, manifest: {}, files: {} },
      ],
      panel: [
        { id: "tint.ok", ready: true, manifest: { tokens: { accent: "#1", text: "#2", bgStrong: "#3", panelBgStartAlpha: 0 } } },
        { id: "tint.bad", ready: true, manifest: { tokens: { accent: "#1", text: "#2" } } },
      ],
    };
    await page.evaluate(installRig, { packages });
    const result = await page.evaluate(async () => {
      const r = await window.rig.loader.refreshInstalledStorePackages({ renderStore: false });
      return { loaded: r.loaded.plugin.map((d) => d.id), orb: r.loaded.orb, panel: r.loaded.panel };
    });
    // A module is loaded in the sandbox only for a card: its faults show when the card renders.
    assert.deepEqual(result.loaded, ["bad.module", "good"]);
    assert.deepEqual(result.orb.map((o) => o.attrValue), ["neon-glow"]);
    assert.deepEqual(result.panel.map((t) => [t.id, t.tokens]), [["tint.ok", { accent: "#1", text: "#2", bgStrong: "#3" }]]);
    const seen = await page.evaluate(() => ({
      warnings: window.rig.warnings,
      styles: window.rig.loader.packageStyleSheets().map(([mark]) => mark),
      registered: window.rig.registered,
      traces: window.rig.traces,
      ready: [window.rig.loader.isStorePackageReady("plugin", "good"), window.rig.loader.isStorePackageReady("plugin", "not.ready")],
    }));
    const warned = (start, id) => seen.warnings.some((w) => w.startsWith(`${start} ${id}`));
    assert.ok(warned("failed to load downloaded plugin", "bad.sheet"), seen.warnings.join("\n"));
    assert.ok(warned("failed to load downloaded plugin", "missing.sheet"));
    assert.ok(warned("failed to load downloaded orb style", "orb.nosheet"));
    assert.ok(warned("failed to load downloaded panel tint", "tint.bad Panel tint package must include manifest tokens."));
    assert.ok(!seen.warnings.some((w) => w.includes("not.ready")));
    assert.deepEqual(seen.styles, ["orb:vellomar.orb.Neon Glow:styles.css"]);
    assert.deepEqual(seen.registered.orb.map((o) => o.id), ["vellomar.orb.Neon Glow"]);
    assert.deepEqual(seen.ready, [true, false]);
    assert.ok(seen.traces.includes(
      'vellomar-trace plugins {"loaded":["bad.module","good"],"failed":["bad.sheet","missing.sheet","orb.nosheet","tint.bad"]}'),
    seen.traces.join("\n"));
    const broken = await page.evaluate(async () => {
      const d = window.rig.definitions.find((x) => x.id === "bad.module");
      const message = await d.render({ id: d.id, size: "2x2" }, {}).then(() => "rendered", (e) => e.message);
      return { message, warnings: window.rig.warnings.filter((w) => w.startsWith("failed to render downloaded plugin bad.module")) };
    });
    assert.equal(broken.message, "Downloaded plugin must export a render function.");
    assert.ok(broken.warnings.length >= 1);

    // A package no longer listed takes its style elements with it.
    const left = await page.evaluate(async () => {
      window.rig.packages.orb = [];
      await window.rig.loader.refreshInstalledStorePackages({ renderStore: false });
      return [window.rig.loader.packageStyleSheets().length, document.adoptedStyleSheets.length];
    });
    assert.deepEqual(left, [0, 0]);
  });
});

test("package sheets under the page policy: a widget's rules stay in its cards' scope, outside addresses are refused", async () => {
  await withPage(async (page) => {
    const sheet = (id, css) => widget(id, { manifest: { styles: ["w.css"] }, files: { "w.css": css },
      markup: '<p class="w-text">text</p>' });
    const packages = {
      plugin: [
        // The "}" would close a scope pasted around the text; the parsed rules stay inside it.
        sheet("w.escape", ".w-text { color: rgb(1, 2, 3) } } #grid, body { outline: 5px solid rgb(9, 9, 9) }"),
        sheet("w.unescaped", ".w-text { background: u\\72l(https://evil.example/x.png) }"),
        sheet("w.imageset", '.w-text { background-image: image-set("https://evil.example/x.png" 1x) }'),
        sheet("w.custom", ".w-text { --later: '//evil.example/x.png' }"),
        sheet("w.import", "@\\69mport url(https://evil.example/x.css); .w-text { color: red }"),
        sheet("w.fontface", "@font-face { font-family: w; src: url(https://evil.example/w.woff) }"),
      ],
      orb: [{ id: "vellomar.orb.flat", ready: true, manifest: {},
        files: { "styles.css": "#grid { border-top: 3px solid rgb(7, 8, 9) }" } }],
    };
    await page.evaluate(installRig, { packages });
    await page.evaluate(() => window.rig.loader.refreshInstalledStorePackages({ renderStore: false }));
    await page.locator('#grid .plugin-card[data-plugin-id="w.escape"] .w-text').waitFor();
    const seen = await page.evaluate(() => {
      const style = (node) => getComputedStyle(node);
      const text = document.querySelector('.plugin-card[data-plugin-id="w.escape"] .w-text');
      return {
        inside: style(text).color,
        outside: [style(document.body).outlineStyle, style(document.getElementById("grid")).outlineStyle],
        orb: style(document.getElementById("grid")).borderTopWidth,
        marks: window.rig.loader.packageStyleSheets().map(([mark]) => mark),
        warnings: window.rig.warnings,
        fetched: performance.getEntriesByType("resource").map((e) => e.name).filter((n) => n.includes("evil.example")),
      };
    });
    assert.equal(seen.inside, "rgb(1, 2, 3)");
    assert.deepEqual(seen.outside, ["none", "none"], "the rules after the stray brace stayed inside the widget");
    assert.equal(seen.orb, "3px", "an orb sheet applies to the page as it is");
    assert.deepEqual(seen.marks, ["plugin:w.escape:w.css", "orb:vellomar.orb.flat:styles.css"]);
    for (const id of ["w.unescaped", "w.imageset", "w.custom", "w.import", "w.fontface"]) {
      assert.ok(seen.warnings.some((w) => w.startsWith(`failed to load downloaded plugin ${id}`) &&
        /may not use @import or an outside address/.test(w)), `${id}: ${seen.warnings.join("\n")}`);
    }
    assert.deepEqual(seen.fetched, [], "nothing was fetched");
  });
});

test("without the native operations: reads fail plainly, lists are empty, install and delete refuse", async () => {
  await withPage(async (page) => {
    await page.evaluate(installRig, { packages: { plugin: [widget("w")] }, bound: ["ListStorePackages"] });
    const out = await page.evaluate(async () => {
      const load = await window.rig.loader.refreshInstalledStorePackages({ renderStore: false })
        .then(() => "loaded", (e) => e.message);
      const install = await window.rig.loader.installStorePackage("w", "plugin", "https://x").catch((e) => e.message);
      const del = await window.rig.loader.deleteStorePackage("w", "plugin").catch((e) => e.message);
      return { load, install, del };
    });
    assert.deepEqual(out, { load: "Store package API is unavailable.", install: "account.backendUnavailable", del: "account.backendUnavailable" });
  });
});

test("the auto-update installs a widget with no recorded version once, and concurrent checks share the run", async () => {
  rig.route("GET", "/store/items", () => ({ json: { items: [
    { id: "w.news", latest: { version: "1.2.0", assetUrl: "https://cdn.example/news.zip" } },
    { id: "w.agenda", latest: { version: "2.0.0", assetUrl: "https://cdn.example/agenda.zip" } },
    { id: "w.clock", latest: { version: "9.0.0" } },
  ] } }));
  rig.route("POST", "/store/items/w.news/download-token", () => ({ json: { downloadUrl: "http://127.0.0.1:1/news.zip" } }));
  await withPage(async (page) => {
    const packages = { plugin: [widget("w.news"), widget("w.agenda"), widget("w.clock")] };
    await page.evaluate(installRig, { packages, backend: true });
    const out = await page.evaluate(async () => {
      localStorage.setItem("vellomar.pluginInstalledVersions.v1", JSON.stringify({ "w.agenda": "2.0.0+build-7" }));
      const first = window.rig.loader.checkAndApplyPluginUpdates();
      const second = window.rig.loader.checkAndApplyPluginUpdates();
      const results = await Promise.all([first, second]);
      return {
        same: first === second, results,
        installs: window.rig.calls.filter((c) => c.name === "InstallStorePackage").map((c) => c.args),
        versions: JSON.parse(localStorage.getItem("vellomar.pluginInstalledVersions.v1")),
        warnings: window.rig.warnings,
      };
    });
    assert.equal(out.same, true);
    assert.deepEqual(out.results, [{ checked: 3, updated: 1 }, { checked: 3, updated: 1 }]);
    assert.deepEqual(out.installs, [["w.news", "plugin", "http://127.0.0.1:1/news.zip"]]);
    assert.deepEqual(out.versions, { "w.agenda": "2.0.0+build-7", "w.news": "1.2.0" });
    const seen = rig.requests.map((r) => [r.method, r.path, r.auth !== ""]);
    assert.deepEqual(seen, [
      ["GET", "/store/items?type=plugin", false],
      ["POST", "/store/items/w.news/download-token", true],
    ]);
    assert.equal(rig.requests[1].body, "{}");

    // The next check finds nothing newer.
    const again = await page.evaluate(() => window.rig.loader.checkAndApplyPluginUpdates());
    assert.deepEqual(again, { checked: 3, updated: 0 });
  });
});

test("the auto-update reports an unreadable version list and a failing catalogue as errors", async () => {
  rig.route("GET", "/store/items", () => ({ status: 503, json: { error: { code: "unavailable", message: "down" } } }));
  await withPage(async (page) => {
    await page.evaluate(installRig, { packages: { plugin: [widget("w")] }, backend: true });
    const out = await page.evaluate(async () => {
      const down = await window.rig.loader.checkAndApplyPluginUpdates();
      localStorage.setItem("vellomar.pluginInstalledVersions.v1", "[not json");
      const corrupt = await window.rig.loader.checkAndApplyPluginUpdates();
      return { down, corrupt, warnings: window.rig.warnings };
    });
    assert.deepEqual(out.down, { checked: 1, updated: 0, error: true });
    assert.deepEqual(out.corrupt, { checked: 1, updated: 0, error: true });
    assert.equal(out.warnings.filter((w) => w.startsWith("plugin auto-update: failed to fetch version map")).length, 2);
  });
});
