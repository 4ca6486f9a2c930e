// The question quiz: a modal dialog built at run time with its set-up, its
// questions in batches of ten shared out over the selected books, answers by
// click, typing or voice, the grading of open answers one by one, and the
// result screen. Nothing is revealed before the end; closing a quiz that has
// answers finishes and saves it. Here: opening, the books-and-chapters
// chooser and closing; the set-up and the run have modules of their own.
import { goalFields, lastTexts, quizChapters } from "../../lib/quiz-logic.js";
import { quizHistoryKey } from "../../lib/quiz-results.js";
import { formatSectionTitle } from "../../lib/library.js";
import { readText } from "../../lib/storage.js";
import { el, extend, fire, pageState, openModal, accountDataKey, commands } from "../base/base.js";
import { bookKindOf, button, libraryBook, pauseForTool, quietCall, readScoped } from "./study-tools.js";
import { readQuizHistory } from "./quiz-history.js";
import { checkbox, quizSelectedSources, renderQuestionQuizSetup } from "./quiz-setup.js";
import { finishQuestionQuiz } from "./quiz-run.js";
import { Lifetime } from "../../lib/lifetime.js";
import { library, studySession, styleChoice } from "../models/models.js";

export const kGoalKey = "tessaline.quiz-goal";
export const kSilentKey = "tessaline.quiz-silent";
export const kTimerMs = 250;
export const kListening = "Listening… release to answer";

export let activeQuiz = null;

// The checks swap the open quiz in and out.
export function setActiveQuiz(q) {
  activeQuiz = q;
}

export function bookTitle(bookId) {
  return libraryBook(bookId)?.title ?? (studySession.picked?.id === bookId ? studySession.picked.title : null);
}

function pageCountOf(bookId, fallback) {
  const listed = libraryBook(bookId)?.page_count;
  if (Number.isInteger(listed) && listed > 0) return listed;
  const open = studySession.picked;
  if (open && open.id === bookId && Number.isInteger(open.page_count) && open.page_count > 0) return open.page_count;
  return fallback;
}

export function live(q) {
  return q === activeQuiz && !q.closed;
}

// --- opening -------------------------------------------------------------------

export async function openQuestionQuiz(bookId, start, end) {
  if (bookId === null || bookId === undefined || !end) {
    fire("toast", "Choose a book and page range first.");
    return null;
  }
  if (!(await pauseForTool())) return null;
  closeQuestionQuiz();
  const total = pageCountOf(bookId, end);
  const goal = goalFields(readScoped(kGoalKey, null));
  const q = {
    bookId,
    start,
    end,
    total,
    level: "medium",
    format: "open",
    count: 10,
    countMode: "recommended",
    continuous: false,
    choiceCount: 4,
    minutes: 0,
    deadline: 0,
    speak: readText(localStorage, accountDataKey(kSilentKey), "0") !== "1",
    items: [],
    index: 0,
    selected: null,
    answers: [],
    loading: false,
    advancing: false,
    grading: false,
    finished: false,
    closed: false,
    sectionsLoading: true,
    sectionError: "",
    chapters: [],
    chosenChapters: new Set(),
    scope: start === 1 && end === total ? "all" : "range",
    studyGoal: goal.goal,
    studyLevel: goal.level,
    studyOutcome: goal.outcome,
    studyRegion: goal.region,
    studyInstitution: goal.institution,
    marking: "standard",
    markCorrect: 4,
    markWrong: -1,
    markSkipped: 0,
    historyKey: quizHistoryKey(bookId),
    previousQuestions: previousQuizQuestions(bookId),
    quizSources: null,
    extraBooks: [],
    preferredBookId: null,
    ranges: null,
    listening: false,
    heard: "",
    speechId: null,
    chapterCheck: null,
    lifetime: new Lifetime(),
    error: "",
  };
  buildDialog(q);
  activeQuiz = q;
  renderQuestionQuizSetup(q);
  try {
    const sections = await commands.bookSections({ bookId });
    if (!live(q)) return q;
    q.chapters = quizChapters(Array.isArray(sections) ? sections : [], total);
    const match = q.chapters.findIndex((c) => c.start_page === start && c.end_page === end);
    if (match >= 0 && q.scope === "range") {
      q.scope = "chapters";
      q.chosenChapters.add(match);
    }
  } catch {
    if (!live(q)) return q;
    q.sectionError = "Could not load chapter headings. You can still quiz the selected pages or entire book.";
  }
  q.sectionsLoading = false;
  if (!q.items.length && !q.loading) renderQuestionQuizSetup(q);
  return q;
}

function previousQuizQuestions(bookId) {
  const texts = [];
  for (const result of readQuizHistory(bookId).slice().reverse()) {
    for (const entry of Array.isArray(result.review) ? result.review : []) if (entry && entry.question) texts.push(String(entry.question));
  }
  return lastTexts(texts);
}

function buildDialog(q) {
  const { backdrop: overlay, panel } = openModal({ backdrop: "question-quiz-overlay", panel: "question-quiz", label: "Quiz" });
  q.overlay = overlay;
  q.panel = panel;
  q.lifetime.listen(
    document,
    "keydown",
    (event) => {
      if (event.key !== "Escape" || activeQuiz !== q) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      closeQuestionQuiz();
    },
    true,
  );
}

export function header(q, eyebrow, title) {
  const head = el("header", "quiz-head");
  const text = el("div");
  if (eyebrow) text.append(el("p", "eyebrow", eyebrow));
  text.append(el("h2", "quiz-title", title));
  const close = button("×", "icon-btn quiz-close", { "aria-label": "Close quiz", "data-quiz": "close" });
  close.addEventListener("click", () => closeQuestionQuiz());
  head.append(text, close);
  return head;
}

// --- the books-and-chapters chooser ------------------------------------------------------------

export async function chooseQuizBooks(q) {
  if (!live(q)) return;
  const { backdrop: overlay, panel, remove: close } = openModal({
    backdrop: "question-quiz-overlay quiz-chooser-overlay",
    panel: "question-quiz",
    label: "Choose books and chapters",
  });
  overlay.style.zIndex = "10001";
  q.lifetime.add(close);

  const books = library.books.filter((b) => bookKindOf(b) !== "fiction");
  const current = new Map(quizSelectedSources(q).map((s) => [s.bookId, s.ranges]));
  const rows = [];
  panel.append(el("h2", "quiz-title", "Choose books and chapters"), el("p", "secondary", "Select any books and chapters for this quiz."));
  const all = button("Select all books", "btn");
  panel.append(all);
  if (!books.length) panel.append(el("p", "secondary", "Import another study book to combine it with this quiz."));
  for (const book of books) {
    const row = { book, included: current.has(book.id), ranges: current.get(book.id) ?? null, touched: false, whole: false, sections: [] };
    const box = el("div", "quiz-book");
    box.append(el("h3", null, book.title));
    const include = checkbox("Include this book", row.included, (on) => {
      row.included = on;
      row.touched = true;
    });
    const whole = button("Entire book", "btn");
    const sectionHost = el("div", "quiz-book-sections");
    const pressWhole = () => {
      row.included = true;
      row.whole = true;
      row.touched = true;
      include.querySelector("input").checked = true;
      for (const s of row.sections) s.box.checked = false;
    };
    whole.addEventListener("click", pressWhole);
    row.pressWhole = pressWhole;
    box.append(include, whole, sectionHost);
    panel.append(box);
    rows.push(row);
    commands.bookSections({ bookId: book.id })
      .then((sections) => {
        const valid = (Array.isArray(sections) ? sections : []).filter(
          (s) => Number.isInteger(s.start_page) && Number.isInteger(s.end_page) && s.start_page >= 1 && s.start_page <= s.end_page,
        );
        for (const section of valid) {
          const ticked = (row.ranges || []).some((r) => r.start === section.start_page && r.end === section.end_page);
          const line = checkbox(`${formatSectionTitle(section.title)} · pages ${section.start_page}–${section.end_page}`, ticked, () => {
            row.included = true;
            row.whole = false;
            row.touched = true;
            row.sectionTouched = true;
            include.querySelector("input").checked = true;
          });
          row.sections.push({ section, box: line.querySelector("input") });
          sectionHost.append(line);
        }
      })
      // Without its sections a book can still be quizzed whole.
      .catch(() => {});
  }
  all.addEventListener("click", () => rows.forEach((r) => r.pressWhole()));
  const error = el("p", "error-line");
  const use = button("Use selection", "btn primary");
  const cancel = button("Cancel", "btn");
  cancel.addEventListener("click", close);
  use.addEventListener("click", () => {
    const chosen = [];
    for (const row of rows) {
      if (!row.included) continue;
      let ranges;
      if (row.whole || (!current.has(row.book.id) && !row.sectionTouched)) ranges = [{ start: 1, end: row.book.page_count }];
      else if (row.sectionTouched) ranges = row.sections.filter((s) => s.box.checked).map((s) => ({ start: s.section.start_page, end: s.section.end_page }));
      else ranges = row.ranges;
      chosen.push({ bookId: row.book.id, ranges: ranges || [] });
    }
    if (!chosen.length) return void (error.textContent = "Select at least one book.");
    if (chosen.some((s) => !s.ranges.length)) return void (error.textContent = "Choose chapters or Entire book for every included book.");
    q.quizSources = chosen;
    if (q.preferredBookId !== null && !chosen.some((s) => s.bookId === q.preferredBookId)) q.preferredBookId = null;
    q.extraBooks = chosen.filter((s) => s.bookId !== q.bookId);
    close();
    renderQuestionQuizSetup(q);
  });
  const foot = el("div", "quiz-foot");
  foot.append(cancel, use);
  panel.append(error, foot);
}

// --- closing -------------------------------------------------------------------------------------------

export function closeQuestionQuiz() {
  const q = activeQuiz;
  if (!q) return;
  const answered = q.answers.some((a) => a !== undefined) || q.selected !== null;
  if (q.items.length && !q.finished && !q.grading && answered) {
    // A quiz with answers is never lost by closing: it is finished (graded and
    // saved) after the dialog is gone.
    q.closingWithAnswers = true;
    q.closed = true;
    finishQuestionQuiz(q, false);
  }
  q.closed = true;
  activeQuiz = null;
  q.lifetime.dispose();
  q.overlay?.remove();
  quietCall(commands.stopQuizSpeech);
  quietCall(commands.setQuizInput, { active: false });
}

// The study start opens the quiz instead of narration when the library asked
// for it ("Quiz me" on a shelf).
export function installQuizStart() {
  // The quiz chosen on the style sheet opens here.
  styleChoice.on("quiz", ({ bookId, range }) => openQuiz(bookId, range));
  extend("startStudy", "quiz start", async (inner, startPage = null, endPage = null, options = {}) => {
    const bookId = studySession.pickedId;
    const first = startPage ?? 1;
    const last = endPage ?? (libraryBook(bookId)?.page_count || first);
    pageState.lastStudyRange = { bookId, start: first, end: last };
    const request = pageState.requestedLibraryMode;
    if (request && request.bookId === bookId && request.mode === "quiz") {
      pageState.requestedLibraryMode = null;
      document.getElementById("sectionOverlay")?.classList.add("hidden");
      openQuestionQuiz(bookId, first, last);
      return true;
    }
    return inner(startPage, endPage, options);
  });
}

// "Quiz me" in the study-style sheet.
export function openQuiz(bookId, range) {
  const total = pageCountOf(bookId, range?.end ?? 1);
  return openQuestionQuiz(bookId, range?.start ?? 1, range?.end ?? total);
}

