import { test } from "node:test";
import assert from "node:assert/strict";
import { accountDataKey, libraryScope, readJson, readText, writeJson, writeText } from "../lib/storage.js";

test("account keys carry their scope, and only a non-empty one", () => {
  const cases = [
    [undefined, "tessaline.speed"],
    [null, "tessaline.speed"],
    ["", "tessaline.speed"],
    ["account.local", "account.local:tessaline.speed"],
    ["account.6c2f0e4a-1b2c-4d5e-8f90-0a1b2c3d4e5f", "account.6c2f0e4a-1b2c-4d5e-8f90-0a1b2c3d4e5f:tessaline.speed"],
  ];
  for (const [scope, key] of cases) assert.equal(accountDataKey(scope, "tessaline.speed"), key, String(scope));
});

test("the scope of a session", () => {
  assert.equal(libraryScope(true, "u1"), "");
  assert.equal(libraryScope(false, "u1"), "account.u1");
  assert.equal(libraryScope(false, null), "account.local");
});

test("a failing storage or a damaged value gives the fallback", () => {
  const broken = {
    getItem() { throw new Error("storage off"); },
    setItem() { throw new Error("quota"); },
  };
  assert.equal(readText(broken, "k", "fallback"), "fallback");
  assert.equal(writeText(broken, "k", "v"), false);
  const map = new Map([["json", "{not json"], ["list", "[120]"]]);
  const storage = { getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, v) };
  assert.deepEqual(readJson(storage, "json", []), []);
  assert.deepEqual(readJson(storage, "list", []), [120]);
  assert.equal(readJson(storage, "absent", "none"), "none");
  assert.equal(writeJson(storage, "cyclic", (() => { const o = {}; o.o = o; return o; })()), false);
});
