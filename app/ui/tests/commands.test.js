import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { commands } from "../page/base/commands.js";
import { setInvoke } from "../page/base/bridge.js";

const root = new URL("../", import.meta.url);
// The table's rows live with their families (commands/<family>/<family>_table.cpp);
// commands/common/command_table.cpp joins them and holds the models' rows.
const kCommandsFolder = new URL("../../core/commands/", import.meta.url);

function tableSources() {
  const files = readdirSync(kCommandsFolder, { recursive: true }).filter((file) => file.endsWith("_table.cpp"));
  return files.map((file) => readFileSync(new URL(file, kCommandsFolder), "utf8")).join("\n");
}

// The commands the page has no use for: the model download is only paused
// and retried, and a resume script is read with its checkpoint.
const kNoCaller = ["cancel_model_download", "cloud_resume_script"];

// The core's table: each command's name and its argument keys, "?" marking
// the ones that may be left out.
function coreTable(source) {
  const specs = new Map();
  for (const m of source.matchAll(/constexpr ArgSpec (k\w+)\[\] = \{(.*)\};/g)) {
    const keys = [...m[2].matchAll(/\{"(\w+)", K::\w+(?:, (true|false))?/g)].map(([, key, optional]) => (optional === "true" ? `${key}?` : key));
    specs.set(m[1], keys);
  }
  const table = new Map();
  for (const m of source.matchAll(/^\s*\{"(\w+)", (?:true|false), (k\w+|\{\}), [\w:]+\},?$/gm)) {
    if (m[2] !== "{}" && !specs.has(m[2])) throw new Error(`${m[1]}: no argument list ${m[2]}`);
    table.set(m[1], m[2] === "{}" ? [] : specs.get(m[2]));
  }
  return table;
}

function pageSources() {
  const sources = new Map();
  for (const top of ["app.js", "nav.js"]) sources.set(top, readFileSync(new URL(top, root), "utf8"));
  for (const file of readdirSync(new URL("page/", root), { recursive: true })) {
    if (file.endsWith(".js")) sources.set(`page/${file}`, readFileSync(new URL(`page/${file}`, root), "utf8"));
  }
  return sources;
}

function code(source) {
  return source.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:"'\\])\/\/[^\n]*/g, "$1");
}

// The top-level keys of the object literal that opens at `at`, or null
// when it spreads another object (its keys are then known only at run time).
function literalKeys(text, at) {
  let depth = 0;
  let part = "";
  const parts = [];
  for (let i = at; i < text.length; i += 1) {
    const c = text[i];
    if (c === '"' || c === "'" || c === "`") {
      const end = text.indexOf(c, i + 1);
      part += text.slice(i, end + 1);
      i = end;
      continue;
    }
    if ("{([".includes(c)) depth += 1;
    if ("})]".includes(c)) depth -= 1;
    if (depth === 0) {
      parts.push(part);
      break;
    }
    if (depth === 1 && c === ",") {
      parts.push(part);
      part = "";
    } else if (!(depth === 1 && c === "{" && i === at)) part += c;
  }
  const keys = [];
  for (const raw of parts.map((p) => p.replace(/^\{/, "").trim()).filter(Boolean)) {
    if (raw.startsWith("...")) return null;
    keys.push(/^["']?([\w$]+)/.exec(raw)[1]);
  }
  return keys;
}

// Each use of a command function: its name, where, and the keys it passes
// (null when they are not written out at the call).
function commandUses(sources) {
  const uses = [];
  for (const [path, source] of sources) {
    if (path === "page/base/commands.js") continue;
    const text = code(source);
    const line = (index) => `${path}:${text.slice(0, index).split("\n").length}`;
    for (const m of text.matchAll(/\bcommands\.(\w+)(\(\s*(\{)?|,\s*(\{)?|\))/g)) {
      const brace = m[3] ?? m[4];
      const at = brace ? m.index + m[0].length - 1 : -1;
      const called = m[2].startsWith("(");
      const noArgs = called && /^\(\s*\)/.test(text.slice(m.index + m[0].length - m[2].length));
      uses.push({ name: m[1], where: line(m.index), keys: at >= 0 ? literalKeys(text, at) : noArgs ? [] : null });
    }
  }
  return uses;
}

const table = coreTable(tableSources());
const uses = commandUses(pageSources());

test("the core's table reads as commands with their keys", () => {
  assert.ok(table.size > 90, `${table.size} commands`);
  assert.deepEqual(table.get("open_book"), ["bookId", "startPage?", "endPage?"]);
  assert.deepEqual(table.get("stop_runtime"), []);
});

test("each command function is a command of the core's table, under its keys", () => {
  for (const [key, fn] of Object.entries(commands)) {
    assert.ok(table.has(fn.command), `${key}: the core has no command ${fn.command}`);
    assert.equal(fn.name, key, `${fn.command} is published as ${key}`);
    assert.deepEqual([...fn.keys].sort(), [...table.get(fn.command)].sort(), `${fn.command}'s keys`);
  }
});

test("every command of the core has its function, or is one the page never calls", () => {
  const published = new Set(Object.values(commands).map((fn) => fn.command));
  const missing = [...table.keys()].filter((name) => !published.has(name));
  assert.deepEqual(missing.sort(), [...kNoCaller].sort());
  const called = new Set(uses.map((use) => use.name));
  assert.deepEqual(Object.keys(commands).filter((key) => !called.has(key)), [], "command functions the page never calls");
});

test("the page calls the core only through the command functions, with the keys they take", () => {
  const faults = [];
  for (const use of uses) {
    const fn = commands[use.name];
    if (!fn) {
      faults.push(`${use.where}: no command function ${use.name}`);
      continue;
    }
    if (use.keys === null) continue;
    const taken = new Set(fn.keys.map((key) => key.replace(/\?$/, "")));
    for (const key of use.keys) if (!taken.has(key)) faults.push(`${use.where}: ${fn.command} takes no "${key}"`);
    for (const key of fn.keys) if (!key.endsWith("?") && !use.keys.includes(key)) faults.push(`${use.where}: ${fn.command} needs "${key}"`);
  }
  for (const [path, source] of pageSources()) {
    if (path === "page/base/bridge.js" || path === "page/base/commands.js") continue;
    for (const m of code(source).matchAll(/(?<![.\w$])(?:call|invoke)\(\s*["'`]/g)) faults.push(`${path}: calls the core by name at ${m.index}`);
  }
  assert.deepEqual(faults, []);
});

test("a command function refuses a key its command does not take, before the core sees it", async () => {
  const sent = [];
  setInvoke((name, args) => {
    sent.push([name, args]);
    return Promise.resolve("done");
  });
  try {
    assert.equal(await commands.openBook({ bookId: 3, startPage: 2, endPage: null }), "done");
    assert.equal(await commands.stopRuntime(), "done");
    await assert.rejects(commands.openBook({ bookId: 3, page: 2 }), /open_book takes no "page"/);
    assert.deepEqual(sent, [
      ["open_book", { bookId: 3, startPage: 2, endPage: null }],
      ["stop_runtime", {}],
    ]);
  } finally {
    setInvoke(null);
  }
});

test("the use finder reads the keys a call writes out", () => {
  const found = commandUses(
    new Map([
      [
        "page/x.js",
        'commands.openBook({ bookId, startPage: f(1, 2), endPage: "a,b" });\ncommands.pause();\ncommands.setPosition({ ...at, page });\nquietCall(commands.setQuizInput, { active: false });\ncommands.voices(args);',
      ],
    ]),
  );
  assert.deepEqual(
    found.map(({ name, keys }) => [name, keys]),
    [
      ["openBook", ["bookId", "startPage", "endPage"]],
      ["pause", []],
      ["setPosition", null],
      ["setQuizInput", ["active"]],
      ["voices", null],
    ],
  );
});
