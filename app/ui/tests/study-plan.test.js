import { test } from "node:test";
import assert from "node:assert/strict";
import {
  acceptPlan,
  clearEta,
  computeBookEta,
  deadlineShortcut,
  dedupeSectionsForPlan,
  defaultBookPlan,
  etaPillText,
  firstStudySection,
  formatDurationMinutes,
  isJunkChapterTitle,
  modeMinutesPerPage,
  planHeadline,
  setDeadline,
  setHoursPerDay,
  toggleMadMax,
} from "../lib/study-plan.js";

const close = (a, b) => Math.abs(a - b) < 1e-9;

test("minutes per page by style, basics and speed", () => {
  const table = [
    ["brief", 1.4], ["brief_page_v3", 1.4], ["casual", 1.4], ["key_points", 1.4], [null, 1.4], ["", 1.4],
    ["detailed_page_v1", 4.8], ["deep", 4.8], ["analogy_breakdown_v1", 3.0], ["example", 3.0],
    ["revision_v1", 2.2], ["exam", 2.2], ["plain", 2.2], ["story_retelling_v2", 2.8], ["story", 2.8],
    ["quiz", 2.6], ["BRIEF", 1.4],
  ];
  for (const [style, rate] of table) assert.ok(close(modeMinutesPerPage(style), rate), String(style));
  assert.ok(close(modeMinutesPerPage("brief", true), 1.4 * 1.35));
  const speeds = [[2, 0.7], [0.5, 2], [0, 2], ["abc", 1.4], [null, 1.4], ["1.4", 1]];
  for (const [speed, rate] of speeds) assert.ok(close(modeMinutesPerPage("brief", false, speed), rate), String(speed));
});

test("duration texts", () => {
  const table = [[0, "0m"], [-5, "0m"], [59.4, "59m"], [59.5, "1h"], [60, "1h"], [61, "1h 1m"], [200, "3h 20m"], [300, "5h"], [NaN, "0m"]];
  for (const [minutes, text] of table) assert.equal(formatDurationMinutes(minutes), text, String(minutes));
});

test("junk chapter titles and the sections a plan lists", () => {
  const junk = ["", "   ", "chapter1.pdf", "Book.INDD", "x.pmd", "a.qxd", "ch01", "unit2024", "12", "ab12345"];
  const real = ["Chapter 1", "12 Angry Men", "Motion", "ab12345x", "abcdefg12", "a1"];
  for (const t of junk.slice(0, 9)) assert.ok(isJunkChapterTitle(t), t);
  // Five digits after the letters is no longer a file-code title.
  assert.ok(!isJunkChapterTitle("ab12345"));
  for (const t of real) assert.ok(!isJunkChapterTitle(t), t);
  const s = (kind, title, a, b) => ({ kind, title, start_page: a, end_page: b });
  const mixed = [s("Unit", "One", 1, 20), s("CHAPTER", "A", 1, 10), s("chapter", "ch01", 11, 20), s("lesson", "L", 2, 3)];
  assert.deepEqual(dedupeSectionsForPlan(mixed).map((x) => x.title), ["A"]);
  assert.deepEqual(dedupeSectionsForPlan([s("part", "P", 1, 5), s("lesson", "L", 1, 2)]).map((x) => x.title), ["P"]);
  assert.deepEqual(dedupeSectionsForPlan([s("lesson", "L", 1, 2), s("lesson", "12", 3, 4)]).map((x) => x.title), ["L"]);
});

const book = { id: 1, page_count: 100, mode: "brief" };
const plan = (changes) => ({ ...defaultBookPlan(), ...changes });
const now = new Date(2025, 0, 10, 12, 0, 0).getTime();

test("the estimate of a 100-page brief book", () => {
  const five = computeBookEta(book, [], 1, plan({ hoursPerDay: 5 }), { now });
  assert.equal(five.listeningMinutes, 140);
  assert.equal(five.remainingMinutes, 200);
  assert.equal(five.dailyText, "5h");
  assert.equal(five.totalHoursText, "3h 20m");
  assert.deepEqual([five.minDays, five.maxDays, five.estDaysAt1h, five.donePct], [1, 1, 4, 0]);
  // A range whose two ends are the same day is one figure, in the pill and
  // the dialog alike.
  assert.equal(etaPillText(five, false), "Est. 1d · 5h/day");
  assert.equal(planHeadline(five, plan({ hoursPerDay: 5 })).days, "5h/day · approximately 1 day");

  const quarter = computeBookEta(book, [], 1, plan({ hoursPerDay: 0.25, practicePercent: 0 }), { now });
  assert.deepEqual([quarter.dailyText, quarter.remainingMinutes, quarter.minDays, quarter.maxDays], ["15m", 140, 7, 13]);
  assert.equal(etaPillText(quarter, false), "Est. 7–13d · 15m/day");
  assert.equal(planHeadline(quarter, plan({ hoursPerDay: 0.25 })).days, "15m/day · approximately 7–13 days");

  // Daily hours win over a deadline.
  const both = computeBookEta(book, [], 1, plan({ hoursPerDay: 5, deadline: "2025-01-12" }), { now });
  assert.equal(both.dailyText, "5h");
  assert.equal(both.deadlineDays, 3);

  // Casual and brief_page_v3 give the same rate; speed 0.5 counts as 0.7.
  const casual = computeBookEta({ ...book, mode: "casual" }, [], 1, plan({}), { now });
  const v3 = computeBookEta({ ...book, mode: "brief_page_v3" }, [], 1, plan({}), { now });
  assert.equal(casual.remainingMinutes, v3.remainingMinutes);
  const slow = computeBookEta(book, [], 1, plan({}), { now, speed: 0.5 });
  const floor = computeBookEta(book, [], 1, plan({}), { now, speed: 0.7 });
  assert.equal(slow.remainingMinutes, floor.remainingMinutes);
});

test("position, sections, known chapters and practice bounds", () => {
  const s = (title, a, b) => ({ kind: "chapter", title, start_page: a, end_page: b });
  const chapters = [s("One", 1, 40), s("Two", 41, 70), s("Three", 71, 100)];
  // Page 50: nothing of One, 21 pages of Two, all 30 of Three.
  const mid = computeBookEta(book, chapters, 50, plan({ practicePercent: 0 }), { now });
  assert.ok(close(mid.listeningMinutes, 51 * 1.4));
  assert.equal(mid.donePct, 49);
  const knownBrief = computeBookEta({ ...book, mode: "detailed" }, chapters, 1,
    plan({ practicePercent: 0, known: { "41-70": true }, knownAction: "brief", excluded: { "71-100": true } }), { now });
  assert.ok(close(knownBrief.listeningMinutes, 40 * 4.8 + 30 * 1.4));
  // One section covering the book, known and skipped: done.
  const whole = computeBookEta(book, [s("All", 1, 100)], 1, plan({ known: { "1-100": true } }), { now });
  assert.equal(whole.remainingMinutes, 0);
  assert.equal(whole.estDaysAt1h, 0);
  assert.equal(etaPillText(whole, false), "ETA · Done");
  assert.equal(etaPillText(whole, true), "⚡ ETA · Done");
  assert.equal(planHeadline(whole, plan({})).days, "All selected chapters covered");
  // Practice is kept within 0 to 80; a missing share is 30.
  assert.equal(computeBookEta(book, [], 1, plan({ practicePercent: 95 }), { now }).remainingMinutes, 700);
  assert.equal(computeBookEta(book, [], 1, plan({ practicePercent: -4 }), { now }).remainingMinutes, 140);
  // The position past the end leaves nothing; the progress page is the fallback.
  assert.equal(computeBookEta(book, [], 200, plan({}), { now }).remainingMinutes, 0);
  assert.equal(computeBookEta({ ...book, progress_page: 51 }, [], null, plan({}), { now }).donePct, 50);
});

test("deadlines, Mad Max and no plan", () => {
  // 200 minutes need 4 days at one hour; a deadline 10 days out (to 23:59:59
  // local) leaves 7 revision days.
  const roomy = computeBookEta(book, [], 1, plan({ hoursPerDay: "", deadline: "2025-01-19" }), { now });
  assert.deepEqual([roomy.dailyMinutes, roomy.revisionDays, roomy.deadlineDays], [60, 6, 10]);
  const headline = planHeadline(roomy, plan({ deadline: "2025-01-19" }));
  assert.equal(headline.days, "1h/day · approximately 3–5 days + 6d revision");
  assert.match(headline.date, /^Rough estimate for this book: 2h 20m listening, with 30% .* Current estimate fits your target date\.$/);
  const tight = computeBookEta({ ...book, page_count: 1000 }, [], 1, plan({ hoursPerDay: "", deadline: "2025-01-11" }), { now });
  assert.equal(tight.dailyMinutes, 1000); // 2000 minutes over 2 days
  assert.match(planHeadline(tight, plan({ deadline: "2025-01-11" })).date, /may need more study time\.$/);
  const today = computeBookEta(book, [], 1, plan({ hoursPerDay: null, deadline: "2025-01-10" }), { now });
  assert.equal(today.deadlineDays, 1);
  const past = computeBookEta(book, [], 1, plan({ hoursPerDay: null, deadline: "2024-12-01" }), { now });
  assert.deepEqual([past.deadlineDays, past.dailyMinutes], [0, 200]);

  const mad = computeBookEta(book, [], 1, toggleMadMax(plan({})), { now });
  assert.equal(mad.dailyMinutes, 300);
  assert.equal(etaPillText(mad, true), "⚡ Est. 1–2d · 5h/day");

  const none = computeBookEta(book, [], 1, clearEta(plan({})), { now });
  assert.equal(none.hasPlan, false);
  assert.equal(etaPillText(none, false), "Set ETA");
  const started = computeBookEta(book, [], 21, clearEta(plan({})), { now });
  assert.equal(etaPillText(started, false), "Set ETA · 20%");
  assert.deepEqual(planHeadline(started, clearEta(plan({}))), {
    days: "Est. 2h 40m left (~3d at 1h/day)",
    date: "20% done · Pick a deadline, daily hours, or Mad Max sprint below.",
  });
});

test("plan storage and the dialog's controls", () => {
  assert.deepEqual(acceptPlan(null), defaultBookPlan());
  assert.deepEqual(acceptPlan([1]), defaultBookPlan());
  const loaded = acceptPlan({ hoursPerDay: 3, excluded: "bad", known: { "1-2": true } });
  assert.deepEqual([loaded.hoursPerDay, loaded.excluded, loaded.known, loaded.practicePercent], [3, {}, { "1-2": true }, 30]);

  const on = toggleMadMax(plan({ deadline: "2025-02-01" }));
  assert.deepEqual([on.madMax, on.fromZero, on.deadline, on.hoursPerDay, on.configured], [true, true, "", 5, true]);
  const off = toggleMadMax(on);
  assert.deepEqual([off.madMax, off.hoursPerDay, off.configured], [false, "", false]);
  assert.equal(toggleMadMax({ ...on, deadline: "2025-03-01" }).configured, true);
  assert.equal(deadlineShortcut(plan({ madMax: true }), 14, Date.UTC(2025, 0, 31, 23, 0)).deadline, "2025-02-14");
  const hours = [["", 1], ["abc", 1], ["0.1", 0.25], ["20", 14], ["2.5", 2.5]];
  for (const [text, value] of hours) assert.equal(setHoursPerDay(plan({ madMax: true }), text).hoursPerDay, value, text);
  assert.equal(setDeadline(clearEta(plan({})), "").configured, false);
  assert.equal(setDeadline(plan({ hoursPerDay: 2 }), "").configured, true);

  const s = (title, a, b) => ({ kind: "chapter", title, start_page: a, end_page: b });
  const chapters = [s("One", 1, 10), s("Two", 11, 20), s("Three", 21, 30)];
  assert.equal(firstStudySection(chapters, plan({ excluded: { "1-10": true }, known: { "11-20": true } })).title, "Three");
  assert.equal(firstStudySection(chapters, plan({ known: { "1-10": true }, knownAction: "brief" })).title, "One");
  assert.equal(firstStudySection([], plan({})), null);
});
