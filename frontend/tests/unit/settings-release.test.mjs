// The release feed as the settings pages read it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  compareVersions, releaseNotes, keyAddress, releaseFromManifest, formatMegabytes, installerFileName,
} from "../../src/settings/release.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = (name) => JSON.parse(readFileSync(path.resolve(here, `../../../tests/fixtures/updates/${name}`), "utf8"));
const order = fixture("version-order.json");
const addresses = fixture("release-addresses.json");

test("versions order as the native side orders them", () => {
  for (const [a, b, want] of order.cases) {
    assert.equal(compareVersions(a, b), want, `${a} vs ${b}`);
    assert.equal(compareVersions(b, a), want === 0 ? 0 : -want, `${b} vs ${a}`);
  }
});

test("download addresses as the native side derives them: one table for both", () => {
  const { base } = addresses;
  for (const [key, want] of addresses.keys) assert.equal(keyAddress(key, base), want, key);
  for (const [entry, want] of addresses.entries) {
    const manifest = { latestVersion: "2.0.0", files: { "linux-x64": entry } };
    assert.equal(releaseFromManifest(manifest, "1.0.0", base).downloadUrl, want, JSON.stringify(entry));
  }
  // Whole manifests: only what the native download takes from the feed.
  assert.ok(addresses.manifests.length >= 5);
  for (const [manifest, want] of addresses.manifests) {
    assert.equal(releaseFromManifest(manifest, "1.0.0", base).downloadUrl, want, JSON.stringify(manifest));
  }

  const amd = releaseFromManifest({ latestVersion: "2.0.0", files: { "linux-amd64": { key: "app/releases/2.0.0/v.deb", sizeBytes: 9 } } },
    "1.0.0", base);
  assert.equal(amd.downloadUrl, `${base}/app/releases/download?key=app%2Freleases%2F2.0.0%2Fv.deb`);
  assert.equal(amd.updateAvailable, true);
  assert.equal(amd.sizeBytes, 9);
  // linux-x64 wins over linux-amd64, the manifest's own address over both.
  const both = { version: "2.0.0", files: { "linux-amd64": { url: "https://x.test/amd.deb" }, "linux-x64": { url: "https://x.test/x64.deb" } } };
  assert.equal(releaseFromManifest(both, "1.0.0", base).downloadUrl, "https://x.test/x64.deb");
  assert.equal(releaseFromManifest({ ...both, downloadUrl: "https://x.test/top.deb" }, "1.0.0", base).downloadUrl,
    "https://x.test/top.deb");
  const outside = releaseFromManifest({ latestVersion: "2.0.0", files: { "linux-x64": { key: "app/releases/../../etc/passwd" } } },
    "1.0.0", base);
  assert.equal(outside.downloadUrl, "");
  const same = releaseFromManifest({}, "1.4.0", base);
  assert.deepEqual([same.latestVersion, same.updateAvailable], ["1.4.0", false]);
});

test("release notes by language and form", () => {
  const cases = [
    [{ "zh-CN": "更快的启动,更少的内存" }, "zh-CN", ["更快的启动", "更少的内存"]],
    [{ "en-US": "Faster start, less memory" }, "en-US", ["Faster start, less memory"]],
    [{ zh: "全角，逗号" }, "zh-CN", ["全角，逗号"]],
    [{ en: "- one\r\n* two\n\n three " }, "en-US", ["one", "two", "three"]],
    [{ en: '["a", " ", "b"]' }, "en-US", ["a", "b"]],
    [{ en: "[not json" }, "en-US", ["[not json"]],
    [{ "en-US": ["  x ", "", "y"] }, "en-US", ["x", "y"]],
    [{ "en-US": "   ", "zh-CN": "备用" }, "en-US", ["备用"]],
    [{ "zh-Hans": "简体" }, "zh-CN", ["简体"]],
    [{ fr: "non" }, "en-US", []],
    [null, "en-US", []],
  ];
  for (const [notes, locale, want] of cases) assert.deepEqual(releaseNotes(notes, locale), want, JSON.stringify(notes));
});

test("sizes in MB and the installer's name", () => {
  assert.equal(formatMegabytes(52_428_800), "50 MB");
  assert.equal(formatMegabytes(5_347_738), "5.1 MB");
  assert.equal(formatMegabytes(10 * 1024 * 1024 - 1), "10.0 MB");
  assert.equal(formatMegabytes(0), "");
  assert.equal(formatMegabytes(-1), "");
  assert.equal(installerFileName("9.9.9"), "Vellomar-Setup-9.9.9.deb");
  assert.equal(installerFileName(""), "Vellomar-Setup-latest.deb");
});
