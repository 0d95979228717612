// Builds the pages into dist/ (the tree the native build embeds):
//   index.html, assets/app.js, assets/themed-select.js, assets/page-base.css,
//   assets/*.css, assets/vellomar-app-icon.png (every style sheet and image in src/assets),
//   sandbox/index.html, sandbox/sandbox.js (the plugin sandbox's page)
//   settings.html, assets/settings.js (the settings window's page)
// Usage: node build.mjs [--out <folder>] [--site-url <address of the maker's web site>]
//                       [--service-url <base address of the maker's web service>]
import { build } from "esbuild";
import { cp, mkdir, readdir, rename, rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const src = path.join(here, "src");
const outArg = process.argv.indexOf("--out");
const out = path.resolve(outArg > 0 ? process.argv[outArg + 1] : path.join(here, "dist"));
const siteArg = process.argv.indexOf("--site-url");
const siteUrl = siteArg > 0 ? process.argv[siteArg + 1] : "https://vellomar.app";
const serviceArg = process.argv.indexOf("--service-url");
const serviceUrl = serviceArg > 0 ? process.argv[serviceArg + 1] : "https://api.vellomar.app";
const staging = `${out}.tmp-${process.pid}`;

// The shared module is its own file in the tree; the page script imports it.
const sharedModuleExternal = {
  name: "shared-module-external",
  setup(b) {
    b.onResolve({ filter: /(^|\/)themed-select\.js$/ }, (args) =>
      args.kind === "entry-point" ? undefined : { path: "./themed-select.js", external: true });
  },
};

const common = { bundle: true, format: "esm", target: "es2022", charset: "utf8", logLevel: "warning",
  legalComments: "none", define: {
    __VELLOMAR_SITE_URL__: JSON.stringify(siteUrl), __VELLOMAR_SERVICE_URL__: JSON.stringify(serviceUrl),
  } };

async function main() {
  await rm(staging, { recursive: true, force: true });
  await mkdir(path.join(staging, "assets"), { recursive: true });
  await build({ ...common, entryPoints: [path.join(src, "app.js")], outfile: path.join(staging, "assets/app.js"),
    plugins: [sharedModuleExternal] });
  await build({ ...common, entryPoints: [path.join(src, "settings.js")], outfile: path.join(staging, "assets/settings.js"),
    plugins: [sharedModuleExternal] });
  await build({ ...common, entryPoints: [path.join(src, "shared/themed-select.js")],
    outfile: path.join(staging, "assets/themed-select.js") });
  const copied = (await readdir(path.join(src, "assets"))).filter((file) => /\.(css|png|svg)$/.test(file));
  for (const file of copied) {
    await cp(path.join(src, "assets", file), path.join(staging, "assets", file));
  }
  await cp(path.join(src, "index.html"), path.join(staging, "index.html"));
  await build({ ...common, entryPoints: [path.join(src, "sandbox/sandbox.js")],
    outfile: path.join(staging, "sandbox/sandbox.js") });
  await cp(path.join(src, "sandbox/index.html"), path.join(staging, "sandbox/index.html"));
  await cp(path.join(src, "settings.html"), path.join(staging, "settings.html"));
  await replaceFolder(staging, out);
}

// Several build folders may build the same tree at once: swap the new tree
// in with renames and retry when another build got there in between.
async function replaceFolder(from, to) {
  for (let attempt = 0; ; attempt += 1) {
    const old = `${to}.old-${process.pid}-${attempt}`;
    try {
      await rename(to, old).catch((error) => {
        if (error.code !== "ENOENT") throw error;
      });
      await rename(from, to);
      await rm(old, { recursive: true, force: true });
      return;
    } catch (error) {
      await rm(old, { recursive: true, force: true });
      if (attempt >= 5 || !["ENOTEMPTY", "EEXIST", "ENOENT"].includes(error.code)) throw error;
    }
  }
}

main().catch(async (error) => {
  await rm(staging, { recursive: true, force: true });
  console.error(error?.message ?? error);
  process.exit(1);
});
