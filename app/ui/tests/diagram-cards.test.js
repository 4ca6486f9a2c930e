import { test } from "node:test";
import assert from "node:assert/strict";
import { PageCache, keyShows, pageItems, putAnswer, scriptCardFor } from "../lib/diagram-cards.js";

const row = (type, source = "script", extra = {}) => ({ page: 3, source, spec: { type }, ...extra });
const types = (items) => items.map((i) => `${i.kind}:${i.spec.type}`);

test("which page diagrams a page shows", () => {
  const cases = [
    ["script diagrams first", { script: [row("tree"), row("table")], local: [row("template", "local")] }, ["page:tree", "page:table"]],
    ["only tables: the page-text ones", { script: [row("table")], local: [row("template", "local")] }, ["page:template"]],
    ["only tables and no page-text ones: the tables", { script: [row("table")], local: [] }, ["page:table"]],
    ["no script: the page-text ones", { script: [], local: [row("cycle", "local")] }, ["page:cycle"]],
    ["model3d is never shown", { script: [row("model3d")], local: [], answers: [{ id: 1, spec: { type: "model3d" } }] }, []],
    ["figures, then answers", { script: [row("tree")], figs: [{ src: "data:", caption: "" }], answers: [{ id: 4, question: "q", spec: { type: "venn" } }] },
      ["page:tree", "pdf:figure", "answer:venn"]],
  ];
  for (const [name, entry, expected] of cases) assert.deepEqual(types(pageItems(1, 3, { script: [], local: [], answers: [], figs: [], ...entry })), expected, name);
  const [fig] = pageItems(1, 3, { script: [], local: [], answers: [], figs: [{ src: "x" }, { src: "y", caption: "A map" }] });
  assert.equal(fig.anchor, "Figure 1");
  const [answer] = pageItems(1, 3, { script: [], local: [], figs: [], answers: [{ id: 2, question: "Why?", spec: { type: "tree", anchor: "Roots" } }] });
  assert.deepEqual([answer.id, answer.question, answer.anchor], [2, "Why?", "Roots"]);
});

test("a sentence index finds the note card that holds it", () => {
  const cards = [{ sents: ["a", "b"] }, { sents: ["c", "d"] }, { sents: ["e"] }];
  assert.deepEqual([0, 1, 2, 3, 4, 5, -1, null, 1.5].map((i) => scriptCardFor(i, cards)), [0, 0, 1, 1, 2, -1, -1, -1, -1]);
});

test("a notes list key shows a book's page", () => {
  assert.ok(keyShows("4:12", 4, "plain", 12));
  assert.ok(keyShows("4:plain:12", 4, "plain", 12));
  assert.ok(keyShows("4:other:12", 4, "plain", 12));
  assert.ok(!keyShows("4:plain:2", 4, "plain", 12));
  assert.ok(!keyShows("14:plain:12", 4, "plain", 12));
  assert.ok(!keyShows(undefined, 4, "plain", 12));
});

test("the page cache drops the oldest inserted page past its size and forgets a book", () => {
  const cache = new PageCache(3);
  for (const key of ["1:1", "1:2", "2:1"]) cache.set(key, { key });
  cache.set("1:1", { key: "1:1" });
  cache.set("2:2", {});
  assert.deepEqual([...cache.map.keys()], ["2:1", "1:1", "2:2"]);
  cache.forgetBook(2);
  assert.deepEqual([...cache.map.keys()], ["1:1"]);
});

test("an answer diagram from an event replaces its stored copy and marks the entry for reloading", () => {
  const entry = { at: 0, answersLoaded: true, answers: [{ id: 5, question: "q", spec: { type: "tree" } }, { id: 6, question: "r", spec: {} }] };
  putAnswer(entry, { id: 5, page: 3, question: "q", spec: { type: "cycle" } });
  assert.deepEqual(entry.answers.map((a) => [a.id, a.spec.type]), [[6, undefined], [5, "cycle"]]);
  assert.equal(entry.answersLoaded, false);
  assert.ok(entry.at > 0);
  putAnswer(entry, { page: 3, question: "r", spec: { type: "venn" } });
  assert.deepEqual(entry.answers.map((a) => [a.id, a.spec.type]), [[5, "cycle"], [null, "venn"]], "without an id, the same question");
});
