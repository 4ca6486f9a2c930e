import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";

const root = new URL("../", import.meta.url);
const read = (path) => readFileSync(new URL(path, root), "utf8");

// The bodies of the `Object.assign(window, { … })` literals of a script.
function publishedLiterals(source) {
  const bodies = [];
  const opener = /Object\.assign\(window, \{\n/g;
  for (let m = opener.exec(source); m; m = opener.exec(source)) {
    const end = source.indexOf("\n});", m.index);
    bodies.push(source.slice(m.index + m[0].length, end));
  }
  return bodies;
}

test("a name published on the page appears once in its literal", () => {
  const literals = publishedLiterals(read("app.js"));
  assert.ok(literals.length >= 3);
  for (const body of literals) {
    const names = [...body.matchAll(/^ {2}(\w+)(?::|,)/gm)].map((m) => m[1]);
    const twice = names.filter((name, i) => names.indexOf(name) !== i);
    // In one literal the later entry silently replaces the earlier one.
    assert.deepEqual(twice, []);
  }
});

test("the book's bottom margin has one writer", () => {
  const pages = readdirSync(new URL("page/", root)).filter((f) => f.endsWith(".js")).map((f) => "page/" + f);
  const writers = ["app.js", ...pages].filter((path) => /writeText\([^)]*"tessaline\.bk-bottom"/.test(read(path)));
  assert.deepEqual(writers, ["page/reader.js"]);
  assert.equal([...read("page/reader.js").matchAll(/writeText\([^)]*"tessaline\.bk-bottom"/g)].length, 1);
});
