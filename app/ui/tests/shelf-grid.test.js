import { test } from "node:test";
import assert from "node:assert/strict";
import { cellPosition, gridBooks, gridCountText, gridLayout, gridRowWindow, progressPct, runWorkers } from "../lib/shelf-grid.js";

test("grid geometry centres the columns", () => {
  const table = [
    [1000, 6, 1],
    [800, 4, 69],
    [100, 1, 25],
    [168 + 8 + 150, 2, 0],
  ];
  for (const [width, columns, padding] of table) {
    const layout = gridLayout(width, 10);
    assert.deepEqual([layout.columns, layout.padding], [columns, padding], `width ${width}`);
  }
  const layout = gridLayout(1000, 13);
  assert.equal(layout.rows, 3);
  assert.equal(layout.height, 3 * 280);
  assert.equal(gridLayout(1000, 0).height, 280);
  assert.deepEqual(cellPosition(7, layout), { x: 1 + 168, y: 280 });
});

test("only the rows in view and two either side exist", () => {
  assert.deepEqual(gridRowWindow(0, 600, 100), { first: 0, end: 5 });
  assert.deepEqual(gridRowWindow(2800, 600, 100), { first: 8, end: 15 });
  assert.deepEqual(gridRowWindow(2800, 600, 12), { first: 8, end: 12 });
});

test("search, sorts and the count line", () => {
  const shelf = [
    { id: 1, title: "Biology 10", category: "Science", imported_at: "2024-01-01" },
    { id: 2, title: "biology 9", category: "", imported_at: "2024-01-03" },
    { id: 3, title: "Écologie", category: "Bio", imported_at: "2024-01-02" },
    { id: 4, title: "Algebra", category: "Maths", imported_at: "2024-01-04" },
  ];
  assert.deepEqual(gridBooks(shelf, { q: "  BIO " }).map((b) => b.id), [1, 2, 3]);
  assert.deepEqual(gridBooks(shelf, { sort: "title" }).map((b) => b.id), [4, 2, 1, 3]);
  const pct = { 1: 50, 2: -1, 3: 0, 4: -1 };
  // Unknown progress (−1) comes after 0 %; ties by newest activity.
  assert.deepEqual(gridBooks(shelf, { sort: "progress", progressOf: (b) => pct[b.id] }).map((b) => b.id), [1, 3, 4, 2]);
  assert.deepEqual(gridBooks(shelf).map((b) => b.id), [1, 2, 3, 4]);
  assert.equal(gridCountText(3, 40), "3 of 40");
  assert.equal(gridCountText(1, 1), "1 book");
  assert.equal(gridCountText(40, 40, true), "40 books · reading progress…");
});

test("progress is the narrated share, else −1 until read, then 0", () => {
  const cache = new Map([[2, null]]);
  assert.equal(progressPct(42, cache, 1), 42);
  assert.equal(progressPct(-1, cache, 1), -1);
  assert.equal(progressPct(-1, cache, 2), 0);
});

test("workers never exceed their number and take every item once", async () => {
  let running = 0;
  let peak = 0;
  const seen = [];
  await runWorkers([...Array(30).keys()], 8, async (item) => {
    running += 1;
    peak = Math.max(peak, running);
    await new Promise((resolve) => setTimeout(resolve, 1));
    seen.push(item);
    running -= 1;
  });
  assert.equal(peak, 8);
  assert.deepEqual(seen.sort((a, b) => a - b), [...Array(30).keys()]);
});
