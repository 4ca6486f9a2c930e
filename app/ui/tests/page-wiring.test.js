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
  assert.deepEqual(writers, ["page/reader-layout.js"]);
  assert.equal([...read("page/reader-layout.js").matchAll(/writeText\([^)]*"tessaline\.bk-bottom"/g)].length, 1);
});

// The top-level keys of every object literal passed to `Object.assign(window, …)`.
function publishedKeys(source) {
  const keys = [];
  const opener = /Object\.assign\(window,/g;
  for (let m = opener.exec(source); m; m = opener.exec(source)) {
    let depth = 0;
    let start = -1;
    for (let i = m.index + m[0].length; i < source.length; i++) {
      const ch = source[i];
      if ("([{".includes(ch)) {
        if (ch === "{" && depth === 0) start = i + 1;
        depth++;
      } else if (")]}".includes(ch)) {
        depth--;
        if (depth < 0) break;
        if (depth === 0 && ch === "}" && start >= 0) {
          keys.push(...topLevelKeys(source.slice(start, i)));
          start = -1;
        }
      }
    }
  }
  return keys;
}

function topLevelKeys(body) {
  const parts = [];
  let depth = 0;
  let part = "";
  for (const ch of body) {
    if ("([{".includes(ch)) depth++;
    else if (")]}".includes(ch)) depth--;
    if (ch === "," && depth === 0) {
      parts.push(part);
      part = "";
    } else part += ch;
  }
  parts.push(part);
  return parts
    .map((p) => p.replace(/\/\/[^\n]*/g, "").trim())
    .filter((p) => p && !p.startsWith("..."))
    .map((p) => /^(?:async\s+)?([A-Za-z_$][\w$]*)/.exec(p)?.[1])
    .filter(Boolean);
}

test("a page function is published in one place; layers extend it through the hooks", () => {
  const pages = readdirSync(new URL("page/", root)).filter((f) => f.endsWith(".js")).map((f) => "page/" + f);
  const scripts = ["app.js", "nav.js", ...pages];
  const where = new Map();
  for (const path of scripts) {
    for (const key of publishedKeys(read(path))) where.set(key, [...(where.get(key) ?? []), path]);
  }
  const twice = [...where].filter(([, paths]) => paths.length > 1).map(([key, paths]) => `${key}: ${paths.join(", ")}`);
  assert.deepEqual(twice, []);
  const reassigned = [];
  for (const path of scripts) {
    for (const m of read(path).matchAll(/\bwindow\.([A-Za-z_$][\w$]*) = /g)) {
      if (where.has(m[1])) reassigned.push(`${m[1]} in ${path}`);
    }
  }
  assert.deepEqual(reassigned, []);
});

test("a promise chain that drops its failure says why beside it", () => {
  const pages = readdirSync(new URL("page/", root)).filter((f) => f.endsWith(".js")).map((f) => "page/" + f);
  const unexplained = [];
  for (const path of ["app.js", "nav.js", ...pages]) {
    const lines = read(path).split("\n");
    lines.forEach((line, i) => {
      if (!/\.catch\(\(\) => \{\s*\}\)/.test(line)) return;
      const before = lines.slice(Math.max(0, i - 2), i + 1);
      if (!before.some((text) => text.includes("//"))) unexplained.push(`${path}:${i + 1}`);
    });
  }
  assert.deepEqual(unexplained, []);
});
