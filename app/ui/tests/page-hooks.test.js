import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { kLayerOrder } from "../page/base/base.js";

const root = new URL("../", import.meta.url);

function code(source) {
  return source.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:"'\\])\/\/[^\n]*/g, "$1");
}

// The header's entries under the paragraph that starts with `heading`, up
// to the first line that is not an entry ("//   ") or the continuation of
// one ("//     ").
function entries(header, heading) {
  const lines = header.split("\n");
  const start = lines.findIndex((line) => line.startsWith(heading));
  assert.ok(start >= 0, `the header has no "${heading}"`);
  const first = lines.findIndex((line, i) => i > start && /^\/\/ {3}\S/.test(line));
  const found = [];
  for (const line of lines.slice(first)) {
    if (/^\/\/ {5}/.test(line)) found[found.length - 1] += " " + line.slice(7).trim();
    else if (/^\/\/ {3}\S/.test(line)) found.push(line.slice(5).trim());
    else break;
  }
  return found;
}

const layer = (text) => ({ layer: text.replace(/ takes over$/, ""), takesOver: text.endsWith(" takes over") });

// What the main script's header says of the hooks: each one's base (the
// folder that gives it) and layers, innermost first.
function hooksInHeader(header) {
  const hooks = new Map();
  for (const entry of entries(header, "// Hooks with layers")) {
    const m = /^(\w+) \((\w+)\): (.+)$/.exec(entry);
    assert.ok(m, `unreadable hook entry: ${entry}`);
    hooks.set(m[1], { base: m[2], layers: m[3].split(" < ").map(layer) });
  }
  return hooks;
}

// What the code does with the hooks, from the main script and the page's
// modules keyed by their path under app/ui: who gives each base (a module's
// folder; for the main script the folder it imports the function from),
// the layers in their stacking order, and every hook fired by name.
function hooksInCode(sources) {
  const hooks = new Map();
  const fired = new Set();
  const hook = (name) => {
    if (!hooks.has(name)) hooks.set(name, { base: null, layers: [] });
    return hooks.get(name);
  };
  const app = code(sources.get("app.js") ?? "");
  const from = new Map();
  for (const m of app.matchAll(/import \* as (\w+) from "\.\/page\/(\w+)\/\2\.js"/g)) from.set(m[1], m[2]);
  for (const m of app.matchAll(/import \{([^}]*)\} from "\.\/page\/(\w+)\/\2\.js"/g)) {
    for (const name of m[1].split(",")) if (name.trim()) from.set(name.trim().split(/\s+as\s+/).pop(), m[2]);
  }
  for (const [path, source] of sources) {
    const text = code(source);
    const folder = path.startsWith("page/") ? path.split("/")[1] : null;
    for (const m of text.matchAll(/(?<![\w$.])provide\(\s*"(\w+)",\s*([\w$]*)/g)) {
      hook(m[1]).base = path === "app.js" ? from.get(m[2]) ?? path : folder ?? path;
    }
    for (const m of text.matchAll(/(?<![\w$.])(extend|replace)\(\s*"(\w+)",\s*"([^"]+)"/g)) {
      hook(m[2]).layers.push({ layer: m[3], takesOver: m[1] === "replace" });
    }
    for (const m of text.matchAll(/(?<![\w$.])(?:fire|fireGuarded|firing|standIn|standingIn)\(\s*"(\w+)"/g)) fired.add(m[1]);
    for (const m of text.matchAll(/const k(?:Fired|Stubbed)Hooks = \[([^\]]*)\]/g)) {
      for (const name of m[1].matchAll(/"(\w+)"/g)) fired.add(name[1]);
    }
  }
  for (const entry of hooks.values()) entry.layers.sort((a, b) => kLayerOrder.indexOf(a.layer) - kLayerOrder.indexOf(b.layer));
  return { hooks, fired };
}

// The page's folders by rank, lowest first, as the main script's header
// lists them ("a < b, c < d").
function folderRanks(header) {
  const lines = header.split("\n");
  const start = lines.findIndex((line) => line.startsWith("// The page's folders, lowest first"));
  const listed = [];
  for (const line of lines.slice(start + 1)) {
    if (!/^\/\/ {3}/.test(line)) break;
    listed.push(line.slice(2).trim());
  }
  const ranks = new Map();
  listed
    .join(" ")
    .split("<")
    .forEach((rank, i) => rank.split(",").forEach((name) => name.trim() && ranks.set(name.trim(), i)));
  return ranks;
}

// Each firing of a hook whose base is given in a higher folder than the
// module that fires it, as "path: hook (folder)".
function upwardFirings(sources, ranks) {
  const { hooks } = hooksInCode(sources);
  const found = [];
  for (const [path, source] of sources) {
    const folder = path.startsWith("page/") ? path.split("/")[1] : null;
    if (folder === null) continue;
    for (const m of code(source).matchAll(/(?<![\w$.])(?:fire|fireGuarded|firing)\(\s*"(\w+)"/g)) {
      const base = hooks.get(m[1])?.base;
      if (base && ranks.has(base) && ranks.get(base) > ranks.get(folder)) found.push(`${path}: ${m[1]} (${base})`);
    }
  }
  return found;
}

function frontEnd() {
  const sources = new Map(["app.js", "nav.js"].map((top) => [top, readFileSync(new URL(top, root), "utf8")]));
  for (const file of readdirSync(new URL("page/", root), { recursive: true })) {
    if (file.endsWith(".js") && !file.endsWith("hooks.js")) sources.set(`page/${file}`, readFileSync(new URL(`page/${file}`, root), "utf8"));
  }
  return sources;
}

const sorted = (map) => Object.fromEntries([...map].sort(([a], [b]) => a.localeCompare(b)));

test("the main script's header names every hook with the base and the layers the code gives it", () => {
  const { hooks } = hooksInCode(frontEnd());
  assert.deepEqual(sorted(hooksInHeader(readFileSync(new URL("app.js", root), "utf8"))), sorted(hooks));
});

test("every hook with a base or a layer is fired, and every hook fired has one", () => {
  const { hooks, fired } = hooksInCode(frontEnd());
  assert.deepEqual([...hooks.keys()].filter((name) => !fired.has(name)).sort(), [], "never fired");
  assert.deepEqual([...fired].filter((name) => !hooks.has(name)).sort(), [], "fired, but nothing answers");
});

test("no hook is fired from below the folder that gives its base", () => {
  const sources = frontEnd();
  assert.deepEqual(upwardFirings(sources, folderRanks(sources.get("app.js"))), []);
});

test("the direction check tells a firing from below from one from above or beside", () => {
  const ranks = folderRanks("// The page's folders, lowest first:\n//   base < models < poll < study, talk <\n//     library\n// Each");
  const sources = new Map(
    Object.entries({
      "app.js": 'import * as study from "./page/study/study.js";\nprovide("showReader", study.showReader);',
      "page/library/a.js": 'provide("loadShelf", f);',
      "page/poll/a.js": 'fire("showReader"); fireGuarded("loadShelf");\n// fire("showReader");',
      "page/library/b.js": 'fire("showReader"); fire("loadShelf");',
      "page/talk/a.js": 'firing("showReader");',
    }),
  );
  assert.deepEqual(upwardFirings(sources, ranks), ["page/poll/a.js: showReader (study)", "page/poll/a.js: loadShelf (library)"]);
});

test("the hook reading sees bases, layers and firings wherever the page has them", () => {
  const cases = [
    [
      "a base from the main script belongs to the folder of its function",
      { "app.js": 'import * as stage from "./page/stage/stage.js";\nprovide("dismissStage", stage.dismissStage);' },
      { dismissStage: { base: "stage", layers: [] } },
      [],
    ],
    [
      "a named import of the main script names its folder",
      { "app.js": 'import { toast } from "./page/base/base.js";\nprovide("toast", toast);' },
      { toast: { base: "base", layers: [] } },
      [],
    ],
    [
      "a base given in a module belongs to its folder; a replacing layer takes over",
      { "page/stage/a.js": 'provide("findSpine", findSpine);', "page/shelves/b.js": 'replace("findSpine", "shelves", find);' },
      { findSpine: { base: "stage", layers: [{ layer: "shelves", takesOver: true }] } },
      [],
    ],
    [
      "layers stack in their declared order, not the order they install in",
      { "page/nav/a.js": 'extend("loadRecent", "nav", f);', "page/shelves/b.js": 'extend("loadRecent", "shelves", f);' },
      { loadRecent: { base: null, layers: [{ layer: "shelves", takesOver: false }, { layer: "nav", takesOver: false }] } },
      [],
    ],
    [
      "firings count wherever they are, the automation object's lists too",
      { "page/x/a.js": 'fireGuarded("a"); firing("b");\nconst kFiredHooks = [\n  "c",\n];\nstandIn("d", fn);' },
      {},
      ["a", "b", "c", "d"],
    ],
    [
      "a string's replace and a commented firing are no hooks",
      { "page/x/a.js": 'const t = text.replace("_", " ");\n// fire("gone");\nprovided("maybe");' },
      {},
      [],
    ],
  ];
  for (const [what, files, hooks, fired] of cases) {
    const found = hooksInCode(new Map(Object.entries(files)));
    assert.deepEqual(sorted(found.hooks), hooks, what);
    assert.deepEqual([...found.fired].sort(), fired, what);
  }
});

test("the header's hook entries read across their continuation lines", () => {
  const header = [
    "// Hooks with layers: ...",
    "//   showEvent (poll): mini player < notes <",
    "//     nav",
    "//   findSpine (stage): shelves takes over",
    "//",
  ].join("\n");
  assert.deepEqual(sorted(hooksInHeader(header)), {
    findSpine: { base: "stage", layers: [{ layer: "shelves", takesOver: true }] },
    showEvent: {
      base: "poll",
      layers: [
        { layer: "mini player", takesOver: false },
        { layer: "notes", takesOver: false },
        { layer: "nav", takesOver: false },
      ],
    },
  });
});
