// The study start's pure logic: the section chooser's texts, the start
// watchdog's clock and the progress foot under the reader.
import { isPaused } from "./session-state.js";
import { ownValue } from "./own-key.js";

const kPlurals = { unit: "units", chapter: "chapters", module: "modules", lesson: "lessons", part: "parts" };

export function pluralKind(kind, count) {
  const k = String(kind ?? "").toLowerCase();
  if (count === 1) return k;
  return ownValue(kPlurals, k) ?? k + "s";
}

// "3 chapters, 2 units": each kind in order of first appearance.
export function sectionInventory(sections) {
  const counts = new Map();
  for (const section of Array.isArray(sections) ? sections : []) {
    const kind = String(section.kind ?? "").toLowerCase();
    counts.set(kind, (counts.get(kind) ?? 0) + 1);
  }
  return [...counts].map(([kind, count]) => `${count} ${pluralKind(kind, count)}`).join(", ");
}

export function chooserSummary(sections) {
  if (!Array.isArray(sections) || sections.length === 0) {
    return "No unit or chapter headings were detected. You can study the full document.";
  }
  return `This document has ${sectionInventory(sections)}. Choose a unit or chapter, or study the whole document.`;
}

export function wholeBookMeta(pageCount) {
  return Number(pageCount) > 0 ? `All ${pageCount} pages, in order` : "Every page, in order";
}

// Units, parts and modules are drawn as the chooser's group rows.
export function isUnitKind(kind) {
  return /unit|part|module/u.test(String(kind ?? "").toLowerCase());
}

// --- the start watchdog -----------------------------------------------------------

export const kWatchdogTickMs = 1000;
export const kStartLimitSeconds = 40;
export const kSlowStartLimitSeconds = 75;
// While the tutor writes the page. A model on the learner's own computer may
// be silent for minutes before its first words; the tutor client gives up
// after five minutes of silence and a page is asked for twice, so this only
// catches a start that nothing will ever end.
export const kWritingLimitSeconds = 660;
// After this long without the first words the badge says the tutor is still writing.
export const kStillWritingSeconds = 10;

const kClockStops = new Set(["Analysing", "AwaitingMode"]);

// What a watched start shows when it begins: {meta, badge}.
export function studyStartTexts(page, saved) {
  if (saved) return { meta: "Opening saved narration…", badge: "Opening saved narration…" };
  if (page) return { meta: `Starting page ${page}…`, badge: `Getting page ${page} ready…` };
  return { meta: "Starting…", badge: "Getting your study ready…" };
}

// One tick of the watchdog. `pending` is {page, startedAt, saved}; `state`
// the session state, `preparing` whether a page is being prepared. Answers
// {startedAt, failed, badge, stillWriting}: the (possibly moved) start time,
// the failure text when the limit is reached, else the badge's text, and
// whether the tutor has been writing without words for a while.
export function watchdogTick(pending, { state, now, preparing = false }) {
  let startedAt = pending.startedAt;
  if (kClockStops.has(state) || isPaused(state)) startedAt = now;
  const seconds = Math.max(0, Math.floor((now - startedAt) / 1000));
  const where = pending.page ? `page ${pending.page}` : "your study";
  const writing = state === "Generating" || preparing;
  let limit = kStartLimitSeconds;
  if (writing) limit = kWritingLimitSeconds;
  else if (state === "Resuming") limit = kSlowStartLimitSeconds;
  if (seconds >= limit) {
    return { startedAt, failed: `Starting ${where} is taking much longer than it should.`, badge: null, stillWriting: false };
  }
  const stillWriting = !pending.saved && writing && seconds >= kStillWritingSeconds;
  let badge;
  if (pending.saved) badge = seconds >= 4 ? `Opening saved narration · ${seconds}s` : "Opening saved narration…";
  else if (seconds < 4) badge = `Getting ${where} ready…`;
  else if (!stillWriting) badge = `Getting ${where} ready · ${seconds}s`;
  else badge = `The tutor is still writing${pending.page ? ` page ${pending.page}` : ""} · ${seconds}s`;
  return { startedAt, failed: null, badge, stillWriting };
}

// --- the progress foot --------------------------------------------------------------

// The fill of the progress foot, in percent.
export function progressPercent(page, total) {
  const T = Number(total) || 0;
  const p = Number(page) || 0;
  if (T > 1 && p > 0) return Math.round(((p - 1) / (T - 1)) * 100);
  return 0;
}

// Where each chapter tick sits, in percent; units and parts get none.
export function tickPositions(sections, total) {
  const T = Math.max(1, Number(total) || 1);
  return (Array.isArray(sections) ? sections : [])
    .filter((section) => !/unit|part/u.test(String(section.kind ?? "").toLowerCase()))
    .map((section) => Math.min(99.5, ((Number(section.start_page) - 1) / T) * 100));
}

// The left location text for a page in its innermost section.
export function locationText(page, total, section) {
  const T = Number(total) || 0;
  if (!(Number(page) > 0)) return T > 0 ? `${T} pages` : "Page —";
  let text = `Page ${page}`;
  if (T > 0) text += ` of ${T}`;
  if (section) {
    const left = Math.max(0, Number(section.end_page) - Number(page));
    text += ` · ${left} pages left in this ${String(section.kind ?? "").toLowerCase()}`;
  }
  return text;
}

// The page under a pointer at relative position x (0..1) of the slider.
export function seekTipPage(x, total) {
  const T = Math.max(1, Number(total) || 1);
  const clamped = Math.min(1, Math.max(0, x));
  return Math.round(clamped * (T - 1)) + 1;
}
