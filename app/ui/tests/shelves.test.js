import { test } from "node:test";
import assert from "node:assert/strict";
import {
  appliedArrangement,
  arrangeGroups,
  booksOnShelf,
  movedShelfData,
  nextShelfName,
  parseShelfData,
  shelfIdOf,
  shelfRemoved,
  spineSize,
  subjectFor,
  withoutMissingBooks,
} from "../lib/shelves.js";
import { hashStr } from "../lib/library.js";

const shelf = (id, name) => ({ id, name });

test("stored shelf data loads only as a version-1 record with shelves", () => {
  const table = [
    [null, ["s-default"]],
    ["text", ["s-default"]],
    [{ v: 2, shelves: [shelf("a", "A")] }, ["s-default"]],
    [{ v: 1, shelves: [] }, ["s-default"]],
    [{ v: 1, shelves: "x" }, ["s-default"]],
    [{ v: 1, shelves: [shelf("a", "A"), shelf("b", "B")] }, ["a", "b"]],
  ];
  for (const [stored, ids] of table) {
    const { data } = parseShelfData(stored);
    assert.deepEqual(data.shelves.map((s) => s.id), ids, JSON.stringify(stored));
    assert.deepEqual(data.assign, {});
  }
  assert.equal(parseShelfData(null).data.shelves[0].name, "Study materials");
});

test("empty legacy shelves are dropped at load, renamed or used ones stay", () => {
  const stored = {
    v: 1,
    shelves: [shelf("s-default", "Study materials"), shelf("s-stories", "Novels & stories"), shelf("s-interviews", "Interviews")],
    assign: {},
    order: { "s-stories": [] },
  };
  let { data, cleaned } = parseShelfData(stored);
  assert.equal(cleaned, true);
  assert.deepEqual(data.shelves.map((s) => s.id), ["s-default"]);
  assert.equal("s-stories" in data.order, false);

  ({ data, cleaned } = parseShelfData({ ...stored, assign: { 7: "s-stories" } }));
  assert.deepEqual(data.shelves.map((s) => s.id), ["s-default", "s-stories"]);
  ({ data } = parseShelfData({ ...stored, shelves: [shelf("s-default", "x"), shelf("s-stories", "My novels")] }));
  assert.deepEqual(data.shelves.map((s) => s.id), ["s-default", "s-stories"]);
  // The first shelf is never a legacy one.
  ({ data, cleaned } = parseShelfData({ v: 1, shelves: [shelf("s-stories", "Novels & stories")] }));
  assert.equal(cleaned, false);
  assert.equal(data.shelves.length, 1);
});

test("a new shelf takes the first free name regardless of case", () => {
  assert.equal(nextShelfName([]), "New shelf");
  assert.equal(nextShelfName([shelf("a", "New shelf"), shelf("b", "new shelf 2")]), "New shelf 3");
  assert.equal(nextShelfName([shelf("a", "NEW SHELF"), shelf("b", "New shelf 3")]), "New shelf 2");
});

const books = [
  { id: 1, title: "One", imported_at: "2024-01-01" },
  { id: 2, title: "Two", imported_at: "2024-01-03" },
  { id: 3, title: "Three", last_studied_at: "2024-02-01", imported_at: "2023-01-01" },
  { id: 4, title: "Four", imported_at: "2024-01-02" },
];

test("books on a shelf: the order list first, then newest activity; unknown shelves fall to the first", () => {
  const data = { v: 1, shelves: [shelf("a", "A"), shelf("b", "B")], assign: { 4: "b", 2: "gone" }, order: { a: ["1"] } };
  assert.equal(shelfIdOf(data, 2), "a");
  assert.deepEqual(booksOnShelf(data, books, "a").map((b) => b.id), [1, 3, 2]);
  assert.deepEqual(booksOnShelf(data, books, "b").map((b) => b.id), [4]);
});

test("moving a book places it by the target spine and rewrites both shelves' order", () => {
  const data = { v: 1, shelves: [shelf("a", "A"), shelf("b", "B")], assign: { 4: "b" }, order: {} };
  // On its own shelf, before the target (left half) or after it (right half).
  assert.deepEqual(movedShelfData(data, books, 2, "a", { targetId: 3 }).order.a, ["2", "3", "1"]);
  assert.deepEqual(movedShelfData(data, books, 3, "a", { targetId: 1, after: true }).order.a, ["2", "1", "3"]);
  const across = movedShelfData(data, books, 1, "b");
  assert.equal(across.assign["1"], "b");
  assert.deepEqual(across.order, { b: ["4", "1"], a: ["3", "2"] });
  // Nothing moves: unknown book or shelf, same shelf without target, onto itself.
  assert.equal(movedShelfData(data, books, 9, "a"), null);
  assert.equal(movedShelfData(data, books, 1, "zz"), null);
  assert.equal(movedShelfData(data, books, 1, "a"), null);
  assert.equal(movedShelfData(data, books, 1, "a", { targetId: 1 }), null);
  // The original arrangement is left as it was (it is the undo snapshot).
  assert.deepEqual(data.order, {});
});

test("deleting the last shelf makes an Unsorted shelf holding its books", () => {
  const data = { v: 1, shelves: [shelf("a", "A")], assign: { 1: "a" }, order: { a: ["1"] } };
  const next = shelfRemoved(data, "a", () => "s-new");
  assert.deepEqual(next.shelves, [shelf("s-new", "Unsorted")]);
  assert.equal(next.assign["1"], "s-new");
  const two = shelfRemoved({ ...data, shelves: [shelf("x", "X"), shelf("a", "A")] }, "a");
  assert.equal(two.assign["1"], "x");
});

test("assignments of books gone from the library are removed", () => {
  const data = { v: 1, shelves: [shelf("a", "A")], assign: { 1: "a", 99: "a" }, order: {} };
  const { data: next, changed } = withoutMissingBooks(data, books);
  assert.equal(changed, true);
  assert.deepEqual(next.assign, { 1: "a" });
  assert.equal(withoutMissingBooks(next, books).changed, false);
});

test("subjects from category and title", () => {
  const table = [
    [{ category: "Organic chemistry", title: "Reactions" }, "study", "Chemistry"],
    [{ category: "cooking", title: "Weeknight meals" }, "study", "Cooking"],
    [{ category: "", title: "Intro to Biology" }, "study", "Biology"],
    [{ category: "Stuff", title: "Biochemistry notes" }, "study", "Biology"],
    [{ category: "", title: "Lawn care" }, "study", null],
    [{ category: "Indian law", title: "" }, "study", "Law"],
    [{ category: "", title: "The IPC explained" }, "study", "Law"],
    [{ category: "world cuisine", title: "" }, "study", "World Cuisine"],
    [{ category: "Chem", title: "" }, "story", "Stories & novels"],
    [{ category: "Chem", title: "" }, "interview", "Interviews"],
    [{ category: "", title: "Untitled" }, "study", null],
  ];
  for (const [book, kind, subject] of table) assert.equal(subjectFor(book, kind), subject, JSON.stringify(book));
});

test("auto-arrange groups largest first, reuses shelves by name and drops an empty Unsorted default", () => {
  const library = [
    { id: 1, category: "Organic chemistry", title: "Reactions" },
    { id: 2, category: "cooking", title: "Meals" },
    { id: 3, category: "Chemistry", title: "Acids" },
    { id: 4, category: "", title: "Untitled" },
  ];
  const data = { v: 1, shelves: [shelf("s-default", "Unsorted"), shelf("c", "chemistry")], assign: { 4: "c" }, order: {} };
  const { groups, left } = arrangeGroups(data, library);
  assert.deepEqual(groups.map((g) => [g.name, g.books.length, g.shelfId]), [["Chemistry", 2, "c"], ["Cooking", 1, null]]);
  assert.deepEqual(left.map((b) => b.id), [4]);
  const { data: next, moved } = appliedArrangement(data, library, groups, () => "s-cook");
  assert.equal(moved, 3);
  assert.deepEqual(next.shelves.map((s) => s.name), ["chemistry", "Cooking"]);
  assert.deepEqual(next.assign, { 1: "c", 2: "s-cook", 3: "c", 4: "c" });
});

test("spine size from page count and the title hash", () => {
  for (const [pages, width] of [[0, 26], [1, 26], [100, 41], [400, 64], [5000, 70]]) {
    const book = { id: 5, title: "T", page_count: pages };
    const size = spineSize(book);
    assert.equal(size.width, width, `pages ${pages}`);
    const p = Math.max(1, pages);
    assert.equal(size.height, Math.round(Math.min(246, 184 + Math.min(40, p / 10) + (hashStr("T5") % 22))));
  }
  assert.ok(spineSize({ id: 1, title: "x", page_count: 100000 }).height <= 246);
});
