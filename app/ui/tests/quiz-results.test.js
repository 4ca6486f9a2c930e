import { test } from "node:test";
import assert from "node:assert/strict";
import {
  bestComparisonText,
  clearedHistory,
  comparisonSources,
  filteredResults,
  liveResults,
  previousBest,
  quizComparisonKey,
  scopeLabel,
} from "../lib/quiz-results.js";

const setup = {
  scopeLabel: "Chapter 1: Rain",
  level: "medium",
  studyGoal: "NEET",
  format: "open",
  marking: "standard",
  comparisonSources: comparisonSources([{ bookId: 3, ranges: [{ start: 4, end: 6 }, { start: 1, end: 3 }] }]),
  total: 5,
  markCorrect: 4,
  markWrong: -1,
  markSkipped: 0,
};

test("comparison keys match the same set-up and part on another count", () => {
  assert.deepEqual(setup.comparisonSources, [{ bookId: "3", ranges: [[1, 3], [4, 6]] }]);
  assert.equal(quizComparisonKey(setup), quizComparisonKey({ ...setup, scopeLabel: " chapter 1: RAIN ", id: "x", score: 10 }));
  assert.notEqual(quizComparisonKey(setup), quizComparisonKey({ ...setup, total: 6 }));
  assert.notEqual(quizComparisonKey(setup), quizComparisonKey({ ...setup, level: "hard" }));
});

test("the previous best skips the new result, markers and other set-ups", () => {
  const history = [
    { ...setup, id: "new", score: 40 },
    { id: "gone", at: "x", deleted: true },
    { ...setup, id: "a", score: 60 },
    { ...setup, id: "b", score: 80, total: 6 },
    { ...setup, id: "c", score: 50 },
  ];
  const best = previousBest(history, history[0]);
  assert.equal(best.id, "a");
  const table = [
    [null, 40, "Your first result for this quiz setup. Future results can be compared here."],
    [{ score: 60 }, 70, "Previous best on comparable quizzes: 60 / 100 · New best!"],
    [{ score: 60 }, 60, "Previous best on comparable quizzes: 60 / 100 · Matched your best."],
    [{ score: 60 }, 40, "Previous best on comparable quizzes: 60 / 100 · 20 points below your best."],
  ];
  for (const [b, score, text] of table) assert.equal(bestComparisonText(b, score), text);
});

test("date filters keep six days ago and drop eight, newest first", () => {
  const now = Date.parse("2026-03-20T12:00:00.000Z");
  const at = (days) => new Date(now - days * 86400000).toISOString();
  const results = [{ id: "8", at: at(8) }, { id: "6", at: at(6) }, { id: "1", at: at(1) }, { id: "40", at: at(40) }];
  assert.deepEqual(filteredResults(results, "week", now).map((r) => r.id), ["1", "6"]);
  assert.deepEqual(filteredResults(results, "month", now).map((r) => r.id), ["1", "6", "8"]);
  assert.deepEqual(filteredResults(results, "all", now).map((r) => r.id), ["1", "6", "8", "40"]);
});

test("clearing leaves only markers and every reader skips them", () => {
  const cleared = clearedHistory([{ id: "a", at: "t1", score: 3, review: [] }, { id: "b", at: "t2", deleted: true }, 7]);
  assert.deepEqual(cleared, [{ id: "a", at: "t1", deleted: true }, { id: "b", at: "t2", deleted: true }]);
  assert.deepEqual(liveResults(cleared), []);
  assert.deepEqual(liveResults("not a list"), []);
});

test("scope labels", () => {
  const titleOf = (id) => ({ 1: "Bio", 2: "Chem" })[id];
  const sources = [{ bookId: 1, ranges: [{ start: 1, end: 4 }, { start: 9, end: 9 }] }, { bookId: 2, ranges: [{ start: 2, end: 3 }] }];
  assert.equal(scopeLabel({ multi: true, sources, titleOf }), "Bio: 1–4, 9–9 · Chem: 2–3");
  assert.equal(scopeLabel({ scope: "all" }), "Entire book");
  assert.equal(scopeLabel({ scope: "chapters", chapters: [{ title: "Rain" }, { title: "" }] }), "Rain, Chapter");
  assert.equal(scopeLabel({ scope: "range", start: 3, end: 7 }), "Pages 3–7");
});
