import { test } from "node:test";
import assert from "node:assert/strict";
import {
  coachingRequest,
  compileProfile,
  interviewBestText,
  interviewCount,
  interviewScore,
  isRepeatedBatch,
  previousInterviewQuestions,
  suggestedInterviewCount,
} from "../lib/interview-logic.js";

test("suggested counts follow the technologies and the role", () => {
  const table = [
    ["Accountant", ["a", "b", "c"], 6],
    ["Backend Developer", ["Go"], 6],
    ["Teacher", ["Chalk"], 8],
    ["Teacher", ["a", "b", "c", "d", "e", "f"], 8],
    ["Site Reliability (SRE)", [], 6],
    ["Leader", [], 8], // "lead" only as a whole word
  ];
  for (const [role, techs, expected] of table) assert.equal(suggestedInterviewCount(role, techs), expected, role);
});

test("counts are whole numbers from 1 to 15", () => {
  for (const [text, expected] of [["0", null], ["16", null], ["2.5", null], ["", null], [" 15 ", 15], ["1", 1]]) {
    assert.equal(interviewCount(text), expected, text);
  }
});

test("the compiled profile keeps the resume within its budget", () => {
  const profile = compileProfile({ role: "SRE", technologies: ["Go", "Linux"], jobDescription: "On call", resumeText: "Ran fleets." });
  assert.equal(
    profile,
    "Target Role: SRE\n\nCore Technologies & Skills: Go, Linux\n\nTarget Job Description / Requirements:\nOn call\n\nResume Excerpt:\nRan fleets.",
  );
  const long = compileProfile({ summary: "x".repeat(23900), resumeText: "resume" });
  assert.equal(long.includes("Resume Excerpt"), false);
  const cut = compileProfile({ role: "R", resumeText: "y".repeat(30000) });
  assert.equal(cut.length <= 24000 + "\n\nResume Excerpt:\n".length, true);
});

test("repeated batches are spotted against the history and within themselves", () => {
  const q = (question, model_answer = "") => ({ question, model_answer });
  assert.equal(isRepeatedBatch([q("What is DNS?"), q("what is  dns")], []), true);
  assert.equal(isRepeatedBatch([q("What is DNS?")], ["WHAT IS DNS"]), true);
  assert.equal(isRepeatedBatch([q("A?", "Same answer."), q("B?", "same answer")], []), true);
  assert.equal(isRepeatedBatch([q("A?", ""), q("B?", "")], []), false);
  const history = [{ review: [{ question: "One" }] }, { deleted: true, review: [{ question: "Gone" }] }, { review: [{ question: "Two" }] }];
  assert.deepEqual(previousInterviewQuestions(history), ["One", "Two"]);
});

test("one skip and three 80s give 60; study runs and ungraded runs give none", () => {
  const results = [{ skipped: true }, { score: 80 }, { score: 80 }, { score: 80 }];
  assert.equal(interviewScore(results, "text"), 60);
  assert.equal(interviewScore([{ answer: "x" }], "voice"), null);
  assert.equal(interviewScore(results, "tutor"), null);
  assert.equal(interviewBestText(50, 60), "Previous best: 50 / 100 · +10 points. New personal best!");
  assert.equal(interviewBestText(60, 60), "Previous best: 60 / 100 · 0 points. You matched your best.");
});

test("coaching requests carry the last three turns", () => {
  assert.equal(coachingRequest([], "Explain"), "Explain");
  const turns = [1, 2, 3, 4].map((n) => ({ query: "q" + n, reply: "r" + n }));
  assert.equal(coachingRequest(turns, "Now?"), "Earlier discussion:\nLearner: q2\nCoach: r2\nLearner: q3\nCoach: r3\nLearner: q4\nCoach: r4\n\nCurrent request: Now?");
});
