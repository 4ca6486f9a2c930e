import { test } from "node:test";
import assert from "node:assert/strict";
import {
  contentsSummary,
  continuedHeading,
  currentRowIndex,
  evenOut,
  listedSections,
  paginateRows,
  searchRows,
  sortRows,
  spreadCount,
  spreadOfPage,
  spreadPages,
} from "../lib/toc-pages.js";

const section = (kind, title, start, end = start) => ({ kind, title, start_page: start, end_page: end });
const chapters = (n) => Array.from({ length: n }, (_, i) => section("chapter", `Chapter ${i + 1}`, i + 1));
const holds = (n) => (pageIndex, rows) => rows.length <= n;
const sizes = (pages) => pages.map((p) => p.length);

test("50 rows at 14 a page: 14, then evened out to 12, 12 and 12", () => {
  const rows = chapters(50);
  const pages = paginateRows(rows, holds(14));
  assert.deepEqual(sizes(pages), [14, 12, 12, 12]);
  assert.deepEqual(pages.flat(), rows.map((_, i) => i));
});

test("evening out spreads the remainder and leaves two pages alone", () => {
  const fits = (index, list) => list.length <= (index === 0 ? 14 : 7);
  assert.deepEqual(sizes(paginateRows(chapters(29), fits)), [14, 5, 5, 5]);
  // A unit pushed onto the next page would make the evened pages one more: kept as measured.
  const units = [...chapters(14), section("chapter", "x", 20), section("unit", "U", 21, 30), section("chapter", "y", 21), section("chapter", "z", 22), section("chapter", "w", 23)];
  assert.deepEqual(sizes(paginateRows(units, (index, list) => list.length <= (index === 0 ? 14 : 2))), [14, 1, 2, 2]);
  // Two pages are never evened out.
  assert.deepEqual(sizes(evenOut(chapters(20), [[...Array(14).keys()], [14, 15, 16, 17, 18, 19]])), [14, 6]);
});

test("the first row always stays and a unit heading is never left last", () => {
  assert.deepEqual(sizes(paginateRows(chapters(3), () => false)), [1, 1, 1]);
  const rows = [section("chapter", "A", 1), section("chapter", "B", 2), section("unit", "Unit 2", 3, 9), section("chapter", "C", 3), section("chapter", "D", 5)];
  const pages = paginateRows(rows, holds(3));
  assert.deepEqual(pages, [[0, 1], [2, 3, 4]]);
  // A continuation page carries the "continued" marker unless it starts with a unit.
  const seen = [];
  paginateRows(chapters(5), (index, list, continued) => {
    seen.push([index, continued]);
    return list.length <= 2;
  });
  assert.ok(seen.some(([i, c]) => i === 0 && c === false));
  assert.ok(seen.filter(([i]) => i > 0).every(([, c]) => c === true));
});

test("spreads and their pages", () => {
  assert.deepEqual([1, 2, 3, 4, 5].map(spreadCount), [1, 2, 2, 3, 3]);
  assert.deepEqual(spreadPages(0), { left: null, right: 0 });
  assert.deepEqual(spreadPages(2), { left: 3, right: 4 });
  assert.deepEqual([0, 1, 2, 3, 4].map(spreadOfPage), [0, 1, 1, 2, 2]);
});

test("many lessons beside 8 or more other sections are left out; junk titles always", () => {
  const units = Array.from({ length: 9 }, (_, i) => section("unit", `Unit ${i + 1}`, i * 10 + 1, i * 10 + 10));
  const lessons = (n) => Array.from({ length: n }, (_, i) => section("lesson", `Lesson ${i + 1}`, i + 1));
  assert.equal(listedSections([...units, ...lessons(40)]).length, 9);
  assert.equal(listedSections([...units, ...lessons(12)]).length, 21);
  const junk = (title) => /^index$/iu.test(title);
  assert.deepEqual(listedSections([section("chapter", "Index", 90), section("chapter", "Rivers", 1)], junk).map((s) => s.title), ["Rivers"]);
});

test("summary, order, the saved row and the continued heading", () => {
  const rows = [section("chapter", "Rain", 4), section("unit", "Unit 1: Water", 1, 20), section("chapter", "Seas", 1, 3), section("lesson", "Clouds", 5)];
  assert.equal(contentsSummary(rows), "2 chapters · 1 unit · 1 lesson");
  const sorted = sortRows(rows);
  assert.deepEqual(sorted.map((s) => s.title), ["Unit 1: Water", "Seas", "Rain", "Clouds"]);
  assert.equal(contentsSummary(sorted, true), "2 chapters · 1 lesson · 1 unit");
  assert.equal(currentRowIndex(sorted, 2), 1);
  assert.equal(currentRowIndex(sorted, 12), 0);
  assert.equal(currentRowIndex(sorted, 40), -1);
  assert.equal(continuedHeading(sorted, [2, 3]), "Unit 1 · continued");
  assert.equal(continuedHeading(sorted, [0, 1]), "");
  assert.equal(contentsSummary([section("topic", "x", 1), section("topic", "y", 2)]), "2 topics");
});

test("a search lists only rows holding every word, in title or pages", () => {
  const rows = [section("chapter", "Water in the air", 1, 4), section("chapter", "Water on land", 5, 9), section("chapter", "The air above", 10, 12)];
  assert.deepEqual(searchRows(rows, "water air"), [0]);
  assert.deepEqual(searchRows(rows, "AIR"), [0, 2]);
  assert.deepEqual(searchRows(rows, "10–12"), [2]);
  assert.deepEqual(searchRows(rows, "  "), []);
  assert.deepEqual(searchRows(rows, "snow"), []);
});
