import { test } from "node:test";
import assert from "node:assert/strict";
import { continuedExercises, exercisePartScore, hasExerciseHeading, pageExercises, startsChapter } from "../lib/exercises.js";

test("headings need item 1 right after them", () => {
  const table = [
    ["Exercises 1. Name a cloud.", true],
    ["EXERCISE: 1) Why?", true],
    ["Review questions\n1. What is rain?", true],
    ["Practice Questions : 1. x", true],
    ["Exercises for the reader. 1. Name", false],
    ["These exercises 2. are fun", false],
    ["Quiz 1. What", false],
  ];
  for (const [text, expected] of table) assert.equal(hasExerciseHeading(text), expected, text);
});

test("an exercises page lists its questions; stray numbers end a question but start none", () => {
  const text = "Water cycle recap. Exercises 1. What makes rain fall? 2. Name two kinds of cloud. 5. (see page 5) 3. Why do seas lose water?";
  assert.deepEqual(pageExercises(text, 8), [
    { number: "1", question: "What makes rain fall?", page: 8 },
    { number: "2", question: "Name two kinds of cloud.", page: 8 },
    { number: "3", question: "Why do seas lose water?", page: 8 },
  ]);
  assert.deepEqual(pageExercises("No heading here. 1. A list item.", 2), []);
});

test("questions continue over pages until a chapter starts or the numbering stops", () => {
  const first = pageExercises("Exercises 1. One? 2. Two? 3. Three?", 8);
  const continued = continuedExercises(first, [
    { page: 9, text: "4. Four? 5. Five?" },
    { page: 10, text: "Chapter 5 Rivers 6. Not an exercise" },
    { page: 11, text: "6. never reached" },
  ]);
  assert.deepEqual(continued.questions.map((q) => [q.number, q.page]), [["1", 8], ["2", 8], ["3", 8], ["4", 9], ["5", 9]]);
  assert.equal(continued.failed, false);
  assert.deepEqual(continuedExercises(first, [{ page: 9, text: "1. A new list" }]).questions.length, 3);
  assert.equal(continuedExercises(first, [{ page: 9, text: null }]).failed, true);
  assert.equal(startsChapter("  Unit 3: Soil"), true);
  assert.equal(startsChapter("Chapters"), false);
});

test("a question matches the passage holding its stem's words", () => {
  const words = (t) => t.toLowerCase().split(/[^a-z]+/).filter(Boolean);
  assert.equal(exercisePartScore("Why do warm seas lose water? Explain.", "Warm seas lose water to the air.", words), 1);
  assert.equal(exercisePartScore("Why do warm seas lose water?", "The seas are wide.", words), 0);
});
