import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { posix } from "node:path";

const root = new URL("../", import.meta.url);

// The page's folders by layer, lowest first, as the main script's header
// gives them ("a < b < c"; folders that share a rank, "a, b", are siblings).
// A module imports the files of its own folder (never the folder's entry,
// which is for the others), the entry of a lower folder (the file named
// after the folder) and lib/. The page scripts on top (app.js, nav.js)
// import entries only, and lib/ imports nothing of the page.
function layersOf(header) {
  const lines = header.split("\n");
  const start = lines.findIndex((line) => line.startsWith("// The page's folders, lowest first"));
  if (start < 0) return [];
  const listed = [];
  for (const line of lines.slice(start + 1)) {
    if (!/^\/\/ {3}/.test(line)) break;
    listed.push(line.slice(2).trim());
  }
  return listed
    .join(" ")
    .split("<")
    .map((rank) => rank.split(",").map((name) => name.trim()).filter(Boolean))
    .filter((rank) => rank.length);
}

const kLayers = layersOf(readFileSync(new URL("app.js", root), "utf8"));
const kLargestCircle = 12;

// The source without its comments.
function code(source) {
  return source.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:"'\\])\/\/[^\n]*/g, "$1");
}

// Every module a source imports or re-exports from, static or dynamic.
function importsOf(source) {
  const text = code(source);
  const found = [];
  for (const m of text.matchAll(/^[ \t]*(?:import|export)\s*(?:[\w*{}\s,$]*?\s*from\s*)?["']([^"']+)["']/gm)) found.push(m[1]);
  for (const m of text.matchAll(/\bimport\(\s*["']([^"']+)["']\s*\)/g)) found.push(m[1]);
  return found;
}

function rankOf(folder) {
  return kLayers.findIndex((rank) => rank.includes(folder));
}

// "page/<folder>/<file>.js" as its parts, or null for any other path.
function pagePlace(path) {
  const m = /^page\/([^/]+)\/([^/]+)\.js$/.exec(path);
  return m ? { folder: m[1], file: m[2] } : null;
}

// What breaks the layering in a tree of sources keyed by their path under
// app/ui, one line a fault.
function layerFaults(sources) {
  const faults = [];
  for (const [path, source] of sources) {
    const here = pagePlace(path);
    if (path.startsWith("page/")) {
      if (!here) {
        faults.push(`${path} is not in a folder of the page`);
        continue;
      }
      if (rankOf(here.folder) < 0) faults.push(`${path}: the folder ${here.folder} has no layer`);
    }
    for (const spec of importsOf(source)) {
      const target = posix.normalize(posix.join(posix.dirname(path), spec));
      const there = pagePlace(target);
      const said = `${path} imports ${target}`;
      if (path.startsWith("lib/")) {
        if (!target.startsWith("lib/")) faults.push(`${said}: lib/ imports nothing of the page`);
        continue;
      }
      if (target.startsWith("lib/")) continue;
      if (!there) {
        faults.push(`${said}: only lib/ and the page's folders can be imported`);
        continue;
      }
      if (here && there.folder === here.folder) {
        if (there.file === here.folder) faults.push(`${said}: a folder's own files never import its entry`);
        continue;
      }
      if (there.file !== there.folder) faults.push(`${said}: skips the entry ${there.folder}/${there.folder}.js`);
      if (!here) continue;
      const from = rankOf(here.folder);
      const to = rankOf(there.folder);
      if (to > from) faults.push(`${said}: goes up from ${here.folder} to ${there.folder}`);
      else if (to === from) faults.push(`${said}: goes sideways from ${here.folder} to ${there.folder}`);
    }
  }
  return faults;
}

// The strongly connected sets of the import graph among page modules, largest first.
function importCircles(sources) {
  const edges = new Map();
  for (const [path, source] of sources) {
    if (!pagePlace(path)) continue;
    const targets = importsOf(source).map((spec) => posix.normalize(posix.join(posix.dirname(path), spec)));
    edges.set(path, targets.filter((target) => sources.has(target) && pagePlace(target)));
  }
  let next = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const circles = [];
  const visit = (v) => {
    index.set(v, next);
    low.set(v, next);
    next += 1;
    stack.push(v);
    onStack.add(v);
    for (const w of edges.get(v)) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) !== index.get(v)) return;
    const circle = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      circle.push(w);
    } while (w !== v);
    if (circle.length > 1) circles.push(circle.sort());
  };
  for (const v of edges.keys()) if (!index.has(v)) visit(v);
  return circles.sort((a, b) => b.length - a.length);
}

// The models' objects (page/models) and their fields, each read through a getter.
async function pageModels() {
  const models = new Map();
  for (const [name, value] of Object.entries(await import(new URL("page/models/models.js", root)))) {
    if (!value || typeof value !== "object") continue;
    const fields = Object.entries(Object.getOwnPropertyDescriptors(value)).filter(([, d]) => d.get).map(([field]) => field);
    models.set(name, new Set(fields));
  }
  return models;
}

// Every write to a model's fields outside page/models: an assignment, an
// Object.assign or delete on the model, or a change made in place to what a
// field holds (its list, set or map).
const kInPlace = "push|pop|shift|unshift|splice|sort|reverse|fill|copyWithin|set|add|delete|clear";
function modelWrites(sources, models) {
  const faults = [];
  for (const [path, source] of sources) {
    if (path.startsWith("page/models/") || !(path.startsWith("page/") || path === "app.js" || path === "nav.js")) continue;
    const text = code(source);
    const where = (index) => `${path}:${text.slice(0, index).split("\n").length}`;
    for (const [name, fields] of models) {
      const own = `(?<![\\w$.])${name}`;
      for (const m of text.matchAll(new RegExp(`${own}(?:\\.(\\w+)|\\[[^\\]]+\\])\\s*(?:[-+*/%]?=(?!=)|\\+\\+|--)`, "g"))) {
        faults.push(`${where(m.index)}: writes ${name}.${m[1] ?? "[…]"}`);
      }
      for (const m of text.matchAll(new RegExp(`(?:Object\\.assign\\(\\s*|\\bdelete\\s+)${own}\\b`, "g"))) faults.push(`${where(m.index)}: writes ${name}`);
      for (const m of text.matchAll(new RegExp(`${own}\\.(\\w+)\\.(?:${kInPlace})\\(`, "g"))) {
        if (fields.has(m[1])) faults.push(`${where(m.index)}: changes ${name}.${m[1]} in place`);
      }
    }
  }
  return faults;
}

function frontEnd() {
  const sources = new Map();
  for (const top of ["app.js", "nav.js", "config.js"]) sources.set(top, readFileSync(new URL(top, root), "utf8"));
  for (const folder of ["page", "lib"]) {
    for (const file of readdirSync(new URL(folder + "/", root), { recursive: true })) {
      if (file.endsWith(".js")) sources.set(`${folder}/${file}`, readFileSync(new URL(`${folder}/${file}`, root), "utf8"));
    }
  }
  return sources;
}

test("the page's modules import only down the layers, through entries", () => {
  assert.deepEqual(layerFaults(frontEnd()), []);
});

// What a module loads is its folder and the layers below (the check above);
// none touches the page as it loads, so a node test can import any of them.
// The print frame's script is a classic script of its own frame.
test("no module outside a model writes the model's fields", async () => {
  assert.deepEqual(modelWrites(frontEnd(), await pageModels()), []);
});

test("the model check sees each way of writing a model's field", () => {
  const models = new Map([["studySession", new Set(["page", "sections"])]]);
  const cases = [
    ["reading and comparing", "if (studySession.page === 3 && studySession.page <= 4) show(studySession.sections);", 0],
    ["calling the model's own functions", "studySession.moveTo({ page: 3 }); studySession.sections.map(label);", 0],
    ["an assignment", "studySession.page = 3;", 1],
    ["an update", "studySession.page += 1; studySession.page++;", 2],
    ["a computed field", 'studySession["page"] = 3;', 1],
    ["Object.assign and delete", "Object.assign(studySession, { page: 1 }); delete studySession.page;", 2],
    ["a field's list changed in place", "studySession.sections.push(section);", 1],
    ["another object of the same name ending", "mySession.page = 3; x.studySession.page = 1;", 0],
    ["a write in a comment", "// studySession.page = 3;", 0],
  ];
  for (const [what, source, count] of cases) assert.equal(modelWrites(new Map([["page/x/a.js", source]]), models).length, count, what);
  assert.equal(modelWrites(new Map([["page/models/a.js", "studySession.page = 3;"]]), models).length, 0, "the model itself");
});

test("every page module loads in node, where there is no page", async () => {
  const modules = [...frontEnd().keys()].filter((path) => pagePlace(path) && !path.endsWith("/print-frame.js"));
  for (const path of modules) await import(new URL(path, root));
});

test("a circle of imports stays inside one folder and is small", () => {
  const circles = importCircles(frontEnd());
  for (const circle of circles) assert.equal(new Set(circle.map((path) => pagePlace(path).folder)).size, 1, circle.join(" "));
  assert.ok((circles[0]?.length ?? 0) <= kLargestCircle, `${circles[0]?.length} modules: ${circles[0]?.join(" ")}`);
});

test("the header's folder list reads as ranks of folders", () => {
  assert.deepEqual(layersOf("// The page's folders, lowest first:\n//   base < poll, talk <\n//     start\n// Each folder"), [
    ["base"],
    ["poll", "talk"],
    ["start"],
  ]);
  assert.equal(kLayers[0][0], "base");
});

test("every page folder has its entry and a layer", () => {
  const folders = readdirSync(new URL("page/", root), { withFileTypes: true }).filter((entry) => entry.isDirectory());
  for (const { name } of folders) {
    assert.ok(rankOf(name) >= 0, `${name} has no layer`);
    assert.ok(readdirSync(new URL(`page/${name}/`, root)).includes(`${name}.js`), `${name} has no entry ${name}.js`);
  }
  assert.deepEqual(kLayers.flat().filter((name) => !folders.some((entry) => entry.name === name)), []);
});

test("the layer check sees each way an import can break the layers", () => {
  const faults = (files) => layerFaults(new Map(Object.entries(files)));
  const cases = [
    ["a part imports a part of its own folder", { "page/notes/a.js": 'import { b } from "./b.js";' }, []],
    ["a module imports a lower folder's entry and lib/", { "page/notes/a.js": 'import { $ } from "../base/base.js";\nimport { x } from "../../lib/x.js";' }, []],
    ["a re-export counts as an import", { "page/notes/notes.js": 'export { b } from "./b.js";\nexport * from "../reader/reader.js";' }, []],
    ["an import goes up", { "page/notes/a.js": 'import { openQuiz } from "../tools/tools.js";' }, ["goes up from notes to tools"]],
    ["an import skips a lower entry", { "page/notes/a.js": 'import { bookMode } from "../reader/reader-layout.js";' }, ["skips the entry reader/reader.js"]],
    ["a part imports its own entry", { "page/notes/a.js": 'import { notesLoad } from "./notes.js";' }, ["a folder's own files never import its entry"]],
    ["lib/ imports the page", { "lib/x.js": 'import { pageState } from "../page/base/base.js";' }, ["lib/ imports nothing of the page"]],
    ["a module outside any folder", { "page/loose.js": "export const x = 1;" }, ["is not in a folder of the page"]],
    ["a folder without a layer", { "page/extra/extra.js": "export const x = 1;" }, ["the folder extra has no layer"]],
    ["a page script on top skips an entry", { "app.js": 'import { showEvent } from "./page/poll/session-events.js";' }, ["skips the entry poll/poll.js"]],
    ["a module imports a page script on top", { "page/notes/a.js": 'import "../../app.js";' }, ["only lib/ and the page's folders can be imported"]],
    ["a dynamic import is an import", { "page/reader/a.js": 'const m = await import("../notes/notes.js");' }, ["goes up from reader to notes"]],
    ["a string that says import is no import", { "page/notes/a.js": 'const spine = el("button", "spine import");' }, []],
    ["an import in a comment is no import", { "page/notes/a.js": '// import { openQuiz } from "../tools/tools.js";\n/* import "../tools/tools.js"; */' }, []],
  ];
  for (const [what, files, expected] of cases) {
    const found = faults(files);
    assert.equal(found.length, expected.length, `${what}: ${found.join("; ")}`);
    expected.forEach((text, i) => assert.ok(found[i].endsWith(text), `${what}: ${found[i]}`));
  }
  // Siblings share a rank: neither imports the other.
  kLayers.push(["left", "right"]);
  try {
    assert.deepEqual(faults({ "page/left/a.js": 'import { r } from "../right/right.js";' }), [
      "page/left/a.js imports page/right/right.js: goes sideways from left to right",
    ]);
  } finally {
    kLayers.pop();
  }
});

test("the circle check finds a circle across folders and its size", () => {
  const circles = importCircles(
    new Map(
      Object.entries({
        "page/notes/a.js": 'import "./b.js";',
        "page/notes/b.js": 'import "../reader/reader.js";',
        "page/reader/reader.js": 'import "../notes/a.js";',
        "page/reader/c.js": 'import "./reader.js";',
      }),
    ),
  );
  assert.deepEqual(circles, [["page/notes/a.js", "page/notes/b.js", "page/reader/reader.js"]]);
});
