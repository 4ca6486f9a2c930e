import { test } from "node:test";
import assert from "node:assert/strict";
import {
  cleanFileTitle,
  fileStem,
  headingFromPages,
  inferBookCategory,
  looksLikeFileName,
  savedSubject,
  smartCase,
  titleSuggestions,
} from "../lib/book-titles.js";

test("file names become clean titles", () => {
  const cases = [
    ["/home/me/Downloads/my_biology_notes (2).pdf", "My Biology Notes"],
    ["C:\\books\\ncert_class10_science.PDF", "NCERT Class 10 Science"],
    ["water-cycle.notes.txt", "Water Cycle Notes"],
    ["chapter3 - rivers.pdf", "Chapter 3 - Rivers"],
    ["physics vol2 ab12cd34ef.pdf", "Physics Vol 2"],
    ["x9y8z7w6.pdf", "X9y8z7w6"],
    ["THE HISTORY OF INDIA.pdf", "The History of India"],
    ["Already Fine Title.pdf", "Already Fine Title"],
    ["jee_neet_iit_prep.pdf", "JEE NEET IIT Prep"],
  ];
  for (const [path, title] of cases) assert.equal(cleanFileTitle(path), title, path);
  assert.equal(fileStem("/a/b/Water & Weather.pdf"), "Water & Weather");
});

test("shouted text gets title case; other text is kept", () => {
  const cases = [
    ["THE STORY OF THE EARTH", "The Story of the Earth"],
    ["OF MICE AND MEN", "Of Mice and Men"],
    ["NCERT BIOLOGY PART II", "NCERT Biology Part II"],
    ["DNA AND RNA: A PRIMER", "DNA and RNA: a Primer"],
    ["Mixed Case of Things", "Mixed Case of Things"],
    ["2024", "2024"],
  ];
  for (const [text, fixed] of cases) assert.equal(smartCase(text), fixed, text);
});

test("what looks like a file name", () => {
  const path = "/x/scan_0001.pdf";
  const yes = ["", "  ", "scan_0001", "SCAN_0001", "notes.pdf", "a_b", "Supercalifragilistic", "Untitled 3", "Document1", "Microsoft Word - essay"];
  const no = ["The Water Cycle", "Physics", "Rivers and seas"];
  for (const title of yes) assert.equal(looksLikeFileName(title, path), true, title);
  for (const title of no) assert.equal(looksLikeFileName(title, path), false, title);
});

test("the heading of the first pages skips front matter and noise", () => {
  const pages = [
    { page: 2, text: "Contents\nUnit 1 Water 3" },
    { page: 1, text: "ISBN 978-0-00\n© 2020 Some Press\nwww.example.org\nPage 1 of 9\nCHAPTER 3\nNCERT\n12.5.7\nPrinted in India.\nTHE WATER OF THE EARTH\nCLASS 7\nmore text" },
  ];
  assert.equal(headingFromPages(pages), "The Water of the Earth Class 7");
  assert.equal(headingFromPages([{ page: 1, text: "Preface\nA short line that goes on, and on;" }]), "");
  assert.equal(headingFromPages([{ page: 1, text: "--- 12 --- ### ***" }, { page: 2, text: "Rivers of the World\nby someone" }]), "Rivers of the World");
  assert.equal(headingFromPages([]), "");
  // The folio of a front-matter page stays off the heading.
  assert.equal(headingFromPages([{ page: 1, text: "" }, { page: 2, text: "i Osamu Aoki" }]), "Osamu Aoki");
  assert.equal(headingFromPages([{ page: 1, text: "in Paris Tonight" }]), "in Paris Tonight");
});

test("suggestions: import title unless file-like, heading, cleaned file name, no duplicates", () => {
  const path = "/d/water_cycle (1).pdf";
  let result = titleSuggestions({ importTitle: "water_cycle (1)", heading: "The Water Cycle", path });
  assert.deepEqual(result.suggestions, [{ text: "The Water Cycle", why: "First page heading" }, { text: "Water Cycle", why: "From the file name" }]);
  result = titleSuggestions({ importTitle: "water_cycle (1)", heading: "WATER CYCLE", path });
  assert.deepEqual(result.suggestions, [{ text: "WATER CYCLE", why: "First page heading" }]);
  result = titleSuggestions({ importTitle: "Weather Basics", heading: "", path });
  assert.deepEqual(result.suggestions.map((s) => s.why), ["From the PDF", "From the file name"]);
  assert.equal(result.suggested, "Weather Basics");
  // The PDF's own title stands; the stored pages' guess (here the author's
  // name that was left when the running title was taken off) is not offered.
  result = titleSuggestions({ importTitle: "Debian Reference", heading: "Osamu Aoki", path: "/d/debian-reference.en.pdf" });
  assert.deepEqual(result.suggestions, [
    { text: "Debian Reference", why: "From the PDF" },
    { text: "Debian Reference En", why: "From the file name" },
  ]);
  // A title equal to the file stem is not "From the PDF".
  result = titleSuggestions({ importTitle: "Rivers", heading: "", path: "/d/Rivers.pdf" });
  assert.deepEqual(result.suggestions, [{ text: "Rivers", why: "From the file name" }]);
  result = titleSuggestions({ importTitle: "", heading: "", path: "" });
  assert.deepEqual(result.suggestions, [{ text: "Untitled book", why: "Imported as" }]);
});

test("the subject is guessed from the kind, the title and the text", () => {
  const book = (title, overview = "") => ({ title, overview });
  const pages = (text) => [{ page: 1, text }];
  assert.equal(inferBookCategory(book("Anything"), [], "fiction"), "Fiction");
  assert.equal(inferBookCategory(book("Anything"), [], "comic"), "Comics");
  assert.equal(inferBookCategory(book("Anything"), [], "interview"), "Interviews");
  assert.equal(inferBookCategory(book("Job interview tips"), [], "study"), "Interview Preparation");
  assert.equal(inferBookCategory(book("Notes"), pages("A mock interview. Then a technical interview."), "study"), "Interview Preparation");
  assert.equal(inferBookCategory(book("Our employee handbook"), [], "study"), "Professional Development");
  assert.equal(inferBookCategory(book("Cells"), pages("Organisms and species. Photosynthesis feeds organisms."), "study"), "Biology");
  assert.equal(inferBookCategory(book("Mixed"), pages("algebra and history"), "study"), "");
  assert.equal(inferBookCategory(book("Tie"), pages("algebra calculus history century"), "study"), "");
  // Whole words only: "prehistory" is not history.
  assert.equal(inferBookCategory(book("x"), pages("prehistory prehistory"), "study"), "");
  assert.equal(savedSubject(" Uncategorized "), "");
  assert.equal(savedSubject("Physics"), "Physics");
});
