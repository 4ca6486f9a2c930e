import { test } from "node:test";
import assert from "node:assert/strict";
import {
  bookRibbonLayout,
  cacheFetchedPages,
  clampPage,
  commitPinLabel,
  defaultPinLabel,
  flatRibbonPins,
  jumpPillText,
  nextPinColor,
  pageHeading,
  pagesNeedFetch,
  pinMatches,
  pinRecord,
  readerLocation,
  ribbonColor,
  stripFill,
  stripWindow,
  turnMode,
} from "../lib/pages.js";

test("turn modes: off, reduced motion, quick successive turns and long jumps", () => {
  let last = -Infinity;
  const turn = (distance, now, options = {}) => {
    const decision = turnMode(distance, { lastTurn: last, now, ...options });
    last = decision.lastTurn;
    return decision.mode;
  };
  assert.deepEqual([turn(1, 1000), turn(1, 1200), turn(1, 1450)], ["curl", "slide", "slide"], "three turns in half a second");
  assert.equal(turn(5, 3000), "flutter");
  assert.equal(turn(-1, 4000), "curl");
  assert.equal(turn(1, 4100, { reduced: true }), "fade");
  assert.equal(turn(1, 4200, { off: true }), "none");
  assert.equal(last, 4000, "no decision was recorded while reduced or off");
});

test("the strip window and its bar", () => {
  assert.deepEqual(stripWindow(100, 3), { first: 1, last: 49 });
  assert.deepEqual(stripWindow(100, 90), { first: 52, last: 100 });
  assert.deepEqual(stripWindow(100, 50), { first: 26, last: 74 });
  assert.deepEqual(stripWindow(48, 40), { first: 1, last: 48 });
  assert.deepEqual(stripWindow(0, 1), { first: 1, last: 0 });
  assert.equal(stripFill(1, { first: 1, last: 49 }), 2);
  assert.equal(stripFill(25, { first: 1, last: 49 }), 50);
  assert.equal(stripFill(1, { first: 1, last: 1 }), 100);
});

test("browsing clamps to the book and the pill names both pages", () => {
  assert.deepEqual([clampPage(0, 9), clampPage(12, 9), clampPage(4, 9), clampPage(12, 0)], [1, 9, 4, 12]);
  assert.equal(jumpPillText(4, 7, "Narrating"), "Page 4 · narration on p. 7");
  assert.equal(jumpPillText(4, 7, "Paused(Narration)"), "Page 4 · narration paused p. 7");
  assert.equal(jumpPillText(4, 0, "Idle"), "Page 4");
});

test("the page-text cache refetches missing pages and stale empty ones", () => {
  const texts = new Map();
  const empty = new Map();
  assert.ok(pagesNeedFetch(texts, empty, 1, 2, 0));
  cacheFetchedPages(texts, empty, [{ page: 1, text: "One" }, { page: 2, text: "" }, { text: "no page" }], 1000);
  assert.ok(!pagesNeedFetch(texts, empty, 1, 2, 3999), "an empty page is not asked again within 3 s");
  assert.ok(pagesNeedFetch(texts, empty, 1, 2, 4001));
  cacheFetchedPages(texts, empty, [{ page: 1, text: "" }], 5000);
  assert.equal(texts.get(1), "One", "an empty text never replaces a cached one");
});

test("headings and the reader's location line", () => {
  assert.equal(pageHeading("\n  2.3 Forces  \nChapter 2 Motion"), "2.3 Forces");
  assert.equal(pageHeading("Some text\nCHAPTER 4 Light and shade"), "CHAPTER 4 Light and shade");
  assert.equal(pageHeading("2.3\nplain text"), "");
  const sections = [
    { title: "Chapter 1: Water", kind: "chapter", start_page: 1, end_page: 20 },
    { title: "Part One", kind: "chapter", start_page: 1, end_page: 40 },
    { title: "Lesson 1.2: Rain", kind: "Lesson", start_page: 5, end_page: 8 },
    { title: "Topic: Clouds", kind: "topic", start_page: 5, end_page: 6 },
  ];
  assert.equal(readerLocation(sections, 5), "Chapter 1: Water · Topic: Clouds");
  assert.equal(readerLocation(sections, 12), "Chapter 1: Water");
  assert.equal(readerLocation([], 12), "");
});

test("pins: the stored record, colours, default labels and search", () => {
  assert.deepEqual(pinRecord({ v: 1, fp: "old", pins: [{ page: 2 }] }, "new"), { v: 1, fp: "new", pins: [] });
  assert.deepEqual(pinRecord({ v: 2, fp: "a", pins: [] }, "a").pins, []);
  // Saved before the import time was known: the pins stay and the time is filled in.
  assert.deepEqual(pinRecord({ v: 1, fp: null, pins: [{ page: 2, label: "x", color: "clay", at: 1 }] }, "t"), {
    v: 1, fp: "t", pins: [{ page: 2, label: "x", color: "clay", at: 1 }],
  });
  assert.deepEqual(pinRecord("junk", "a").pins, []);
  const kept = pinRecord({ v: 1, fp: "a", pins: [{ page: 3, label: "x".repeat(50), color: "sage", at: 5 }, { page: 3 }, { page: 0 }] }, "a");
  assert.equal(kept.pins.length, 1);
  assert.equal(kept.pins[0].label.length, 40);

  const pins = [];
  const names = [];
  for (let page = 1; page <= 7; page += 1) {
    const color = nextPinColor(pins);
    pins.push({ page, color });
    names.push(ribbonColor(color).name);
  }
  assert.deepEqual(names, ["Marigold", "Clay", "Rose", "Sage", "Lagoon", "Plum", "Marigold"], "the seventh pin is Marigold");
  assert.equal(nextPinColor([{ color: "marigold" }, { color: "rose" }]), "clay", "the first free colour");
  assert.equal(ribbonColor("unknown").name, "Marigold");

  const sections = [
    { title: "Chapter 2: Rivers and their long journey to the sea", kind: "chapter", start_page: 3, end_page: 9 },
    { title: "Lesson: Banks", kind: "lesson", start_page: 5, end_page: 5 },
  ];
  assert.equal(defaultPinLabel(3, "4.1 Flowing water\ntext", sections), "4.1 Flowing water");
  assert.equal(defaultPinLabel(3, "plain text", sections), "Rivers and their long journey to the sea");
  assert.equal(defaultPinLabel(5, "", sections), "Banks");
  assert.equal(defaultPinLabel(7, "", sections), "Rivers and their long journey to the sea");
  assert.equal(defaultPinLabel(12, "", sections), "Page 12");
  assert.equal(commitPinLabel("   ", "Page 3"), "Page 3");
  assert.equal(commitPinLabel("  Rain " + "x".repeat(50), "P").length, 40);
  assert.ok(pinMatches({ page: 12, label: "Rivers" }, "riv") && pinMatches({ page: 12, label: "" }, "1"));
  assert.ok(!pinMatches({ page: 12, label: "Rivers" }, "sea"));
});

test("ribbons: the 12 nearest flat ribbons and the book's two halves", () => {
  const pins = Array.from({ length: 13 }, (_, i) => ({ page: i + 1 }));
  assert.deepEqual(flatRibbonPins(pins, 13).map((p) => p.page), [2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]);
  assert.equal(flatRibbonPins(pins.slice(0, 5), 1).length, 5);

  const layout = bookRibbonLayout([{ page: 1 }, { page: 5 }, { page: 10 }], { shown: 5, pageCount: 10, width: 1000 });
  assert.deepEqual(layout.ribbons.map((r) => [r.pin.page, r.side, Math.round(r.x * 1000) / 1000]), [
    [1, "left", 0.08],
    [5, "gutter", 0.5],
    [10, "right", 0.92],
  ]);
  // Close ribbons are pushed 30 px apart and pulled back inside the half.
  const crowded = bookRibbonLayout([{ page: 8 }, { page: 9 }, { page: 10 }], { shown: 1, pageCount: 10, width: 1000 });
  const xs = crowded.ribbons.map((r) => r.x);
  for (let i = 1; i < xs.length; i += 1) assert.ok(xs[i] - xs[i - 1] >= 0.03 - 1e-9);
  assert.ok(xs[xs.length - 1] <= 0.92 + 1e-9);
  // A narrow book draws fewer per half and counts the rest.
  const narrow = bookRibbonLayout(Array.from({ length: 8 }, (_, i) => ({ page: i + 2 })), { shown: 1, pageCount: 10, width: 300 });
  assert.equal(narrow.ribbons.length, 3);
  assert.equal(narrow.hidden, 5);
});
