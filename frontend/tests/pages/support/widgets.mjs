// The widget-data page suite: the built pages with the test page script
// (widget-entry.js bundled in place of assets/app.js) and the fixture
// widgets' styles, served from a temporary folder.
import { build } from "esbuild";
import { cp, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { distDir, frontendDir, pageSuite } from "./harness.mjs";

export async function widgetSuite() {
  const dir = await mkdtemp(path.join(os.tmpdir(), "vellomar-widgets-"));
  await cp(distDir, dir, { recursive: true });
  await build({
    entryPoints: [path.join(frontendDir, "tests/pages/support/widget-entry.js")],
    outfile: path.join(dir, "assets/app.js"), bundle: true, format: "esm", target: "es2022", logLevel: "warning",
    define: { __VELLOMAR_SITE_URL__: JSON.stringify("https://vellomar.app") },
  });
  await cp(path.join(frontendDir, "tests/fixtures/widgets/widgets.css"), path.join(dir, "assets/fixture-widgets.css"));
  const index = path.join(dir, "index.html");
  const html = await readFile(index, "utf8");
  await writeFile(index, html.replace("</head>", '  <link rel="stylesheet" href="assets/fixture-widgets.css">\n</head>'));
  const suite = await pageSuite({ dir });
  return {
    open: suite.open,
    async close() {
      await suite.close();
      await rm(dir, { recursive: true, force: true });
    },
  };
}
