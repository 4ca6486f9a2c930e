import { test } from "node:test";
import assert from "node:assert/strict";
import {
  activeIdea,
  candidatePages,
  keyIdeas,
  keyTerms,
  matchSpokenLine,
  pieceMatches,
  sourceSentences,
  visualWords,
  wordPieces,
} from "../lib/reader-text.js";

test("word normalisation: plurals, short words and stop words", () => {
  const table = [
    ["The studies of churches", ["study", "church"]],
    ["boxes glasses basis virus cats", ["boxe", "glasse", "basis", "virus", "cats"]],
    ["heroes potatoes", ["hero", "potato"]],
    ["It is an ox; we go", []],
    ["Über-Straße 2024 ünïcode", ["über", "straße", "2024", "ünïcode"]],
    ["ज्ञान विज्ञान", ["ज्ञान", "विज्ञान"]],
    ["would your you which while", []],
  ];
  for (const [text, words] of table) assert.deepEqual(visualWords(text), words, text);
});

test("sentence splitting: abbreviations, initials, numbers and the danda", () => {
  const table = [
    ["Dr. Smith came. He left.", ["Dr. Smith came.", "He left."]],
    ["Ask prof. Rao now.", ["Ask prof. Rao now."]],
    ["J. K. Rowling wrote it. Then more.", ["J. K. Rowling wrote it.", "Then more."]],
    ["Bring pens etc. and paper.", ["Bring pens etc. and paper."]],
    ["Bring pens etc. Then paper.", ["Bring pens etc.", "Then paper."]],
    ["See Fig. 3 for it. Done.", ["See Fig. 3 for it.", "Done."]],
    ["Read No. (iv) now.", ["Read No. (iv) now."]],
    ["Read ch. IV now.", ["Read ch. IV now."]],
    ["It was no. Yes it was.", ["It was no.", "Yes it was."]],
    ["The U.S.A. Government met.", ["The U.S.A. Government met."]],
    ["The U.S. Army came.", ["The U.S.", "Army came."]],
    ["Wait... then go.", ["Wait... then go."]],
    ["Really? yes! Fine.", ["Really?", "yes!", "Fine."]],
    ['He said "Stop." Then went.', ['He said "Stop."', "Then went."]],
    ["(See above.) Next part.", ["(See above.)", "Next part."]],
    ["वह घर गया। फिर आया॥ ठीक है", ["वह घर गया।", "फिर आया॥", "ठीक है"]],
    ["कक्षा। बहुत", ["कक्षा।", "बहुत"]],
    ["Line one\n\nLine two. Part\r\nthree", ["Line one", "Line two.", "Part", "three"]],
    ["   ", []],
    ["end with space. ", ["end with space."]],
  ];
  for (const [text, sentences] of table) assert.deepEqual(sourceSentences(text), sentences, text);
});

test("highlighting pieces keep apostrophes with their word and cover the text", () => {
  const text = "The learner’s note, isn't it?";
  const pieces = wordPieces(text);
  assert.equal(pieces.map((p) => p.text).join(""), text);
  assert.deepEqual(
    pieces.filter((p) => p.word).map((p) => p.text),
    ["The", "learner’s", "note", "isn't", "it"],
  );
  const words = new Set(["learner", "note"]);
  assert.deepEqual(
    pieces.filter((p) => p.word && pieceMatches(p.text, words)).map((p) => p.text),
    ["learner’s", "note"],
  );
  assert.equal(pieceMatches("The", new Set(["the"])), false, "stop words are never marked");
});

const kPage7 = "Warm seas lose water to the air. The vapour rises and cools. Clouds then form above.";

test("the best match is the sentence that shares the most of the spoken line", () => {
  const pages = [
    { page: 6, text: "Snow keeps water frozen." },
    { page: 7, text: kPage7 },
  ];
  const { sentences, best } = matchSpokenLine({ pages, spoken: "The vapour rises as it cools down." });
  assert.equal(sentences.length, 4);
  assert.deepEqual([best.page, best.idx, best.text], [7, 2, "The vapour rises and cools."]);
  assert.deepEqual([...best.shared].sort(), ["cool", "rise", "vapour"]);
});

test("a line sharing no word leaves no anchor", () => {
  const { best } = matchSpokenLine({ pages: [{ page: 7, text: kPage7 }], spoken: "Completely different wording here." });
  assert.equal(best, null);
});

test("ties: more shared words win, then the sentence closest after the last anchor", () => {
  // Equal ratios (1/2 and 2/4) with different numbers of shared words.
  const pages = [{ page: 1, text: "Alpha only. Alpha beta gamma delta." }];
  let { best } = matchSpokenLine({ pages, spoken: "alpha beta" });
  assert.equal(best.idx, 1);
  ({ best } = matchSpokenLine({ pages: [{ page: 1, text: "Alpha gamma. Alpha beta gamma delta." }], spoken: "alpha beta" }));
  // 1/3 against 2/4: the ratio decides first.
  assert.equal(best.idx, 1);

  // Identical sentences: the one right after the anchor wins, one before it loses.
  const same = [{ page: 3, text: "Water cycles again. Water cycles again. Water cycles again. Water cycles again." }];
  ({ best } = matchSpokenLine({ pages: same, spoken: "water cycles", anchor: { page: 3, idx: 1 } }));
  assert.equal(best.idx, 1);
  ({ best } = matchSpokenLine({ pages: same, spoken: "water cycles", anchor: { page: 3, idx: 2 } }));
  assert.equal(best.idx, 2);
  // An anchor on another page gives no nudge: the first of the equals wins.
  ({ best } = matchSpokenLine({ pages: same, spoken: "water cycles", anchor: { page: 9, idx: 2 } }));
  assert.equal(best.idx, 0);
});

test("the tutor note's words add to the score", () => {
  const pages = [{ page: 1, text: "Rivers carry water. Rivers carry sand." }];
  const { best } = matchSpokenLine({ pages, spoken: "rivers carry", context: "the sand of the delta" });
  assert.equal(best.idx, 1);
});

test("a better match on the next page is never chosen over the narrated page", () => {
  const pages = [
    { page: 7, text: "Warm seas lose water." },
    { page: 8, text: "Ground water moves through soil and rock gaps." },
  ];
  const spoken = "Ground water moves through soil and rock.";
  const book = candidatePages({ layout: "book", brief: false, activePage: 7, fetched: [7, 8] });
  assert.deepEqual([...book], [7]);
  const inBook = matchSpokenLine({ pages, spoken, candidates: book });
  assert.equal(inBook.best.page, 7);
  // The flat layout shows both pages and still matches on the narrated one,
  // unless its text is not there.
  const flat = candidatePages({ layout: "flat", activePage: 7, fetched: [7, 8] });
  assert.equal(matchSpokenLine({ pages, spoken, candidates: flat }).best.page, 7);
  assert.deepEqual([...candidatePages({ layout: "flat", activePage: 9, fetched: [7, 8] })], [7, 8]);
  const brief = candidatePages({
    layout: "book",
    brief: true,
    activePage: 7,
    teachingRange: { bookId: 1, start: 7, end: 8 },
    bookId: 1,
    fetched: [6, 7, 8],
  });
  assert.deepEqual([...brief].sort(), [7, 8]);
  const otherBook = candidatePages({ layout: "book", brief: true, activePage: 7, teachingRange: { bookId: 2, end: 9 }, bookId: 1, fetched: [7, 8] });
  assert.deepEqual([...otherBook], [7]);
});

test("key ideas of an overview and the concept card's terms", () => {
  const overview = "A book about water.\nKey ideas\n• Evaporation lifts water\n* Clouds carry rain\n- \n- Rivers return it";
  const ideas = keyIdeas(overview);
  assert.deepEqual(ideas, ["Evaporation lifts water", "Clouds carry rain", "Rivers return it"]);
  assert.equal(activeIdea(ideas, "clouds that carry the rain"), "Clouds carry rain");
  assert.equal(activeIdea(ideas, "nothing shared"), null);
  assert.deepEqual(keyIdeas("No such line"), []);
  assert.deepEqual(keyTerms("Rivers rivers carry the sand to seas and lakes and ponds"), ["river", "carry", "sand", "seas", "lake"]);
});
