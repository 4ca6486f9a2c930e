// Stored quiz results: the record a finished quiz leaves, the key that makes
// two results comparable, the best earlier one, the date filters and the
// tombstones that carry a deletion to the learner's other devices.
import { ownValue } from "./own-key.js";
export const kDayMs = 86400000;
export const kHistoryFilters = { all: null, week: 7, month: 30 };

export function quizHistoryKey(bookId) {
  return "tessaline.quiz-history." + bookId;
}

// The sources as compared: bookId as text, ranges as [start, end] sorted by
// start then end, the list sorted by bookId.
export function comparisonSources(sources) {
  return (sources || [])
    .map((source) => ({
      bookId: String(source.bookId),
      ranges: (source.ranges || [])
        .map((r) => [Number(r.start), Number(r.end)])
        .sort((a, b) => a[0] - b[0] || a[1] - b[1]),
    }))
    .sort((a, b) => (a.bookId < b.bookId ? -1 : a.bookId > b.bookId ? 1 : 0));
}

function lowered(value) {
  return String(value ?? "").trim().toLocaleLowerCase();
}

export function quizComparisonKey(result) {
  const r = result || {};
  const texts = [
    r.scopeLabel,
    r.level,
    r.studyGoal,
    r.studyLevel,
    r.studyOutcome,
    r.studyRegion,
    r.studyInstitution,
    r.format,
    r.marking,
  ].map(lowered);
  const orNull = (value) => (value === undefined ? null : value);
  return JSON.stringify([
    ...texts,
    orNull(r.comparisonSources ?? null),
    orNull(r.total ?? null),
    orNull(r.markCorrect ?? null),
    orNull(r.markWrong ?? null),
    orNull(r.markSkipped ?? null),
  ]);
}

export function isTombstone(entry) {
  return Boolean(entry && entry.deleted === true);
}

export function tombstone(entry) {
  return { id: entry.id, at: entry.at, deleted: true };
}

// The stored array, or empty for anything unreadable.
export function historyList(value) {
  return Array.isArray(value) ? value.filter((e) => e && typeof e === "object") : [];
}

export function liveResults(value) {
  return historyList(value).filter((e) => !isTombstone(e));
}

// The best earlier comparable result, or null.
export function previousBest(results, current) {
  const key = quizComparisonKey(current);
  let best = null;
  for (const result of liveResults(results)) {
    if (result.id === current.id || !Number.isFinite(result.score)) continue;
    if (quizComparisonKey(result) !== key) continue;
    if (!best || result.score > best.score) best = result;
  }
  return best;
}

export function bestComparisonText(best, score) {
  if (!best) return "Your first result for this quiz setup. Future results can be compared here.";
  const tail =
    score > best.score ? "New best!" : score === best.score ? "Matched your best." : `${best.score - score} points below your best.`;
  return `Previous best on comparable quizzes: ${best.score} / 100 · ${tail}`;
}

// The cut-off time of a filter, or null for all time.
export function filterCutoff(filter, now) {
  const days = ownValue(kHistoryFilters, filter);
  return days ? now - days * kDayMs : null;
}

// Results at or after the cut-off, newest first by their `at` texts.
export function filteredResults(results, filter, now) {
  const cutoff = filterCutoff(filter, now);
  return results
    .filter((r) => cutoff === null || Date.parse(r.at) >= cutoff)
    .sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0));
}

// "Entire book", the chapters' titles, "Pages a–b", or per source of a
// multi-book quiz "{title}: a–b, c–d" joined by " · ".
export function scopeLabel({ multi, scope, chapters, start, end, sources, titleOf }) {
  if (multi) {
    return sources
      .map((s) => `${titleOf(s.bookId)}: ${s.ranges.map((r) => `${r.start}–${r.end}`).join(", ")}`)
      .join(" · ");
  }
  if (scope === "all") return "Entire book";
  if (scope === "chapters") return chapters.map((c) => c.title || "Chapter").join(", ");
  return `Pages ${start}–${end}`;
}

// Every entry replaced by its marker, markers kept.
export function clearedHistory(value) {
  return historyList(value).map((entry) => (isTombstone(entry) ? entry : tombstone(entry)));
}
