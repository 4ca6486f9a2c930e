// The question quiz's arithmetic: how many questions to ask, how a batch is
// shared out among the selected books, which answers count, the score, the
// practice marks and the pages to revisit. No DOM: the quiz dialog calls it.
export const kQuizBatchSize = 10;
export const kPreviousQuestionLimit = 100;
export const kPassingGrade = 70;
export const kLevels = ["easy", "medium", "hard", "very_hard", "max"];
export const kLevelLabels = { easy: "Easy", medium: "Medium", hard: "Hard", very_hard: "Very hard", max: "Max" };
export const kLevelDescriptions = {
  easy: "Basic facts and definitions.",
  medium: "Understanding and relationships.",
  hard: "Applying ideas and distinguishing similar concepts.",
  very_hard: "Challenging applications and inferences.",
  max: "Detailed exceptions and demanding connections.",
};
export const kGoalLimits = { goal: 120, level: 150, outcome: 90, region: 80, institution: 150 };
export const kChoiceLetters = ["A", "B", "C", "D"];

// Distinct (book, page) pairs over every selected range give the
// recommendation: 5 for a handful of pages, one more per five pages, 20 at most.
export function recommendedCount(sources) {
  const pairs = new Set();
  for (const source of sources || []) {
    for (const range of source.ranges || []) {
      const start = Math.floor(Number(range.start));
      const end = Math.floor(Number(range.end));
      if (!Number.isFinite(start) || !Number.isFinite(end)) continue;
      for (let page = start; page <= end; page += 1) pairs.add(`${source.bookId}:${page}`);
    }
  }
  const n = pairs.size;
  return Math.min(20, Math.max(5, 5 + Math.ceil(Math.max(0, n - 5) / 5)));
}

// The size of the next batch: 10 in continuous mode, else what is left of the
// count, at most 10.
export function nextBatchSize({ continuous, count, prepared }) {
  if (continuous) return kQuizBatchSize;
  return Math.max(0, Math.min(kQuizBatchSize, count - prepared));
}

// How many of a batch each source is asked for. The schedule lists every
// source once, the preferred one twice; question i of the batch goes to
// schedule[(prepared + i) mod length], so batches continue the rotation.
export function sourceCounts(sourceCount, preferredIndex, prepared, batchSize) {
  const schedule = [];
  for (let i = 0; i < sourceCount; i += 1) schedule.push(i);
  if (sourceCount >= 2 && Number.isInteger(preferredIndex) && preferredIndex >= 0 && preferredIndex < sourceCount) {
    schedule.push(preferredIndex);
  }
  const counts = new Array(sourceCount).fill(0);
  if (!schedule.length) return counts;
  for (let i = 0; i < batchSize; i += 1) counts[schedule[(prepared + i) % schedule.length]] += 1;
  return counts;
}

// Every batch of a counted quiz of `count` questions, in order.
export function batchPlan(count) {
  const sizes = [];
  for (let prepared = 0; prepared < count; ) {
    const size = nextBatchSize({ continuous: false, count, prepared });
    sizes.push(size);
    prepared += size;
  }
  return sizes;
}

// The goal text handed to the generator: the non-empty parts joined by " | ".
export function studyGoalText({ goal, outcome, region }) {
  const parts = [];
  if (clean(goal)) parts.push(`Exam or subject: ${clean(goal)}`);
  if (clean(outcome)) parts.push(`Goal: ${clean(outcome)}`);
  if (clean(region)) parts.push(`Region: ${clean(region)}`);
  return parts.join(" | ");
}

function clean(value) {
  return String(value ?? "").trim();
}

// The stored goal fields, cut to their lengths; anything unreadable is empty.
export function goalFields(stored) {
  const value = stored && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
  const out = {};
  for (const [name, limit] of Object.entries(kGoalLimits)) out[name] = String(value[name] ?? "").slice(0, limit);
  return out;
}

// The last `limit` texts of `texts`.
export function lastTexts(texts, limit = kPreviousQuestionLimit) {
  const list = (texts || []).filter((t) => typeof t === "string" && t !== "");
  return list.slice(Math.max(0, list.length - limit));
}

// Fisher-Yates from the last element down; `random` gives [0, 1).
export function shuffled(list, random = Math.random) {
  const out = list.slice();
  for (let i = out.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

// A text answer counts from a grade of 70; a choice when it is the answer.
export function quizAnswerCorrect(item, answer) {
  if (answer === null || answer === undefined) return false;
  if (typeof answer === "string") {
    const score = Number(item && item.grade ? item.grade.score : 0);
    return Number.isFinite(score) && score >= kPassingGrade;
  }
  return Number(answer) === Number(item ? item.answer : NaN);
}

export function roundMarks(value) {
  return Math.round(value * 100) / 100;
}

// correct, wrong and unanswered out of `total` (questions never reached or
// never prepared count as unanswered), the score and the practice marks.
export function quizTally(items, answers, total, marks = { correct: 4, wrong: -1, skipped: 0 }) {
  let correct = 0;
  let wrong = 0;
  for (let i = 0; i < items.length; i += 1) {
    const answer = answers[i];
    if (answer === null || answer === undefined) continue;
    if (quizAnswerCorrect(items[i], answer)) correct += 1;
    else wrong += 1;
  }
  const unanswered = Math.max(0, total - correct - wrong);
  const score = total > 0 ? Math.round((correct / total) * 100) : 0;
  const practice = roundMarks(correct * marks.correct + wrong * marks.wrong + unanswered * marks.skipped);
  const maximum = roundMarks(total * marks.correct);
  return { correct, wrong, unanswered, score, marks: practice, maximum };
}

// How many questions were reached, the one on screen included.
export function shownCount(itemCount, index) {
  return Math.min(itemCount, index < itemCount ? index + 1 : index);
}

// The questions a finishing quiz keeps and the total it is scored out of.
export function finishedScope({ itemCount, index, count, continuous, timedOut }) {
  const shown = shownCount(itemCount, index);
  const early = !timedOut && shown < count;
  const kept = continuous || early ? shown : itemCount;
  const total = !continuous && timedOut ? count : kept;
  return { kept, total, unprepared: !continuous && timedOut ? Math.max(0, count - itemCount) : 0 };
}

// "Time left: m:ss" for the seconds left before `deadline`.
export function remainingSeconds(deadline, now) {
  return Math.max(0, Math.ceil((deadline - now) / 1000));
}

export function timeLeftText(seconds) {
  const m = Math.floor(seconds / 60);
  const s = seconds % 60;
  return `Time left: ${m}:${String(s).padStart(2, "0")}`;
}

// The five pages with the most missed or skipped questions, first seen first
// on ties: "label (count)".
export function pagesToRevisit(items, answers) {
  const counts = new Map();
  items.forEach((item, i) => {
    if (quizAnswerCorrect(item, answers[i])) return;
    const label = `${item.sourceBook || "Book"} · page ${item.page}`;
    counts.set(label, (counts.get(label) || 0) + 1);
  });
  return [...counts.entries()]
    .map(([label, count], order) => ({ label, count, order }))
    .sort((a, b) => b.count - a.count || a.order - b.order)
    .slice(0, 5)
    .map(({ label, count }) => `${label} (${count})`);
}

// The set-up checks, in order; the message of the first that fails, or null.
export function setupError({ sources, continuous, countText, minutesText, marking, marks }) {
  if (!sources.length || sources.some((s) => !s.ranges || !s.ranges.length)) {
    return "Choose at least one chapter for each included book.";
  }
  if (!continuous) {
    const text = String(countText ?? "").trim();
    const count = Number(text);
    if (text === "" || !Number.isSafeInteger(count) || count < 1) return "Enter a positive whole number of questions.";
  }
  const minutesRaw = String(minutesText ?? "").trim();
  const minutes = Number(minutesRaw === "" ? "0" : minutesRaw);
  if (!Number.isInteger(minutes) || minutes < 0 || minutes > 360) return "Enter a whole number of minutes from 0 to 360.";
  if (marking !== "standard") {
    for (const mark of marks) {
      const text = String(mark ?? "").trim();
      const value = Number(text);
      if (text === "" || !Number.isFinite(value) || Math.abs(value) > 100) {
        return "Enter marks between −100 and 100 for each outcome.";
      }
    }
  }
  return null;
}

// Chapters among the book's sections: the valid ones whose kind names a
// chapter; else those that are not units, parts or modules; else all valid.
export function quizChapters(sections, total) {
  const valid = (sections || []).filter((s) => {
    const a = s && s.start_page;
    const b = s && s.end_page;
    return Number.isInteger(a) && Number.isInteger(b) && a >= 1 && a <= b && b <= total;
  });
  const kind = (s) => String(s.kind ?? "").toLowerCase();
  const chapters = valid.filter((s) => kind(s).includes("chapter"));
  if (chapters.length) return chapters;
  const plain = valid.filter((s) => !["unit", "part", "module"].some((w) => kind(s).includes(w)));
  return plain.length ? plain : valid;
}
