import { test } from "node:test";
import assert from "node:assert/strict";
import {
  batchPlan,
  finishedScope,
  nextBatchSize,
  pagesToRevisit,
  quizAnswerCorrect,
  quizChapters,
  quizTally,
  recommendedCount,
  setupError,
  shuffled,
  sourceCounts,
  studyGoalText,
  timeLeftText,
} from "../lib/quiz-logic.js";

test("recommended counts follow the distinct pages selected", () => {
  const one = (start, end, bookId = 1) => ({ bookId, ranges: [{ start, end }] });
  const table = [
    [[one(1, 1)], 5],
    [[one(1, 10)], 6],
    [[one(1, 80)], 20],
    [[one(1, 5), one(1, 5)], 5], // the same pages of one book count once
    [[one(1, 5), one(1, 5, 2)], 6],
    [[], 5],
  ];
  for (const [sources, expected] of table) assert.equal(recommendedCount(sources), expected, JSON.stringify(sources));
});

test("a batch is shared out over the sources and the rotation carries on", () => {
  const table = [
    [[2, null, 0, 10], [5, 5]],
    [[2, 1, 0, 9], [3, 6]],
    [[1, 0, 0, 10], [10]],
    [[3, null, 0, 10], [4, 3, 3]],
    [[3, null, 10, 10], [3, 4, 3]],
  ];
  for (const [args, expected] of table) assert.deepEqual(sourceCounts(...args), expected, JSON.stringify(args));
});

test("counted quizzes come in batches of ten; continuous ones always ask ten more", () => {
  assert.deepEqual(batchPlan(25), [10, 10, 5]);
  assert.deepEqual(batchPlan(3), [3]);
  assert.equal(nextBatchSize({ continuous: true, count: 0, prepared: 40 }), 10);
});

test("open answers count from a grade of 70, choices when they are the answer", () => {
  const open = (score) => ({ answer: 0, grade: { score, feedback: "" } });
  const table = [
    [open(70), "text", true],
    [open(69), "text", false],
    [{ answer: 0 }, "ungraded text", false],
    [{ answer: 2 }, 2, true],
    [{ answer: 2 }, 1, false],
    [{ answer: 0 }, null, false],
  ];
  for (const [item, answer, expected] of table) assert.equal(quizAnswerCorrect(item, answer), expected, JSON.stringify([item, answer]));
});

test("custom marks of 2.5, -0.5 and 0 give 7 of 12.5", () => {
  const items = [0, 1, 2, 3, 0].map((answer) => ({ answer }));
  const answers = [0, 1, 2, 0, null]; // three right, one wrong, one skipped
  const tally = quizTally(items, answers, 5, { correct: 2.5, wrong: -0.5, skipped: 0 });
  assert.deepEqual(tally, { correct: 3, wrong: 1, unanswered: 1, score: 60, marks: 7, maximum: 12.5 });
  assert.equal(quizTally([], [], 0).score, 0);
});

test("finishing keeps the questions reached and scores a timeout over the whole count", () => {
  // Closed on the fourth of ten after three answers: four kept, out of four.
  assert.deepEqual(finishedScope({ itemCount: 10, index: 3, count: 10, continuous: false, timedOut: false }), {
    kept: 4,
    total: 4,
    unprepared: 0,
  });
  // Timed out on a 20-question quiz with 10 prepared: out of 20, 10 never prepared.
  assert.deepEqual(finishedScope({ itemCount: 10, index: 6, count: 20, continuous: false, timedOut: true }), {
    kept: 10,
    total: 20,
    unprepared: 10,
  });
  // Past the last question of a finished count.
  assert.deepEqual(finishedScope({ itemCount: 5, index: 5, count: 5, continuous: false, timedOut: false }).total, 5);
});

test("set-up checks give the first failing message", () => {
  const base = { sources: [{ bookId: 1, ranges: [{ start: 1, end: 2 }] }], continuous: false, countText: "10", minutesText: "0", marking: "standard", marks: [] };
  const table = [
    [{}, null],
    [{ sources: [] }, "Choose at least one chapter for each included book."],
    [{ sources: [{ bookId: 1, ranges: [] }] }, "Choose at least one chapter for each included book."],
    [{ countText: "" }, "Enter a positive whole number of questions."],
    [{ countText: "2.5" }, "Enter a positive whole number of questions."],
    [{ countText: "0" }, "Enter a positive whole number of questions."],
    [{ countText: "", continuous: true }, null],
    [{ minutesText: "361" }, "Enter a whole number of minutes from 0 to 360."],
    [{ minutesText: "1.5" }, "Enter a whole number of minutes from 0 to 360."],
    [{ marking: "custom", marks: ["4", "", "0"] }, "Enter marks between −100 and 100 for each outcome."],
    [{ marking: "custom", marks: ["4", "-101", "0"] }, "Enter marks between −100 and 100 for each outcome."],
    [{ marking: "custom", marks: ["2.5", "-0.5", "0"] }, null],
  ];
  for (const [change, expected] of table) assert.equal(setupError({ ...base, ...change }), expected, JSON.stringify(change));
});

test("chapters are the chapter sections, else the plain ones, else every valid one", () => {
  const s = (kind, start_page, end_page) => ({ title: kind, kind, start_page, end_page });
  assert.deepEqual(quizChapters([s("Chapter", 1, 3), s("Unit", 1, 9), s("chapter", 4, 12)], 9).map((c) => c.start_page), [1]);
  assert.deepEqual(quizChapters([s("Unit", 1, 4), s("section", 5, 9)], 9).map((c) => c.kind), ["section"]);
  assert.deepEqual(quizChapters([s("Unit", 1, 4), s("Part", 5, 9)], 9).length, 2);
  assert.deepEqual(quizChapters([s("chapter", 0, 4), s("chapter", 5, 4)], 9), []);
});

test("goal text, timer text, shuffle and the pages to revisit", () => {
  assert.equal(studyGoalText({ goal: " NEET ", outcome: "", region: "India" }), "Exam or subject: NEET | Region: India");
  assert.equal(timeLeftText(65), "Time left: 1:05");
  let n = 0;
  const sequence = [0.9, 0.1, 0.5];
  assert.deepEqual(shuffled([1, 2, 3, 4], () => sequence[n++ % 3]), [3, 2, 1, 4]);
  const items = [
    { answer: 0, sourceBook: "Bio", page: 4 },
    { answer: 0, sourceBook: "Bio", page: 9 },
    { answer: 0, sourceBook: "Bio", page: 9 },
    { answer: 0, page: 2 },
  ];
  assert.deepEqual(pagesToRevisit(items, [1, null, 1, 0]), ["Bio · page 9 (2)", "Bio · page 4 (1)"]);
});
