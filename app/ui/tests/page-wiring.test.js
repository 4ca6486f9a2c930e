import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";

const root = new URL("../", import.meta.url);
const read = (path) => readFileSync(new URL(path, root), "utf8");

// The page modules, each as its path under app/ui.
const pageModules = () =>
  readdirSync(new URL("page/", root), { recursive: true })
    .filter((f) => f.endsWith(".js"))
    .map((f) => "page/" + f)
    .sort();

test("the book's bottom margin has one writer", () => {
  const writers = ["app.js", ...pageModules()].filter((path) => /writeText\([^)]*"tessaline\.bk-bottom"/.test(read(path)));
  assert.deepEqual(writers, ["page/reader/reader-layout.js"]);
  assert.equal([...read("page/reader/reader-layout.js").matchAll(/writeText\([^)]*"tessaline\.bk-bottom"/g)].length, 1);
});

const pageScripts = () => ["app.js", "nav.js", ...pageModules()];

// What a page script may use of `window`: the browser's own, the shell's
// page API and the config script's settings.
const kBrowserNames = new Set([
  "AudioContext",
  "OfflineAudioContext",
  "TESSALINE_CONFIG",
  "__SHELL__",
  "addEventListener",
  "confirm",
  "crypto",
  "focus",
  "getSelection",
  "innerHeight",
  "innerWidth",
  "localStorage",
  "location",
  "matchMedia",
  "open",
  "print",
  "supabase",
  "webkitAudioContext",
  "webkitOfflineAudioContext",
]);

// The source without its comments, so prose may name anything.
function code(source) {
  return source.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:"'\\])\/\/[^\n]*/g, "$1");
}

// Every way a page script can put something on `window` or read a page name
// from it, with where it happens.
function windowTraffic(path, source) {
  const found = [];
  const text = code(source);
  const where = (index) => `${path}:${text.slice(0, index).split("\n").length}`;
  for (const m of text.matchAll(/\bwindow\.([A-Za-z_$][\w$]*)/g)) {
    const name = m[1];
    if (kBrowserNames.has(name)) continue;
    if (name === "automation" && path === "page/automation/automation.js") continue;
    found.push(`window.${name} at ${where(m.index)}`);
  }
  for (const m of text.matchAll(/\bwindow\s*\[|Object\.(?:assign|defineProperties)\(\s*window\b|\b(?:callLayer|callLayerGuarded)\(|from "\.\/layers\.js"/g)) {
    found.push(`${m[0]} at ${where(m.index)}`);
  }
  for (const m of text.matchAll(/Object\.defineProperty\(\s*window\s*,\s*"([^"]+)"/g)) {
    if (!(m[1] === "automation" && path === "page/automation/automation.js")) found.push(`${m[0]} at ${where(m.index)}`);
  }
  return found;
}

test("page modules reach each other by import: none publishes on window or reads a page name from it", () => {
  assert.deepEqual(pageScripts().flatMap((path) => windowTraffic(path, read(path))), []);
});

test("the window check sees each way of using window for the page", () => {
  const cases = [
    ["window.toast(\"hi\");", 1],
    ["if (window.innerWidth > 3) window.open(url);", 0],
    ["Object.assign(window, { a, b });", 1],
    ["Object.defineProperty(window, \"pauseKeys\", { get });", 1],
    ["window.pagesUi = pagesUi;", 1],
    ["const fn = window[name];", 1],
    ["callLayer(\"renderNotes\");", 1],
    ["import { layer } from \"./layers.js\";", 1],
    ["// window.StudyNav carries it\nconst url = \"https://x\"; // window.toast", 0],
    ["/* window.showEvent */ fire(\"showEvent\", event);", 0],
  ];
  for (const [source, count] of cases) assert.equal(windowTraffic("page/x.js", source).length, count, source);
  assert.equal(windowTraffic("page/automation/automation.js", "Object.defineProperty(window, \"automation\", { value });").length, 0);
});

test("a promise chain that drops its failure says why beside it", () => {
  const unexplained = [];
  for (const path of pageScripts()) {
    const lines = read(path).split("\n");
    lines.forEach((line, i) => {
      if (!/\.catch\(\(\) => \{\s*\}\)/.test(line)) return;
      const before = lines.slice(Math.max(0, i - 2), i + 1);
      if (!before.some((text) => text.includes("//"))) unexplained.push(`${path}:${i + 1}`);
    });
  }
  assert.deepEqual(unexplained, []);
});
