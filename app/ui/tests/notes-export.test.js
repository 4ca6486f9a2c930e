import { test } from "node:test";
import assert from "node:assert/strict";
import {
  exportSummary,
  extractionMaterial,
  extractionParts,
  notesMarkdown,
  notesPrintHtml,
  safeName,
  signatureOf,
  studyPdfHtml,
  studyPdfMarks,
  studyPdfPages,
  studyPdfRuns,
} from "../lib/notes-export.js";
import { bookBottomTarget, captionKeyToggles } from "../lib/captions.js";
import { bestSourceMatch } from "../lib/nav-search.js";

const groups = [
  {
    title: "Chapter 1: Weather",
    range: "pp. 1–9",
    notes: [
      { page: 2, starred: true, text: "Rain\nfalls", qa: [{ q: "Why?", a: "Clouds\ncool." }, { q: "When?", a: "Often." }] },
      { page: 7, own: true, text: "My <b>own</b> note", edited: "My edited note", source: { page: 7, text: "Warm seas lose water." }, qa: [] },
    ],
  },
  { title: "Other pages", range: "", notes: [{ page: 40, text: "Loose", qa: [] }] },
];

test("the Markdown export, line by line", () => {
  const text = notesMarkdown({ title: "Water", category: "Science", scope: "Whole book", date: "1/2/2026", groups });
  assert.deepEqual(text.split("\n"), [
    "# Water — study notes",
    "",
    "Science · Whole book · exported 1/2/2026 from Quorindel",
    "",
    "## Chapter 1: Weather (pp. 1–9)",
    "",
    "- ★ Rain falls _(p. 2)_",
    "  - **Q:** Why?",
    "    **A:** Clouds cool.",
    "  - **Q:** When?",
    "    **A:** Often.",
    "- My edited note _(p. 7, my note)_",
    "  > Warm seas lose water.",
    "",
    "## Other pages",
    "",
    "- Loose _(p. 40)_",
    "",
  ]);
  assert.ok(notesMarkdown({ title: "T", category: "", scope: "S", date: "d", groups: [] }).includes("Notes · S · exported d"));
});

test("safe names and the summary", () => {
  const table = [
    ['\\/:*?"<>|', "notes"],
    ["  Water:  cycle?  ", "Water cycle"],
    ["a".repeat(100), "a".repeat(80)],
    ["", "notes"],
  ];
  for (const [title, name] of table) assert.equal(safeName(title), name, title);
  assert.equal(exportSummary("Chapter 1", [{ notes: [groups[0].notes[0]] }]), "Chapter 1 · 1 note · 2 Q&A");
  assert.equal(exportSummary("Whole book", groups), "Whole book · 3 notes · 2 Q&A across 2 chapters");
  assert.equal(exportSummary("Starred notes", []), "No notes in this selection yet.");
});

test("print documents escape the learner's, the book's and the tutor's text", () => {
  const html = notesPrintHtml({ title: 'A "<T>" & co', scope: "Whole book", date: "d", groups });
  assert.ok(html.includes("<title>A &quot;&lt;T&gt;&quot; &amp; co — notes</title>"));
  assert.ok(!html.includes("<b>own</b>") && html.includes("My edited note"));
  const pdf = studyPdfHtml({
    title: "<i>x</i>",
    scope: "",
    date: "d",
    sheets: [{ page: 3, sentences: ["<script>a</script>", "Plain."], marks: [{ note: { text: "n<1>", qa: [] }, number: 1, mark: 0 }], section: "S&T" }],
  });
  assert.ok(!pdf.includes("<script>a") && pdf.includes("<mark>&lt;script&gt;a&lt;/script&gt;</mark><sup>1</sup>"));
  assert.ok(pdf.includes("Study PDF · Notes · 1 page · exported d") && pdf.includes("&lt;i&gt;x&lt;/i&gt; · S&amp;T"));
});

test("Study PDF pages, runs and marks", () => {
  assert.deepEqual(studyPdfRuns([3, 20, 40, 41]), [[3, 20], [40, 41]]);
  assert.deepEqual(studyPdfRuns([1, 30, 31, 60]), [[1, 30], [31, 60]]);
  const many = Array.from({ length: 160 }, (_, i) => ({ page: i + 1 }));
  assert.deepEqual([studyPdfPages(many).pages.length, studyPdfPages(many).limited], [150, true]);
  const sentences = ["Warm seas lose water.", "The vapour rises and cools.", "Rain falls."];
  const notes = [
    { page: 7, at: 2, text: "vapour cools as it rises" },
    { page: 7, at: 1, own: true, text: "mine", source: { page: 7, text: "Rain falls." } },
    { page: 7, at: 3, text: "magnets" },
  ];
  assert.deepEqual(studyPdfMarks(7, sentences, notes, bestSourceMatch).map((m) => [m.number, m.mark]), [[1, 2], [2, 1], [3, -1]]);
});

test("study-notes material, parts and signature", async () => {
  const record = {
    transcript: [
      { k: "n", page: 2, key: "plain|2|0", text: "Rain falls." },
      { k: "n", page: 2, key: "plain|2|0", text: "Rain falls." },
      { k: "q", page: 3, key: "own|a", text: "Why?" },
      { k: "a", page: 3, key: "own|a", text: "Clouds." },
      { k: "n", page: 9, key: "plain|9|0", text: "Outside." },
    ],
    notes: [
      { own: true, page: 3, text: "Question on page 3", qa: [] },
      { own: true, page: 2, text: "Mine", qa: [{ q: "Q1", a: "A1" }] },
      { own: true, page: 2, text: "Gone", deleted: true },
    ],
  };
  assert.equal(
    extractionMaterial(record, 1, 5),
    "Lesson (page 2): Rain falls.\nLearner question (page 3): Why?\nTutor answer (page 3): Clouds.\nSaved note (page 2): Mine\nLearner question: Q1\nTutor answer: A1",
  );
  assert.equal(await signatureOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const sections = [{ title: "One", kind: "chapter", start_page: 1, end_page: 4 }, { title: "Two", kind: "chapter", start_page: 5, end_page: 9 }];
  assert.deepEqual(extractionParts({ scope: "book", sections, lo: 1, hi: 9 }).map((p) => [p.title, p.lo, p.hi]), [["One", 1, 4], ["Two", 5, 9]]);
  assert.deepEqual(extractionParts({ scope: "book", sections: [], lo: 1, hi: 9 }), [{ title: "Studied material", lo: 1, hi: 9 }]);
});

test("the C key and the book's bottom", () => {
  const ctx = { holdKeys: [0x12], readerShown: true, typing: false, rebinding: false };
  const table = [
    [{ key: "c" }, ctx, true],
    [{ key: "C" }, ctx, true],
    [{ key: "c" }, { ...ctx, holdKeys: [0x43] }, false],
    [{ key: "c", repeat: true }, ctx, false],
    [{ key: "c", ctrlKey: true }, ctx, false],
    [{ key: "c" }, { ...ctx, typing: true }, false],
    [{ key: "c" }, { ...ctx, readerShown: false }, false],
    [{ key: "c" }, { ...ctx, rebinding: true }, false],
    [{ key: "x" }, ctx, false],
  ];
  for (const [event, context, toggles] of table) assert.equal(captionKeyToggles(event, context), toggles, JSON.stringify([event, context]));
  assert.equal(bookBottomTarget([40, 60.4, 30]), 198);
  assert.equal(bookBottomTarget([120, 90.6, 40]), 251);
});
