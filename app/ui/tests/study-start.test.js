import { test } from "node:test";
import assert from "node:assert/strict";
import {
  chooserSummary,
  isUnitKind,
  locationText,
  pluralKind,
  progressPercent,
  sectionInventory,
  seekTipPage,
  studyStartTexts,
  tickPositions,
  watchdogTick,
  wholeBookMeta,
} from "../lib/study-start.js";
import { coreStyleFor, draftStyle, modeChoiceId, modeLabel, offeredModes, playingChip, sheetEyebrow, supportsBasics, sourceLanguageName } from "../lib/modes.js";
import { offeredSections } from "../lib/library.js";

test("the chooser's inventory and plurals", () => {
  const sections = [
    { kind: "chapter" },
    { kind: "chapter" },
    { kind: "Unit" },
    { kind: "chapter" },
    { kind: "unit" },
  ];
  assert.equal(sectionInventory(sections), "3 chapters, 2 units");
  assert.equal(sectionInventory([{ kind: "lesson" }]), "1 lesson");
  assert.equal(sectionInventory([{ kind: "section" }, { kind: "section" }, { kind: "module" }]), "2 sections, 1 module");
  for (const [kind, plural] of [["unit", "units"], ["chapter", "chapters"], ["module", "modules"], ["lesson", "lessons"], ["part", "parts"], ["topic", "topics"]]) {
    assert.equal(pluralKind(kind, 2), plural);
    assert.equal(pluralKind(kind, 1), kind);
  }
  assert.equal(chooserSummary(sections), "This document has 3 chapters, 2 units. Choose a unit or chapter, or study the whole document.");
  assert.equal(chooserSummary([]), "No unit or chapter headings were detected. You can study the full document.");
  assert.equal(wholeBookMeta(9), "All 9 pages, in order");
  assert.equal(wholeBookMeta(0), "Every page, in order");
  assert.deepEqual(["Unit", "part", "Module", "chapter", "lesson"].map(isUnitKind), [true, true, true, false, false]);
});

// The watchdog run on a mocked clock: `states` gives the session state at
// each second; answers the tick at which it failed (and its text) or null.
function runWatchdog(pending, states, { preparing = () => false } = {}) {
  const watched = { ...pending, startedAt: 0 };
  const badges = [];
  for (let second = 1; second <= states.length; second += 1) {
    const step = watchdogTick(watched, { state: states[second - 1], now: second * 1000, preparing: preparing(second) });
    watched.startedAt = step.startedAt;
    if (step.failed) return { at: second, failed: step.failed, badges };
    badges.push(step.badge);
  }
  return { at: null, failed: null, badges };
}

const repeat = (state, n) => Array(n).fill(state);

test("a start that stays Idle fails at 40 s", () => {
  const run = runWatchdog({ page: 12 }, repeat("Idle", 60));
  assert.equal(run.at, 40);
  assert.equal(run.failed, "Starting page 12 is taking much longer than it should.");
  const whole = runWatchdog({ page: null }, repeat("Idle", 60));
  assert.equal(whole.failed, "Starting your study is taking much longer than it should.");
});

test("analysis, style choice and pauses stop the clock; resuming allows 75 s and the tutor's writing 11 minutes", () => {
  // 3 minutes of analysis, then 30 s of generation: no failure.
  let run = runWatchdog({ page: 12 }, [...repeat("Analysing", 180), ...repeat("Generating", 30)]);
  assert.equal(run.at, null);
  // A model on the learner's computer may take minutes before its first words.
  run = runWatchdog({ page: 12 }, [...repeat("Analysing", 180), ...repeat("Generating", 600)]);
  assert.equal(run.at, null);
  // The clock restarts after analysis: generation alone fails at 660 s.
  run = runWatchdog({ page: 12 }, [...repeat("Analysing", 180), ...repeat("Generating", 700)]);
  assert.equal(run.at, 180 + 660);
  run = runWatchdog({ page: 3 }, [...repeat("Idle", 20), ...repeat("AwaitingMode", 100), ...repeat("Resuming", 74)]);
  assert.equal(run.at, null);
  run = runWatchdog({ page: 3 }, [...repeat("Idle", 20), ...repeat("AwaitingMode", 100), ...repeat("Resuming", 80)]);
  assert.equal(run.at, 120 + 75);
  run = runWatchdog({ page: 3 }, [...repeat("Loading", 10), ...repeat("Paused(Generating)", 100), ...repeat("Loading", 39)]);
  assert.equal(run.at, null);
  // A page being prepared allows the tutor's limit in any state.
  run = runWatchdog({ page: 3 }, repeat("Idle", 700), { preparing: () => true });
  assert.equal(run.at, 660);
});

test("the badge's words change at 4 s and, while the tutor writes, at 10 s", () => {
  const run = runWatchdog({ page: 12 }, repeat("Generating", 95));
  assert.equal(run.badges[2], "Getting page 12 ready…");
  assert.equal(run.badges[3], "Getting page 12 ready · 4s");
  assert.equal(run.badges[8], "Getting page 12 ready · 9s");
  assert.equal(run.badges[9], "The tutor is still writing page 12 · 10s");
  assert.equal(run.badges[89], "The tutor is still writing page 12 · 90s");
  assert.deepEqual([9, 10].map((s) => watchdogTick({ page: 12, startedAt: 0 }, { state: "Generating", now: s * 1000 }).stillWriting), [false, true]);
  const whole = runWatchdog({ page: null }, repeat("Generating", 12));
  assert.equal(whole.badges[11], "The tutor is still writing · 12s");
  // Not writing: the count goes on without the tutor's words.
  const idle = runWatchdog({ page: 12 }, repeat("Idle", 20));
  assert.equal(idle.badges[19], "Getting page 12 ready · 20s");
  const saved = runWatchdog({ page: null, saved: true }, repeat("Loading", 5));
  assert.equal(saved.badges[2], "Opening saved narration…");
  assert.equal(saved.badges[4], "Opening saved narration · 5s");
  assert.deepEqual(studyStartTexts(12, false), { meta: "Starting page 12…", badge: "Getting page 12 ready…" });
  assert.deepEqual(studyStartTexts(null, false), { meta: "Starting…", badge: "Getting your study ready…" });
  assert.deepEqual(studyStartTexts(4, true), { meta: "Opening saved narration…", badge: "Opening saved narration…" });
});

test("the progress foot", () => {
  assert.equal(progressPercent(1, 1), 0, "a book of one page");
  assert.equal(progressPercent(5, 9), 50);
  assert.equal(progressPercent(0, 9), 0);
  assert.deepEqual(tickPositions([{ kind: "unit", start_page: 1 }, { kind: "chapter", start_page: 5 }, { kind: "chapter", start_page: 400 }], 9), [
    (4 / 9) * 100,
    99.5,
  ]);
  assert.equal(locationText(4, 9, { kind: "Chapter", end_page: 6 }), "Page 4 of 9 · 2 pages left in this chapter");
  assert.equal(locationText(0, 9, null), "9 pages");
  assert.equal(locationText(0, 0, null), "Page —");
  assert.deepEqual([seekTipPage(0, 9), seekTipPage(0.5, 9), seekTipPage(1.2, 9)], [1, 5, 9]);
});

test("style labels and short ids", () => {
  const labels = [
    ["brief_page_v3", "Learn naturally"],
    ["casual", "Learn naturally"],
    ["revision_v1", "Revision · exam essentials"],
    ["story_retelling_v2", "Storytelling mode"],
    ["analogy_breakdown_v1", "Story analogy · with breakdown"],
    ["exam", "Exam revision · narrated"],
    ["quiz", "Quiz me"],
    ["unknown_v9", ""],
  ];
  for (const [id, label] of labels) assert.equal(modeLabel(id), label, id);
  assert.equal(modeLabel("detailed", { storyBook: true }), "Page by page");
  assert.equal(modeLabel("brief", { storyBook: true }), "Storytelling mode");
  assert.equal(modeLabel("detailed", { storyBook: true, storedChoice: "pages" }), "Page by page");

  const ids = [
    ["live_tutor_v1", "study", "brief"],
    ["recap", "study", "brief"],
    ["plain", "study", "brief"],
    ["detailed_page_v1", "study", "detailed"],
    ["pages", "study", "detailed"],
    ["story_analogy", "study", "analogy"],
    ["revision_v1", "study", "revision"],
    ["exam", "study", "exam"],
    ["story_retelling_v1", "fiction", "story"],
    ["detailed_page_v1", "fiction", "pages"],
    ["brief", "fiction", "brief"],
  ];
  for (const [id, kind, short] of ids) assert.equal(modeChoiceId(id, kind), short, `${id}/${kind}`);
  assert.deepEqual(offeredModes("study").map((m) => m.id), ["brief", "detailed", "analogy", "revision", "quiz"]);
  assert.deepEqual(offeredModes("fiction").map((m) => m.id), ["story", "pages"]);
  assert.equal(draftStyle([null, "exam", "revision_v1"], "study"), "revision");
  assert.equal(draftStyle(["brief"], "fiction"), "story");
  assert.equal(draftStyle([], "study"), "brief");
  assert.deepEqual(["story", "pages", "brief"].map(coreStyleFor), ["story", "detailed", "brief"]);
  assert.deepEqual(["brief", "analogy_breakdown_v1", "revision", "quiz"].map(supportsBasics), [true, true, false, false]);
  assert.deepEqual(["eng", "hi", "spa", "fra", "de", null].map(sourceLanguageName), [
    "English",
    "Hindi",
    "Spanish",
    "French",
    "another language",
    "language not detected",
  ]);
});

test("the chooser leaves out what narration refuses to teach", () => {
  const sections = [
    { kind: "chapter", title: "Preface", start_page: 17, end_page: 22, front_matter: true },
    { kind: "chapter", title: "1 A Brief Introduction to Octave", start_page: 23, end_page: 30, front_matter: false },
    { kind: "chapter", title: "2 Getting Started", start_page: 31, end_page: 56 },
  ];
  const offered = offeredSections(sections);
  assert.deepEqual(offered.map((s) => s.start_page), [23, 31]);
  assert.equal(chooserSummary(offered), "This document has 2 chapters. Choose a unit or chapter, or study the whole document.");
  assert.deepEqual(offeredSections(null), []);
});

test("the style sheet says what opened it, and plays only while narration does", () => {
  assert.equal(sheetEyebrow({ afterAnalysis: true }), "Analysis complete");
  assert.equal(sheetEyebrow({ pendingStart: { startPage: 29, endPage: 64 }, afterAnalysis: true }), "Pages 29–64");
  assert.equal(sheetEyebrow({ pendingStart: { startPage: 7, endPage: 7 } }), "Page 7");
  assert.equal(sheetEyebrow({ pendingStart: { startPage: null, endPage: null } }), "The whole book");
  assert.equal(sheetEyebrow({}), "Study style");
  for (const state of ["Narrating", "Resuming", "Ducked", "Listening", "Answering"]) assert.equal(playingChip(state), "Currently playing", state);
  assert.equal(playingChip("Paused(Narration)"), "Paused");
  for (const state of ["Idle", "AwaitingMode", "Generating", "Error(PreparationFailed)"]) assert.equal(playingChip(state), "", state);
});
