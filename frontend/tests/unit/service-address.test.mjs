import test from "node:test";
import assert from "node:assert/strict";
import { resolveServiceBaseUrl, isDevelopmentAddress } from "../../src/shared/service-address.js";

const KEY = "vellomar.backendBaseUrl.v1";

function memoryStorage(initial) {
  const values = new Map(initial === undefined ? [] : [[KEY, initial]]);
  return {
    values,
    getItem: (key) => (values.has(key) ? values.get(key) : null),
    setItem: (key, value) => values.set(key, String(value)),
  };
}

test("the base address: default, accepted and refused overrides, the development address", () => {
  const rows = [
    // [stored, default, expected address, expected stored value afterwards]
    [undefined, "https://api.example.test///", "https://api.example.test", undefined],
    ["http://127.0.0.1:41234/", "https://api.example.test", "http://127.0.0.1:41234", "http://127.0.0.1:41234/"],
    ["http://[::1]:5000", "https://api.example.test", "http://[::1]:5000", "http://[::1]:5000"],
    ["https://evil.example/", "https://api.example.test", "https://api.example.test", "https://evil.example/"],
    ["http://localhost:41234", "https://api.example.test", "https://api.example.test", "http://localhost:41234"],
    ["not a url", "https://api.example.test", "https://api.example.test", "not a url"],
    ["http://127.0.0.1:8088/", "https://api.example.test/", "https://api.example.test", "https://api.example.test"],
    ["", "https://api.example.test", "https://api.example.test", ""],
  ];
  for (const [stored, fallback, expected, after] of rows) {
    const storage = memoryStorage(stored);
    assert.equal(resolveServiceBaseUrl({ storage, defaultUrl: fallback }), expected, `stored ${stored}`);
    assert.equal(storage.values.get(KEY), after, `stored value after ${stored}`);
  }
});

test("a storage that cannot be read gives the default", () => {
  const storage = { getItem() { throw new Error("denied"); }, setItem() {} };
  assert.equal(resolveServiceBaseUrl({ storage, defaultUrl: "https://api.example.test/" }), "https://api.example.test");
  assert.equal(resolveServiceBaseUrl({ storage: null, defaultUrl: "https://a.test" }), "https://a.test");
});

test("the development address is plain http on a loopback host and port 8088", () => {
  const rows = [
    ["http://127.0.0.1:8088", true], ["http://localhost:8088/", true], ["http://[::1]:8088", true],
    ["https://127.0.0.1:8088", false], ["http://127.0.0.1:8089", false], ["http://10.0.0.1:8088", false],
  ];
  for (const [text, expected] of rows) assert.equal(isDevelopmentAddress(text), expected, text);
});
