import { test } from "node:test";
import assert from "node:assert/strict";
import {
  bareQuote,
  chapterPercent,
  chooserRange,
  extractCharacters,
  nameInitial,
  offersStartChooser,
  pickKeyMoments,
  previewText,
  reduceDoubledQuotes,
  sliderLabel,
  startChooserTexts,
  uiModeFor,
} from "../lib/story.js";

test("characters: names seen twice, titled names even at a sentence start", () => {
  const text =
    "Mr. Darcy bowed to Elizabeth, and later Elizabeth laughed. Elizabeth left. " +
    "The morning came. “Mr. Darcy is proud,” said Jane Bennet to Charlotte, and Jane Bennet sighed. " +
    "Then Wickham left. She met Captain Carter once and Captain Carter again. When Then When. " +
    "Lydia ran. Lydia ran. Bingley came; he met Lydia.";
  const names = extractCharacters(text);
  assert.deepEqual(names, [
    { name: "Mr. Darcy", count: 2 },
    { name: "Elizabeth", count: 2 }, // not three: one opens a sentence
    { name: "Jane Bennet", count: 2 },
    { name: "Captain Carter", count: 2 },
  ]);
  // "Lydia" opens two sentences and is named once mid-sentence; "Wickham" and
  // "Bingley" appear once; stop words such as "Then" never count.
  assert.ok(!names.some((n) => ["Lydia", "Wickham", "Bingley", "Then", "When", "The"].includes(n.name)));
});

test("characters: at most six, most frequent first", () => {
  const cast = ["Anna", "Boris", "Clara", "Dmitri", "Elena", "Fyodor", "Galina"];
  let text = "";
  cast.forEach((name, i) => {
    for (let k = 0; k < 2 + i; k += 1) text += `and ${name} came, `;
  });
  const names = extractCharacters(text);
  assert.equal(names.length, 6);
  assert.deepEqual(names.map((n) => n.name), ["Galina", "Fyodor", "Elena", "Dmitri", "Clara", "Boris"]);
  assert.equal(names[0].count, 8);
  assert.equal(nameInitial("Mr. Darcy"), "D");
  assert.equal(nameInitial("Colonel Brandon"), "B");
  assert.equal(nameInitial("Emma"), "E");
});

test("key moments: the tutor's notes up to the page, newest per page, four at most", () => {
  const notes = [
    { page: 2, at: 1, text: "Arrival" },
    { page: 3, at: 2, text: "First ball" },
    { page: 3, at: 5, text: "The proposal" },
    { page: 4, at: 1, text: "mine", own: true },
    { page: 5, at: 1, text: "Gone", deleted: true },
    { page: 6, at: 1, text: "Letter" },
    { page: 7, at: 1, text: "x".repeat(150) },
    { page: 8, at: 1, text: "Pemberley" },
    { page: 12, at: 1, text: "Later" },
  ];
  const moments = pickKeyMoments(notes, 8);
  assert.deepEqual(moments.map((m) => m.page), [3, 6, 7, 8]);
  assert.equal(moments[0].text, "The proposal");
  assert.equal(moments[2].text, "x".repeat(140) + "…");
  assert.deepEqual(pickKeyMoments(notes, 1), []);
});

test("start-point chooser figures", () => {
  assert.equal(chapterPercent(18, 10, 30), 40);
  assert.equal(chapterPercent(10, 10, 10), 0);
  const offers = [
    [18, 10, 30, true],
    [10, 10, 30, false], // on the first page: the chapter starts at once
    [30, 10, 30, true],
    [31, 10, 30, false],
    [null, 10, 30, false],
  ];
  for (const [page, s, e, expected] of offers) assert.equal(offersStartChooser(page, s, e), expected, String(page));
  const labels = [
    [30, "Near the end"],
    [10, "Beginning"],
    [18, "Where you left off"],
    [15, "25% into the chapter"],
  ];
  for (const [page, label] of labels) assert.equal(sliderLabel(page, 10, 30, 18), label);
  assert.equal(previewText("  a \n\n b  "), "a b");
  assert.equal(previewText(" \n "), "This page has no extractable text.");
  assert.equal(previewText("w".repeat(230)), "w".repeat(220) + "…");
  const sections = [
    { start_page: 1, end_page: 40 },
    { start_page: 10, end_page: 30 },
  ];
  assert.equal(chooserRange(sections, 18, 40).start, 10);
  assert.deepEqual(chooserRange(sections, 50, 60), { section: null, start: 1, end: 60 });
});

test("the start chooser names the whole book as such and offers one button a page", () => {
  assert.deepEqual(startChooserTexts({ rowTitle: "3 Data Types", start: 57, saved: 60 }), {
    title: "3 Data Types",
    part: "chapter",
    begin: "Start the chapter from the beginning · p. 57",
  });
  // The whole book from its first page: the main button already starts there.
  assert.deepEqual(startChooserTexts({ wholeBook: true, start: 1, saved: 1 }), { title: "The whole book", part: "book", begin: null });
  assert.equal(startChooserTexts({ wholeBook: true, start: 1, saved: 40 }).begin, "Start the book from the beginning · p. 1");
  assert.equal(startChooserTexts({ start: 10, saved: 10 }).title, "This chapter");
  assert.equal(sliderLabel(15, 10, 30, 18, "book"), "25% into the book");
});

test("quotes and stored styles", () => {
  assert.equal(bareQuote("“She left.”", 160), "She left.");
  assert.equal(bareQuote('"' + "y".repeat(120) + '"', 110), "y".repeat(110) + "…");
  assert.equal(reduceDoubledQuotes("““It was late.””"), "“It was late.”");
  assert.equal(uiModeFor("casual"), "brief");
  assert.equal(uiModeFor("live_tutor_v1"), "brief");
  assert.equal(uiModeFor("story"), "story");
  assert.equal(uiModeFor(null), null);
});
