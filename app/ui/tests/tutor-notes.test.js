import { test } from "node:test";
import assert from "node:assert/strict";
import {
  NotesCache,
  liveLines,
  pfBoldTerm,
  pfCondense,
  pfNorm,
  pfPageNoteItems,
  pfScoreSentence,
  pfSpokenIn,
  scriptCardCount,
  scriptCardGroups,
  scriptCards,
  stickyHue,
  stickyTilt,
  transcriptKey,
} from "../lib/tutor-notes.js";

const sentences = (n) => Array.from({ length: n }, (_, i) => `Sentence number ${i + 1} about water.`);

test("script cards: counts and sentence groups", () => {
  const counts = [[0, 0], [1, 1], [2, 2], [3, 3], [5, 3], [10, 4], [11, 4], [12, 5], [18, 7], [19, 8], [40, 8]];
  for (const [n, count] of counts) assert.equal(scriptCardCount(n), count, `${n} sentences`);
  assert.deepEqual(scriptCardGroups(10), [3, 2, 3, 2]);
  assert.deepEqual(scriptCardGroups(19), [2, 2, 3, 2, 3, 2, 3, 2]);
  for (const n of [1, 2, 7, 19, 33]) {
    assert.equal(scriptCardGroups(n).reduce((a, b) => a + b, 0), n, `all ${n} sentences are carded`);
  }
  const cards = scriptCards(["  First one.", "", "Second one.", "Third."]);
  assert.equal(cards.length, 3);
  assert.deepEqual(cards.map((c) => c.sents), [["First one."], ["Second one."], ["Third."]]);
  assert.equal(scriptCards(sentences(19)).length, 8);
});

test("sentence scores add up the definition, structure and detail cues", () => {
  const table = [
    ["Evaporation is called the change of liquid water into vapour in warm air.", 3 + 1.4 * 0 + 0],
    ["A cell is the basic unit of life and every organism consists of cells.", 1.6 + 1.4],
    ["Plants produce food because sunlight gives them energy each day.", 1.4],
    ["In 1990 the river flooded the town of Alderley for six days.", 0.6 + 0.6],
    ["Let us look at the picture of the water cycle in the book now.", -3],
    ["Read the passage.", -3 - 1.5],
    ["Water is the most common liquid.", 1.6 - 1.5],
  ];
  for (const [sentence, score] of table) assert.ok(Math.abs(pfScoreSentence(sentence) - score) < 1e-9, `${sentence}: ${pfScoreSentence(sentence)}`);
  const long = "The river " + "flows slowly ".repeat(24) + "to the sea.";
  assert.ok(Math.abs(pfScoreSentence(long) - -1) < 1e-9);
  // Whole words only: "formal" is not "form", "island" is not "is a".
  assert.equal(pfScoreSentence("Formal islands annotate whole seasons slowly here today."), 0);
});

test("condensing drops a leading connective and cuts long sentences", () => {
  assert.equal(pfCondense("However, water boils at one hundred degrees."), "Water boils at one hundred degrees.");
  assert.equal(pfCondense("so the rain falls."), "The rain falls.");
  assert.equal(pfCondense("Some rain falls."), "Some rain falls.");
  const clause = "Rivers carry a great deal of sediment down from the high mountains to the plains" +
    ", which " + "is spread across the wide flat fields by the slow moving floods every year ".repeat(2);
  assert.equal(pfCondense(clause), "Rivers carry a great deal of sediment down from the high mountains to the plains.");
  const words = Array.from({ length: 40 }, (_, i) => `w${i}`).join(" ");
  assert.equal(pfCondense(words), Array.from({ length: 32 }, (_, i) => `w${i}`).join(" ").replace(/^w/, "W") + "…");
});

test("PDF cards: headings, the best sentences in page order, no trailing heading", () => {
  const text = [
    "2.1 The water cycle",
    "Evaporation is called the change of liquid water into vapour.",
    "You have seen puddles dry up on a warm afternoon.",
    "Clouds form because rising vapour cools and condenses high up.",
    "The sun drives the whole cycle every single day.",
    "Let us read more about it in the next lesson.",
    "Activity",
    "Try this",
  ].join("\n");
  const items = pfPageNoteItems(text);
  assert.deepEqual(items.map((i) => i.kind), ["h", "s", "s", "s", "s"]);
  assert.equal(items[0].text, "2.1 The water cycle");
  assert.deepEqual(
    items.slice(1).map((i) => i.src),
    [
      "Evaporation is called the change of liquid water into vapour.",
      "You have seen puddles dry up on a warm afternoon.",
      "Clouds form because rising vapour cools and condenses high up.",
      "The sun drives the whole cycle every single day.",
    ],
  );
  assert.deepEqual(pfPageNoteItems("Contents\nIndex\nGlossary").map((i) => i.text), ["Contents", "Index", "Glossary"]);
  assert.deepEqual(pfPageNoteItems(""), []);
});

test("finding the card narration is on", () => {
  const items = scriptCards([
    "Welcome to this page.",
    "Water evaporates when the sun warms the sea.",
    "Welcome to this page.",
    "The vapour rises and cools into clouds.",
    "Rain falls when droplets grow heavy.",
    "Rivers carry the water back to the sea.",
  ]);
  // Three cards of two sentences.
  assert.deepEqual(items.map((c) => c.sents.length), [2, 2, 2]);
  const at = (spoken, options = { script: true }) => {
    const { idx, sent } = pfSpokenIn(items, spoken, options);
    return [idx, sent];
  };
  assert.deepEqual(at({ text: "The vapour rises and cools into clouds!" }), [1, 1]);
  assert.deepEqual(at({ text: "Welcome to this page." }), [0, 0], "the exact repeat picks the first card");
  assert.deepEqual(at({ text: "Welcome to this page.", sentenceIndex: 2 }), [1, 0], "the index points at the later one");
  assert.deepEqual(at({ text: "The vapour rises and cools into clouds.", sentenceIndex: 0 }), [1, 1], "a wrong index falls back to text");
  assert.deepEqual(at({ text: "Rain falls when droplets grow heavy and then some more words" }), [2, 0], "prefix match");
  assert.deepEqual(at({ text: "Rivers bring the water back toward the sea again" }), [2, 1], "word overlap");
  assert.deepEqual(at({ text: "" }), [-1, -1]);
  assert.deepEqual(at({ text: "Completely unrelated words about mountains" }), [-1, -1]);

  const pdf = [
    { kind: "h", text: "2.1 Water" },
    { kind: "s", src: "Evaporation turns water into vapour.", text: "Evaporation turns water into vapour.", words: new Set(["evaporation", "turn", "water", "vapour"]) },
    { kind: "s", src: "Clouds hold droplets.", text: "Clouds hold droplets.", words: new Set(["cloud", "hold", "droplet"]) },
  ];
  const fuzzy = pfSpokenIn(pdf, { text: "So the clouds hold tiny droplets" });
  assert.equal(fuzzy.idx, 2);
  assert.equal(fuzzy.sent, -1);
  assert.deepEqual([...fuzzy.words].sort(), ["cloud", "droplet", "hold"]);
  const anchored = pfSpokenIn(pdf, { text: "Nothing shared at all here" }, { anchor: "Evaporation turns water into vapour." });
  assert.equal(anchored.idx, 1, "the left page's passage picks the card");
});

test("card terms, transcript keys, live lines and sticky tilts", () => {
  assert.deepEqual(pfBoldTerm("Evaporation is the change of water."), { term: "Evaporation", rest: " is the change of water." });
  assert.deepEqual(pfBoldTerm("The water cycle consists of four stages."), { term: "The water cycle", rest: " consists of four stages." });
  assert.equal(pfBoldTerm("Is it raining today?"), null);
  assert.equal(pfBoldTerm("When the very warm and wet summer air finally rises it is cooled."), null, "more than six words");
  assert.equal(pfNorm("  Hello,   World!  Ünï "), "hello world ünï");

  assert.equal(transcriptKey("plain", 7, 2), "plain|7|2");
  assert.equal(transcriptKey(null, 7, null), "study|7|r");
  const lines = [
    { k: "n", key: "plain|7|0", page: 7, text: "First." },
    { k: "n", key: "plain|7|1", page: 7, text: "Second." },
    { k: "n", key: "plain|7|0", page: 7, text: "First again." },
    { k: "n", key: "brief|7|2", page: 7, text: "Other style." },
    { k: "n", key: "plain|8|0", page: 8, text: "Other page." },
  ];
  assert.deepEqual(
    liveLines(lines, 7, "plain", { key: "plain|7|2", text: "Heard now." }).map((l) => l.text),
    ["First again.", "Second.", "Heard now."],
  );

  const cache = new NotesCache(3);
  for (const key of ["a", "b", "c", "d"]) cache.set(key, { key });
  assert.equal(cache.get("a"), undefined);
  assert.equal(cache.size, 3);

  for (const key of ["plain|7|0", "x", "", "a much longer key with words"]) {
    const tilt = stickyTilt(key);
    // The remainder keeps the hash's sign: steps of 0.55 from -9 to +3.
    const steps = Math.round(tilt / 0.55);
    assert.ok(Math.abs(tilt - steps * 0.55) < 1e-9 && steps >= -9 && steps <= 3, key);
    assert.ok([0, 1, 2, 3].includes(stickyHue(key)), key);
  }
  assert.equal(stickyTilt(""), -3 * 0.55);
});
