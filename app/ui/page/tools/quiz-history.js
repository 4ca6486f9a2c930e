// Quiz results on this device: saving a finished quiz under the book it was
// opened from, the "Quiz results" section of Study history with its date
// filter and "Clear quiz history", and the review dialog of one result.
import { quizTally } from "../../lib/quiz-logic.js";
import {
  clearedHistory,
  comparisonSources,
  filteredResults,
  historyList,
  liveResults,
  quizHistoryKey,
  scopeLabel,
} from "../../lib/quiz-results.js";
import { el, pageState, openModal, fire } from "../base/base.js";
import { button, libraryBook, localDate, randomId, readScoped, requestSync, writeScoped } from "./study-tools.js";
import { quizSelectedSources } from "./quiz-setup.js";
import { quizScoreBar, quizReviewEntry } from "./quiz-run.js";
import { library } from "../models/models.js";

export function readQuizHistoryRaw(bookId) {
  return historyList(readScoped(quizHistoryKey(bookId), []));
}

export function readQuizHistory(bookId) {
  return liveResults(readQuizHistoryRaw(bookId));
}

function titleOf(bookId) {
  return libraryBook(bookId)?.title ?? "Book";
}

function resultScope(q) {
  const sources = quizSelectedSources(q);
  const multi = Boolean(q.quizSources) || sources.length > 1;
  const chapters = [...q.chosenChapters].sort((a, b) => a - b).map((i) => q.chapters[i]);
  return { sources, label: scopeLabel({ multi, scope: q.scope, chapters, start: q.start, end: q.end, sources, titleOf }) };
}

export function saveQuestionQuizResult(q) {
  const book = libraryBook(q.bookId);
  const tally = quizTally(q.items, q.answers, q.quizTotal, { correct: q.markCorrect, wrong: q.markWrong, skipped: q.markSkipped });
  const { sources, label } = resultScope(q);
  const result = {
    comparisonSources: comparisonSources(sources),
    marks: q.marking === "standard" ? null : tally.marks,
    marking: q.marking,
    markCorrect: q.markCorrect,
    markWrong: q.markWrong,
    markSkipped: q.markSkipped,
    format: q.format,
    studyGoal: q.studyGoal,
    studyLevel: q.studyLevel,
    studyOutcome: q.studyOutcome,
    studyRegion: q.studyRegion,
    studyInstitution: q.studyInstitution,
    id: randomId(),
    at: new Date().toISOString(),
    bookTitle: book?.title ?? "Book",
    category: book?.category || "Uncategorized",
    level: q.level,
    scopeLabel: label,
    score: tally.score,
    total: q.quizTotal,
    correct: tally.correct,
    skipped: q.quizTotal - tally.correct - tally.wrong,
    wrong: tally.wrong,
    review: q.items.map((item, i) => ({ ...item, selected: q.answers[i] ?? null })),
  };
  let saved = false;
  try {
    saved = writeScoped(q.historyKey, [result, ...readQuizHistoryRaw(q.bookId)]);
  } catch {
    saved = false;
  }
  q.resultSaved = saved;
  q.savedResult = saved ? result : null;
  if (saved) requestSync();
  else fire("toast", "Could not save this quiz result on this device.");
  return saved;
}

// --- the Study history section -------------------------------------------------------------

function libraryResults() {
  const out = [];
  for (const book of library.books) {
    for (const result of readQuizHistory(book.id)) {
      out.push({ ...result, bookTitle: book.title, category: book.category || "Uncategorized" });
    }
  }
  return out;
}

export function quizHistorySection() {
  const section = el("section", "history-section quiz-results");
  const head = el("div", "history-head");
  head.append(el("h3", null, "Quiz results"));
  const clear = button("Clear quiz history", "btn");
  const filter = el("select");
  filter.setAttribute("aria-label", "Filter quiz results by date");
  for (const [id, label] of [
    ["all", "All time"],
    ["week", "Last 7 days"],
    ["month", "Last 30 days"],
  ]) {
    const option = el("option", null, label);
    option.value = id;
    filter.append(option);
  }
  head.append(clear, filter);
  const list = el("div", "quiz-results-list");
  section.append(head, list);
  const render = () => {
    const results = filteredResults(libraryResults(), filter.value, Date.now());
    list.replaceChildren();
    if (!results.length) {
      list.append(el("p", "secondary", "No quiz results in this period."));
      return;
    }
    for (const result of results) {
      const card = el("button", "card quiz-result-card");
      card.type = "button";
      card.append(
        el("span", "quiz-result-title", `${result.bookTitle} · ${result.score} / 100`),
        el("span", "secondary", `${result.category} · ${result.level} · ${localDate(result.at)} · ${result.scopeLabel}`),
        el("span", "secondary", `${result.correct} / ${result.total} correct · ${result.total - result.correct} missed · View answers`),
      );
      card.addEventListener("click", () => showQuizHistoryReview(result));
      list.append(card);
    }
  };
  filter.addEventListener("change", render);
  clear.addEventListener("click", async () => {
    if (!(await confirmed("Clear all quiz history for every book? This cannot be undone."))) return;
    let ok = true;
    for (const book of library.books) {
      const raw = readQuizHistoryRaw(book.id);
      if (raw.length && !writeScoped(quizHistoryKey(book.id), clearedHistory(raw))) ok = false;
    }
    if (!ok) fire("toast", "Could not clear quiz history.");
    requestSync();
    render();
  });
  render();
  return section;
}

// The shell's confirmation, awaited; a page without it uses the web view's.
export async function confirmed(message) {
  try {
    return Boolean(await window.confirm(message));
  } catch {
    return false;
  }
}

// Study history calls this with its list host.
export function renderQuizResults(host) {
  host.append(quizHistorySection());
}

// --- the review dialog -----------------------------------------------------------------------

export function showQuizHistoryReview(result) {
  const { backdrop: overlay, panel } = openModal({ backdrop: "question-quiz-overlay", panel: "question-quiz", label: "Quiz result" });
  const head = el("header", "quiz-head");
  head.append(el("h2", "quiz-title", `Score: ${result.score} / 100`));
  const close = button("×", "icon-btn quiz-close", { "aria-label": "Close quiz result" });
  head.append(close);
  panel.append(head);
  panel.append(
    el("p", "secondary", `${result.bookTitle} · ${result.category} · ${result.level} · ${localDate(result.at, true)} · ${result.scopeLabel}`),
    el("p", null, `${result.correct} correct · ${result.wrong} incorrect · ${result.skipped} unanswered`),
  );
  panel.append(quizScoreBar(result.score));
  if (result.marks !== null && result.marks !== undefined) panel.append(el("p", null, `Practice marks: ${result.marks}`));
  const list = el("ol", "quiz-review-list");
  (Array.isArray(result.review) ? result.review : []).forEach((item, i) => {
    list.append(quizReviewEntry(item, item.selected ?? null, i + 1, { fromHistory: true }));
  });
  panel.append(list);
  const done = button("Done", "btn primary");
  const foot = el("div", "quiz-foot");
  foot.append(done);
  panel.append(foot);
  const remove = () => {
    overlay.remove();
    document.removeEventListener("keydown", onKey, true);
  };
  const onKey = (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopImmediatePropagation();
    remove();
  };
  document.addEventListener("keydown", onKey, true);
  close.addEventListener("click", remove);
  done.addEventListener("click", remove);
  return overlay;
}
