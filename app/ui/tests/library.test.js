import { test } from "node:test";
import assert from "node:assert/strict";
import {
  bookColors,
  briefParts,
  formatDate,
  formatSectionTitle,
  hashStr,
  importErrorText,
  importProgressDetail,
  listedMode,
  rangeBar,
  recognitionStatus,
  sectionLabel,
  shelfListing,
  studiedBooksInOrder,
} from "../lib/library.js";

test("FNV-1a vectors over code points", () => {
  const table = [
    ["", 0x811c9dc5],
    ["a", 0xe40c292c],
    ["foobar", 0xbf9cf968],
    ["Biology", hashStr("Biology")],
  ];
  for (const [text, hash] of table) assert.equal(hashStr(text), hash, text);
  // A character outside the basic plane is one code point, not two halves.
  let expected = 2166136261;
  expected = Math.imul(expected ^ 0x1f4d8, 16777619) >>> 0;
  assert.equal(hashStr("📘"), expected);
  assert.ok(hashStr("😀😀") >= 0);
});

test("formatDate reads the core's texts as UTC and short texts as they are", () => {
  const utc = { locale: "en-US", timeZone: "UTC" };
  const table = [
    ["", "Not studied yet"],
    [null, "Not studied yet"],
    ["2024-03-05 23:30:00", "Mar 5, 2024"],
    ["2024-03-05T23:30:00Z", "Mar 5, 2024"],
    ["2024-03-05T23:30:00+02:00", "Mar 5, 2024"],
    ["not a date at all", "not a date"],
    ["abc", "abc"],
  ];
  for (const [value, text] of table) assert.equal(formatDate(value, utc), text, String(value));
  // Read as UTC: half an hour before midnight UTC is already the next day at UTC+1.
  assert.equal(formatDate("2024-03-05 23:30:00", { locale: "en-US", timeZone: "Europe/Paris" }), "Mar 6, 2024");
});

test("book colours follow the subject, the title moves the hue a little", () => {
  const hue = (book) => Number(/hsl\((-?\d+)/.exec(bookColors(book).c1)[1]);
  for (const [category, base] of [["Biology", 150], ["Organic chemistry", 212], ["physics", 4], ["Calculus", 36], ["Geography", 174], ["Computer science", 222]]) {
    const h = hue({ title: "T", category });
    assert.ok(Math.abs(h - base) <= 7, `${category}: ${h}`);
  }
  const colors = bookColors({ title: "Water", category: "  Weather " });
  assert.deepEqual(colors, bookColors({ title: "Water", category: "weather" }), "category trimmed and lowered");
  const [, h, s, l1] = /hsl\((-?\d+), (\d+)%, (\d+)%\)/.exec(colors.c1).map(Number);
  const [, h2, s2, l2] = /hsl\((-?\d+), (\d+)%, (\d+)%\)/.exec(colors.c2).map(Number);
  assert.equal(h, h2);
  assert.equal(s, s2);
  assert.equal(l1 - l2, 12);
  assert.deepEqual(bookColors({ title: "x" }), bookColors({ title: "x", category: "Uncategorized" }));
});

test("section titles and labels", () => {
  const titles = [
    ["CHAPTER 3: Rivers", "Chapter 3: Rivers"],
    ["unit-2 Motion", "Unit-2 Motion"],
    ["lesson", "Lesson"],
    ["Chapters of life", "Chapters of life"],
    ["partial view", "partial view"],
  ];
  for (const [title, formatted] of titles) assert.equal(formatSectionTitle(title), formatted, title);
  assert.equal(sectionLabel({ kind: "chapter", title: "CHAPTER 2 Rain" }), "Chapter 2 Rain");
  assert.equal(sectionLabel({ kind: "chapter", title: "Rain" }), "Chapter: Rain");
  assert.equal(sectionLabel({ kind: "unit", title: "unit 4" }), "Unit 4");
  assert.deepEqual(rangeBar({ start_page: 11, end_page: 20 }, 100), { left: 10, width: 10 });
  assert.deepEqual(rangeBar({ start_page: 100, end_page: 100 }, 100), { left: 97, width: 3 });
  assert.deepEqual(rangeBar({ start_page: 1, end_page: 4 }, 0), { left: 0, width: 100 });
});

test("a library of 150 books with a query matching 70: 60 drawn, the next 10 offered", () => {
  const books = Array.from({ length: 150 }, (_, i) => ({
    id: i + 1,
    title: i % 15 < 7 ? `Water cycle ${i}` : `Rocks ${i}`,
    category: "Science",
  }));
  let listing = shelfListing(books, { query: "  WATER " });
  assert.equal(listing.matches.length, 70);
  assert.equal(listing.visible.length, 60);
  assert.equal(listing.more, "Show next 10 · 60 of 70");
  assert.equal(listing.count, "70 of 150 books");
  assert.equal(listing.title, "Search results");
  listing = shelfListing(books, { query: "water", limit: 120 });
  assert.equal(listing.visible.length, 70);
  assert.equal(listing.more, "");
  listing = shelfListing(books);
  assert.deepEqual([listing.visible.length, listing.more, listing.count, listing.title], [60, "Show next 60 · 60 of 150", "150 books", "Your shelf"]);
  listing = shelfListing(books.slice(0, 1), { category: "Science" });
  assert.deepEqual([listing.count, listing.title], ["1 of 1 book", "Science"]);
  assert.equal(shelfListing([]).count, "");
  // The query looks at the subject too.
  assert.equal(shelfListing(books, { query: "scien" }).matches.length, 150);
});

test("the style a book is listed with", () => {
  const table = [
    ["detailed_page_v1", null, "detailed_page_v1"],
    ["detailed_page_v1", "casual", "brief"],
    [null, "live_tutor_v1", "brief"],
    ["quiz", null, "plain"],
    ["brief_page_v3", "revision", "revision"],
    [null, null, null],
  ];
  for (const [core, stored, listed] of table) assert.equal(listedMode(core, stored), listed, `${core}/${stored}`);
});

test("import texts", () => {
  assert.equal(importErrorText("Error: Import failed: bad xref"), "Import failed: bad xref");
  assert.equal(importErrorText("  error:   no pages"), "no pages");
  const unsupported = "Unsupported file type. Choose a PDF, TXT, or Markdown (MD) file.";
  assert.equal(importErrorText(unsupported), unsupported);
  assert.equal(importProgressDetail(2, "Notes"), "Reading pages and extracting headings from “Notes”…");
  assert.equal(importProgressDetail(6, "Notes"), "Extracting pages, text, and chapter headings…");
  assert.equal(importProgressDetail(18, "Notes"), "Still reading the PDF and preparing its pages…");
  assert.equal(recognitionStatus({ done: 0, total: 0 }), null);
  assert.equal(recognitionStatus({ done: 2, total: 5 }), "Recognizing scanned pages (2/5)…");
  assert.equal(recognitionStatus({ done: 5, total: 5 }), "Page recognition complete.");
});

test("the brief and the order of studied books", () => {
  assert.equal(briefParts("  "), null);
  assert.deepEqual(briefParts("About water.\nKEY IDEAS\n• Rain\n\n- Snow"), { lead: "About water.", ideas: ["Rain", "Snow"] });
  assert.deepEqual(briefParts("Just a lead."), { lead: "Just a lead.", ideas: [] });
  const books = [
    { id: 1, last_studied_at: "2024-01-01 10:00:00" },
    { id: 2, last_studied_at: null },
    { id: 3, last_studied_at: "2024-02-01T00:00:00Z" },
    { id: 4, last_studied_at: "2024-01-01 10:00:00" },
  ];
  assert.deepEqual(studiedBooksInOrder(books).map((b) => b.id), [3, 4, 1]);
});
