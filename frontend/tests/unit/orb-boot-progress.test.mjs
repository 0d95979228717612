import { test } from "node:test";
import assert from "node:assert/strict";
import { bootProgress, bootProgressProperties } from "../../src/orb/boot-progress.js";

test("boot ring progress over time", () => {
  const cases = [
    [0, "0.080", "28.8deg"],
    [-50, "0.080", "28.8deg"],
    [2600, "0.598", "215.4deg"],
    [60_000, "0.900", "324.0deg"],
  ];
  for (const [elapsed, progress, angle] of cases) {
    const p = bootProgressProperties(bootProgress(elapsed));
    assert.equal(p["--orb-boot-progress"], progress, `${elapsed} ms`);
    assert.equal(p["--orb-boot-progress-angle"], angle, `${elapsed} ms`);
  }
  assert.ok(bootProgress(1e9) <= 0.92);
});
