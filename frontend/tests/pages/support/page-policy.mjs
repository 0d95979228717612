// The program's own page policy for the page tests: the window shell's tool
// prints it for the web-service addresses a test uses, so a page that needs
// what the program's policy blocks (an inline style, an image from another
// host) fails here as it would in the program.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const DEFAULT_TOOL = path.resolve(here, "../../../../build/backend/windowshell/page_policy_print");
// The web service the pages were built for: the program's policy always lets it in.
const BUILT_SERVICE = process.env.VELLOMAR_PAGES_SERVICE_URL || "https://api.vellomar.app";
const policies = new Map();

function tool() {
  const named = process.env.VELLOMAR_PAGE_POLICY_TOOL || DEFAULT_TOOL;
  if (!existsSync(named)) {
    throw new Error(`the page policy tool is missing at ${named}: build the target page_policy_print ` +
      "(or name it in VELLOMAR_PAGE_POLICY_TOOL)");
  }
  return named;
}

/** The policy the program serves its pages with, with the loopback stand-ins `services` of a test. */
export function pagePolicy(services = []) {
  const all = [BUILT_SERVICE, ...services];
  const key = all.join(" ");
  if (!policies.has(key)) policies.set(key, execFileSync(tool(), all, { encoding: "utf8" }).trim());
  return policies.get(key);
}

/** The service addresses a page address names (the harness's "service" parameters). */
export function servicesOf(url) {
  return url.searchParams.getAll("service");
}
