import { test } from "node:test";
import assert from "node:assert/strict";
import {
  categoryAfterKindChoice,
  classifyImport,
  combineGuesses,
  guessTypeFromMeta,
  guessTypeFromText,
  isInterviewTitle,
  isMissingCategory,
  isMissingTitle,
  resolveBookType,
  samplePageRange,
} from "../lib/book-types.js";

test("title and category guesses", () => {
  const table = [
    [{ title: "Pride and Prejudice" }, "fiction", "the title sounds like a story"],
    [{ title: "Pride and Prejudice - Study Guide" }, "study", "the title sounds like a study book"],
    [{ title: "Wuthering_Heights", category: "Biology" }, "study", "the subject is Biology"],
    [{ title: "Java Interview Questions" }, "interview", "the title or subject indicates a resume or interview"],
    [{ title: "My CV 2024" }, "interview", "the title or subject indicates a resume or interview"],
    [{ title: "Physics_Class12" }, "study", "the title sounds like a study book"],
    [{ title: "Tales of the city, Part II" }, "study", "the title sounds like a study book"],
    [{ title: "Ghost Stories Vol.3" }, "study", "the title sounds like a study book"],
    [{ title: "Storybook" }, null, null],
    [{ title: "Love in the Time of Cholera" }, "fiction", "the title sounds like a story"],
    [{ title: "" }, null, null],
  ];
  for (const [book, type, why] of table) {
    const guess = guessTypeFromMeta(book);
    assert.equal(guess?.type ?? null, type, book.title);
    assert.equal(guess?.why ?? null, why, book.title);
  }
});

const dialogue =
  "“Is it true?” she asked. “It is,” he replied. Mr. Darcy looked at Miss Bennet. “Then go,” she said, and " +
  "Mrs. Bennet whispered to Lady Lucas that it was all very fine.";
const textbook =
  "Chapter 3 Motion. 3.1 Introduction to speed. Definition: speed is distance over time. Example 1 shows it. " +
  "Exercises follow the summary. Figure 3.2 and Table 1 give values; see Section 4 and the theorem and its proof.";

test("page text guesses", () => {
  const table = [
    ["dialogue and titled names", [dialogue], "fiction", "lots of dialogue and character names"],
    ["textbook marks", [textbook], "study", "it has units, exercises or summaries"],
    ["resume headings", ["RESUME\nWork Experience: 5 years\nTechnical Skills: C++\nQualifications: BSc"], "interview",
      "it has resume headings, technologies, and work experience"],
    // Quotes alone are not a story: one "said" and no titled names.
    ["quotes with one said", ["“A” “B” “C” “D” “E” “F” she said “G” “H”"], null, null],
    ["blank", ["   ", ""], null, null],
    ["nothing to go on", ["The weather was fine and the sea was calm all day long."], null, null],
    // 15 symbols are one mark (a score of 3); 16 are two (6).
    ["formulas count by eights", ["α β γ δ θ λ μ π = ≤ ≥ ≠ ± ≈ ∑"], null, null],
    ["sixteen symbols", ["α β γ δ θ λ μ π = ≤ ≥ ≠ ± ≈ ∑ ∫"], "study", "it has units, exercises or summaries"],
  ];
  for (const [name, texts, type, why] of table) {
    const guess = guessTypeFromText(texts);
    assert.equal(guess?.type ?? null, type, name);
    assert.equal(guess?.why ?? null, why, name);
  }
});

test("import classification", () => {
  const table = [
    [{ title: "Untitled" }, [], "/home/a/John_Doe_Resume.pdf", "interview", "Looks like a resume or interview preparation document."],
    [{ title: "Notes" }, [{ page: 1, text: "Questions for an interview at a bank" }], "/x/notes.pdf", "interview",
      "Looks like a resume or interview preparation document."],
    [{ title: "One Piece" }, [], "/x/one-piece-manga.pdf", "comic", "Looks like a comic. You can change this."],
    [{ title: "Emma" }, [{ page: 1, text: dialogue }], "/x/emma.pdf", "fiction", "Looks like a novel or story. You can change this."],
    [{ title: "Mystery_Novel" }, [], "/x/book.pdf", "fiction", "Looks like a novel or story. You can change this."],
    [{ title: "Coding Interviews" }, [], "/x/ci.pdf", "interview", "Looks like a resume or interview document."],
    [{ title: "Physics" }, [{ page: 1, text: textbook }], "/x/p.pdf", "study", "Suggested: study material. Change this if needed."],
    [{ title: "Scan 12" }, [], "/x/scan.pdf", "study", "Suggested: study material. Change this if needed."],
    // A manual's contents: "candidate", "resume" and "qualifications" in running text name no resume.
    [{ title: "Debian Reference" }, [{ page: 7, text: "2.7.3 Tweaking candidate version . . . 67\nresume playback\nqualifications of a mirror" }],
      "/x/debian-reference.en.pdf", "study", "Suggested: study material. Change this if needed."],
    [{ title: "Candidate Qualifications" }, [], "/x/q.pdf", "interview", "Looks like a resume or interview preparation document."],
    [{ title: "Notes" }, [{ page: 1, text: "Work experience\nAcme, 2019-2023" }], "/x/n.pdf", "interview",
      "Looks like a resume or interview preparation document."],
  ];
  for (const [book, pages, path, type, why] of table) {
    assert.deepEqual(classifyImport(book, pages, path), { type, why }, path);
  }
  // Only the first 40000 characters are looked at.
  const far = [{ page: 1, text: "x ".repeat(20010) + "resume" }];
  assert.equal(classifyImport({ title: "Plain" }, far, "/x/plain.pdf").type, "study");
});

test("stored kinds, combined guesses and the clean-up checks", () => {
  assert.equal(resolveBookType("comic", { title: "Biology" }), "fiction");
  assert.equal(resolveBookType("interview", { title: "Biology" }), "interview");
  assert.equal(resolveBookType("junk", { title: "Pride and Prejudice" }), "fiction");
  assert.equal(resolveBookType(null, null), "study");
  assert.equal(resolveBookType(null, { title: "Java Interview" }), "interview");

  const story = { type: "fiction", why: "t" };
  const studyText = { type: "study", why: "x" };
  assert.equal(combineGuesses(null, studyText), studyText);
  assert.equal(combineGuesses(story, { type: "fiction", why: "x" }).why, "x");
  assert.equal(combineGuesses(story, studyText), story);
  assert.deepEqual(combineGuesses(null, null), { type: "study", why: "" });

  assert.ok(isInterviewTitle("Java Interview Questions"));
  assert.ok(isInterviewTitle("Guide to the interview"));
  assert.ok(!isInterviewTitle("An Interview with the Vampire"));
  assert.ok(!isInterviewTitle("Interviewing questions"));
  for (const t of ["", " Untitled ", "untitled book", "DOCUMENT", "Imported Book"]) assert.ok(isMissingTitle(t), t);
  assert.ok(!isMissingTitle("Documents of history"));
  for (const c of [null, "", "  ", "UNCATEGORIZED"]) assert.ok(isMissingCategory(c), String(c));
  assert.ok(!isMissingCategory("Law"));
  assert.deepEqual(samplePageRange({ page_count: 3 }), { startPage: 1, endPage: 3 });
  assert.deepEqual(samplePageRange({ page_count: 300 }), { startPage: 1, endPage: 8 });
  assert.deepEqual(samplePageRange({}), { startPage: 1, endPage: 6 });
});

test("the import dialog fills only an empty or automatic subject", () => {
  assert.deepEqual(categoryAfterKindChoice("", "", "fiction"), { category: "Fiction", suggestion: "Fiction" });
  assert.deepEqual(categoryAfterKindChoice("Fiction", "Fiction", "comic"), { category: "Comics", suggestion: "Comics" });
  assert.deepEqual(categoryAfterKindChoice("Comics", "Comics", "study"), { category: "", suggestion: "" });
  assert.deepEqual(categoryAfterKindChoice("Law", "Fiction", "fiction"), { category: "Law", suggestion: "Fiction" });
});
