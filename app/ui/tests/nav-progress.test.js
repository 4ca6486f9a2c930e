import { test } from "node:test";
import assert from "node:assert/strict";
import { agoText, backCount, bookPct, detectLessons, pageTopic, rangePct, recentSpots, shorten, spokenForm, thumbnailSpec, trailMerge } from "../lib/nav-progress.js";

test("the trail merges by page, kind and 20 s, appends questions, and keeps 40", () => {
  let trail = trailMerge([], { page: 3, kind: "stop", text: "a" }, 1000);
  trail = trailMerge(trail, { page: 3, kind: "stop", text: "b" }, 15000);
  assert.deepEqual(trail, [{ page: 3, kind: "stop", text: "b", at: 15000 }]);
  // Another kind on the same page within 20 s replaces too; after 20 s it is appended.
  trail = trailMerge(trail, { page: 3, kind: "jump", text: "c" }, 30000);
  assert.equal(trail.length, 1);
  trail = trailMerge(trail, { page: 3, kind: "stop", text: "d" }, 60000);
  assert.equal(trail.length, 2);
  trail = trailMerge(trail, { page: 3, kind: "qa", text: "why?" }, 60001);
  trail = trailMerge(trail, { page: 3, kind: "qa", text: "how?" }, 60002);
  assert.deepEqual(trail.map((e) => e.kind), ["jump", "stop", "qa", "qa"]);
  assert.equal(trailMerge([], { page: 1, kind: "qa", text: "x".repeat(300) }, 0)[0].text.length, 220);

  let long = [];
  for (let i = 1; i <= 41; i += 1) long = trailMerge(long, { page: i, kind: "jump", text: "" }, i * 100000);
  assert.equal(long.length, 40);
  assert.equal(long[0].page, 2);
  assert.equal(long[39].page, 41);
});

test("recent spots, the back count and how long ago", () => {
  const trail = [
    { page: 2, kind: "stop", at: 1 }, { page: 5, kind: "qa", at: 2 }, { page: 2, kind: "stop", at: 3 }, { page: 9, kind: "jump", at: 4 },
  ];
  assert.deepEqual(recentSpots(trail, 9).map((e) => [e.page, e.at]), [[2, 3], [5, 2]]);
  assert.deepEqual(recentSpots(trail, 1).map((e) => e.page), [9, 2, 5]);
  assert.equal(backCount(trail, 2), 2);
  assert.deepEqual([agoText(59000), agoText(150000), agoText(2 * 3600000), agoText(3 * 86400000)], ["just now", "3 min ago", "2 h ago", "3 d ago"]);
});

test("percentages: unknown before loading, 25 % for 10 of 40", () => {
  const ten = new Set([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  assert.equal(bookPct(null, 40), -1);
  assert.equal(bookPct(ten, 40), 25);
  assert.equal(bookPct(ten, 0), 0);
  assert.equal(bookPct(new Set([1, 2, 3]), 2), 100);
  assert.equal(rangePct(ten, 9, 12), 50);
});

test("detectLessons reads lesson headings, or cuts ten-page groups", () => {
  const pages = [
    { page: 1, text: "Lesson 1\nThe Water Cycle\nWater moves." },
    { page: 2, text: "More water." },
    { page: 3, text: "12 Rivers and lakes\nRivers carry water." },
    { page: 4, text: "Chapter IV. A long sentence that is not a heading at all because it goes on and on and on and on." },
  ];
  // Page 4's line is too long for a heading.
  assert.deepEqual(detectLessons(pages, 4), [
    { title: "Lesson 1: The Water Cycle", kind: "lesson", start_page: 1, end_page: 2 },
    { title: "12 Rivers and lakes", kind: "lesson", start_page: 3, end_page: 4 },
  ]);
  const one = [];
  for (let p = 1; p <= 23; p += 1) one.push({ page: p, text: p === 12 ? "Unit 2 Forces" : "plain text here." });
  assert.deepEqual(detectLessons(one, 23).map((g) => g.title), ["Pages 1–10", "Pages 11–20: Forces", "Pages 21–23"]);
  assert.deepEqual(detectLessons([], 5), []);
});

test("page topics, shortening and the spoken confirmation", () => {
  assert.deepEqual(pageTopic({ page: 4, text: "Chapter 2: Rivers\nRivers carry water to the sea. They erode." }), {
    page: 4, title: "Rivers", line: "Rivers carry water to the sea.", heading: "Chapter 2: Rivers", scripted: false, source: "heading",
  });
  const scripted = pageTopic({ page: 5, text: "", script: ["We start with clouds."] });
  assert.deepEqual([scripted.title, scripted.line, scripted.source], ["We start with clouds.", "", "script"]);
  assert.equal(pageTopic({ page: 6 }).title, "Page 6");
  assert.equal(shorten("Short enough", 60), "Short enough");
  assert.equal(shorten("The first clause runs on for quite a while, and then the second clause keeps going", 60), "The first clause runs on for quite a while…");
  assert.equal(shorten("The first clause runs on a while, and then the second clause keeps going further", 60), "The first clause runs on a while, and then the second…");
  assert.equal(spokenForm("Jumping to page 35 — Rivers…  and  lakes"), "Jumping to page 35, Rivers and lakes");
});

test("a preview card's thumbnail is the page's first stored diagram that is not a figure", () => {
  const tree = { type: "tree", root: { label: "Cycle" } };
  const flow = { type: "flowchart", steps: ["a", "b"] };
  const rows = [
    { page: 4, source: "script", spec: tree },
    { page: 5, source: "local", spec: { type: "figure", query: "river delta" } },
    { page: 5, source: "script", spec: null },
    { page: 5, source: "script", spec: flow },
    { page: 5, source: "local", spec: tree },
  ];
  const cases = [
    [rows, 4, tree],
    [rows, 5, flow],
    [rows, 6, null],
    [[{ page: "7", spec: tree }], 7, tree],
    [[{ page: 8, spec: { type: "figure" } }], 8, null],
    [null, 1, null],
  ];
  for (const [list, page, want] of cases) assert.deepEqual(thumbnailSpec(list, page), want, `page ${page}`);
});
