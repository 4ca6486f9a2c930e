// Printed textbook exercises found in page text: the heading ("Exercises",
// "Review questions", "Practice questions" right before item 1), the numbered
// questions after it, and their continuation over the following pages.
const kHeading = /\b(?:exercises?|review questions|practice questions)\s*:?\s*(?=1[.)])/i;
const kItem = /(?:^|\s)(\d{1,3})[.)](?=\s+\S)/g;
const kChapterStart = /^\s*(?:chapter|unit)\s+\S/i;

export function exerciseHeadingAt(text) {
  const match = kHeading.exec(String(text ?? ""));
  return match ? match.index + match[0].length : -1;
}

export function hasExerciseHeading(text) {
  return exerciseHeadingAt(text) >= 0;
}

export function hasNumberedItem(text) {
  kItem.lastIndex = 0;
  const found = kItem.test(String(text ?? ""));
  kItem.lastIndex = 0;
  return found;
}

export function startsChapter(text) {
  return kChapterStart.test(String(text ?? ""));
}

function items(text) {
  const out = [];
  for (const match of String(text ?? "").matchAll(kItem)) {
    const numberAt = match.index + match[0].indexOf(match[1]);
    out.push({ number: Number(match[1]), start: numberAt, textStart: match.index + match[0].length });
  }
  return out;
}

// The questions of `text` from number `expected` on: an item with the
// expected number starts a question that runs to the next numbered item of
// any number; items with other numbers start nothing.
export function questionsFrom(text, page, expected = 1) {
  const source = String(text ?? "");
  const found = items(source);
  const questions = [];
  let next = expected;
  for (let i = 0; i < found.length; i += 1) {
    if (found[i].number !== next) continue;
    const end = i + 1 < found.length ? found[i + 1].start : source.length;
    const question = source.slice(found[i].textStart, end).replace(/\s+/g, " ").trim();
    if (!question) continue;
    questions.push({ number: String(next), question, page });
    next += 1;
  }
  return questions;
}

// The questions under the heading of a page's text.
export function pageExercises(text, page) {
  const at = exerciseHeadingAt(text);
  if (at < 0) return [];
  return questionsFrom(String(text).slice(at), page, 1);
}

// Adds the questions of following pages while each continues the numbering.
// `pages` are {page, text} after the heading page, in order; a null text is
// a page that could not be read. Answers the questions and whether a later
// page failed to load.
export function continuedExercises(first, pages) {
  const questions = first.slice();
  let failed = false;
  for (const { page, text } of pages) {
    if (text === null || text === undefined) {
      failed = true;
      break;
    }
    if (startsChapter(text)) break;
    const last = Number(questions[questions.length - 1]?.number ?? 0);
    const more = questionsFrom(text, page, last + 1);
    if (!more.length) break;
    questions.push(...more);
  }
  return { questions, failed };
}

// How well a question matches a passage: the share of the stem's distinct
// long words found in it, when at least min(2, their number) are.
export function exercisePartScore(question, text, wordsOf) {
  const stem = String(question ?? "").split("?")[0];
  const words = [...new Set(wordsOf(stem).filter((w) => w.length > 3))];
  if (!words.length) return 0;
  const have = new Set(wordsOf(String(text ?? "")));
  const m = words.filter((w) => have.has(w)).length;
  return m >= Math.min(2, words.length) ? m / words.length : 0;
}

export function exercisePrompt(item) {
  return `${item.number}. ${item.question}`;
}

export function exerciseKey(bookId, page, number) {
  return `tessaline.exercise.${bookId}.${page}.${number}`;
}
