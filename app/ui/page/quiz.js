// The question quiz: a modal dialog built at run time with its set-up, its
// questions in batches of ten shared out over the selected books, answers by
// click, typing or voice, the grading of open answers one by one, and the
// result screen. Nothing is revealed before the end; closing a quiz that has
// answers finishes and saves it.
import {
  finishedScope,
  goalFields,
  kChoiceLetters,
  kLevelDescriptions,
  kLevelLabels,
  kLevels,
  lastTexts,
  nextBatchSize,
  pagesToRevisit,
  quizAnswerCorrect,
  quizChapters,
  quizTally,
  recommendedCount,
  remainingSeconds,
  setupError,
  shuffled,
  sourceCounts,
  studyGoalText,
  timeLeftText,
} from "../lib/quiz-logic.js";
import { bestComparisonText, liveResults, previousBest, quizHistoryKey } from "../lib/quiz-results.js";
import { formatSectionTitle } from "../lib/library.js";
import { readText, writeText } from "../lib/storage.js";
import { ownValue } from "../lib/own-key.js";
import { el } from "./dom.js";
import { call } from "./bridge.js";
import { callLayerGuarded, layer } from "./layers.js";
import { extend } from "./hooks.js";
import { pageState } from "./shared-state.js";
import { Lifetime } from "../lib/lifetime.js";
import { bookKindOf, button, errorLine, hotkeyText, libraryBook, pauseForTool, quietCall, readScoped, requestSync, writeScoped } from "./study-tools.js";
import { readQuizHistory, saveQuestionQuizResult } from "./quiz-history.js";
import { cutText } from "../lib/text-cut.js";
import { openModal } from "./modal.js";

const kGoalKey = "tessaline.quiz-goal";
const kSilentKey = "tessaline.quiz-silent";
const kTimerMs = 250;
const kListening = "Listening… release to answer";

let current = null;

export function installQuiz(target) {
  Object.defineProperty(target, "questionQuiz", { get: () => current, set: (q) => (current = q), configurable: true });
}

function bookTitle(bookId) {
  return libraryBook(bookId)?.title ?? (pageState.currentBookInfo?.id === bookId ? pageState.currentBookInfo.title : null);
}

function pageCountOf(bookId, fallback) {
  const listed = libraryBook(bookId)?.page_count;
  if (Number.isInteger(listed) && listed > 0) return listed;
  const open = pageState.currentBookInfo;
  if (open && open.id === bookId && Number.isInteger(open.page_count) && open.page_count > 0) return open.page_count;
  return fallback;
}

function live(q) {
  return q === current && !q.closed;
}

// --- opening -------------------------------------------------------------------

export async function openQuestionQuiz(bookId, start, end) {
  if (bookId === null || bookId === undefined || !end) {
    window.toast("Choose a book and page range first.");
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
    speak: readText(localStorage, window.accountDataKey(kSilentKey), "0") !== "1",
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
  current = q;
  renderQuestionQuizSetup(q);
  try {
    const sections = await call("book_sections", { bookId });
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
      if (event.key !== "Escape" || current !== q) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      closeQuestionQuiz();
    },
    true,
  );
}

function header(q, eyebrow, title) {
  const head = el("header", "quiz-head");
  const text = el("div");
  if (eyebrow) text.append(el("p", "eyebrow", eyebrow));
  text.append(el("h2", "quiz-title", title));
  const close = button("×", "icon-btn quiz-close", { "aria-label": "Close quiz", "data-quiz": "close" });
  close.addEventListener("click", () => closeQuestionQuiz());
  head.append(text, close);
  return head;
}

// --- set-up ---------------------------------------------------------------------

export function quizSelectedSources(q) {
  if (q.quizSources) return q.quizSources;
  let ranges;
  if (q.scope === "all") ranges = [{ start: 1, end: q.total }];
  else if (q.scope === "chapters") {
    ranges = [...q.chosenChapters].sort((a, b) => a - b).map((i) => ({ start: q.chapters[i].start_page, end: q.chapters[i].end_page }));
  } else ranges = [{ start: q.start, end: q.end }];
  return [{ bookId: q.bookId, ranges }, ...q.extraBooks];
}

function scopeEyebrow(q) {
  if (q.quizSources) {
    const n = q.quizSources.length;
    return `QUIZ · ${n} SELECTED ${n === 1 ? "BOOK" : "BOOKS"}`;
  }
  if (q.scope === "all") return "QUIZ · ENTIRE BOOK";
  if (q.scope === "chapters") {
    const n = q.chosenChapters.size;
    return `QUIZ · ${n} SELECTED ${n === 1 ? "CHAPTER" : "CHAPTERS"}`;
  }
  return `QUIZ · PAGES ${q.start}–${q.end}`;
}

function recommended(q) {
  return recommendedCount(quizSelectedSources(q));
}

function saveGoal(q) {
  writeScoped(kGoalKey, {
    goal: q.studyGoal,
    level: q.studyLevel,
    outcome: q.studyOutcome,
    region: q.studyRegion,
    institution: q.studyInstitution,
  });
  requestSync();
}

function labelled(label, control) {
  const wrap = el("label", "quiz-field");
  wrap.append(el("span", "quiz-field-label", label), control);
  return wrap;
}

function select(options, value, onChange) {
  const s = el("select");
  for (const [id, label] of options) {
    const o = el("option", null, label);
    o.value = id;
    s.append(o);
  }
  s.value = value;
  s.addEventListener("change", () => onChange(s.value));
  return s;
}

function numberInput(value, attrs, onInput) {
  const input = el("input");
  input.type = "number";
  for (const [name, v] of Object.entries(attrs)) input.setAttribute(name, v);
  input.value = String(value);
  input.addEventListener("input", () => onInput(input.value));
  return input;
}

function checkbox(label, checked, onChange) {
  const wrap = el("label", "quiz-check");
  const box = el("input");
  box.type = "checkbox";
  box.checked = checked;
  box.addEventListener("change", () => onChange(box.checked));
  wrap.append(box, el("span", null, label));
  return wrap;
}

export function renderQuestionQuizSetup(q, message = q.error) {
  if (!live(q)) return;
  q.error = message || "";
  const panel = q.panel;
  const sources = quizSelectedSources(q);
  if (q.countMode === "recommended") q.count = recommended(q);
  const busy = q.loading;
  const parts = [];
  const eyebrow = el("p", "eyebrow", scopeEyebrow(q));
  const head = header(q, null, "Set up your quiz");
  head.firstChild.prepend(eyebrow);
  parts.push(head);
  parts.push(el("p", "secondary", "Choose what to quiz and a difficulty. Questions are made from excerpts across your selection."));

  const goals = el("div", "quiz-goals");
  const goalField = (label, field, max, placeholder) => {
    const input = el("input");
    input.type = "text";
    input.maxLength = max;
    input.placeholder = placeholder;
    input.value = q[field];
    input.disabled = busy;
    input.addEventListener("input", () => {
      q[field] = cutText(input.value, max);
      saveGoal(q);
    });
    goals.append(labelled(label, input));
  };
  goalField("What exam or subject? · optional", "studyGoal", 120, "e.g. NEET, SAT, law exams");
  goalField("Grade or qualification · optional", "studyLevel", 150, "e.g. Grade 12, medical student");
  goalField("What is your goal? · optional", "studyOutcome", 90, "e.g. master the basics or prepare for admission");
  goalField("Country or exam region · optional", "studyRegion", 80, "e.g. Russia, India, United States");
  goalField("School, college or university · optional", "studyInstitution", 150, "e.g. your college or school");
  parts.push(goals);
  parts.push(
    el("p", "secondary", "Questions use your selected material and adapt to your goal. Add syllabus or past papers as study material when relevant."),
  );

  const more = button("Add books and chapters" + (q.extraBooks.length ? ` · ${q.extraBooks.length} selected` : ""), "btn");
  more.disabled = busy;
  more.addEventListener("click", () => chooseQuizBooks(q));
  parts.push(more);

  if (!q.quizSources) {
    const scopes = el("div", "quiz-seg");
    const scopeButton = (id, label) => {
      const b = button(label, q.scope === id ? "btn primary" : "btn", { "aria-pressed": String(q.scope === id), "data-quiz-scope": id });
      b.disabled = busy;
      b.addEventListener("click", () => {
        q.scope = id;
        renderQuestionQuizSetup(q);
      });
      scopes.append(b);
    };
    scopeButton("all", "Entire book");
    if (!(q.start === 1 && q.end === q.total)) scopeButton("range", `Selected pages ${q.start}–${q.end}`);
    if (q.chapters.length) scopeButton("chapters", "Choose chapters");
    parts.push(scopes);
  } else {
    const line = q.quizSources
      .map((s) => `${bookTitle(s.bookId) ?? "Book"}: ${s.ranges.map((r) => `pages ${r.start}–${r.end}`).join(", ")}`)
      .join(" · ");
    parts.push(el("p", "secondary", line));
  }
  const status = q.sectionsLoading ? "Loading chapters…" : q.sectionError || (q.chapters.length ? "" : "No chapter headings were detected in this book.");
  if (status) parts.push(el("p", "secondary quiz-status", status));

  const recommendLine = el("p", "secondary", `Recommended: ${recommended(q)} questions for your selection.`);
  const countField = numberInput(q.count, { min: "1", step: "1" }, (value) => {
    q.countText = value;
    const n = Number(value);
    if (Number.isSafeInteger(n) && n >= 1) q.count = n;
  });
  q.countText = String(q.count);
  countField.disabled = busy || q.continuous || q.countMode === "recommended";
  const start = button(busy ? "Preparing questions…" : "Start quiz", "btn primary", { "data-quiz": "start" });

  const updateCounts = () => {
    if (q.countMode === "recommended") {
      q.count = recommended(q);
      countField.value = String(q.count);
      q.countText = countField.value;
    }
    recommendLine.textContent = `Recommended: ${recommended(q)} questions for your selection.`;
    eyebrow.textContent = scopeEyebrow(q);
    start.disabled = startDisabled(q);
  };

  if (q.scope === "chapters" && !q.quizSources) {
    const list = el("div", "quiz-chapters");
    q.chapters.forEach((chapter, index) => {
      const row = checkbox(formatSectionTitle(chapter.title || chapter.kind || ""), q.chosenChapters.has(index), (on) => {
        if (on) q.chosenChapters.add(index);
        else q.chosenChapters.delete(index);
        updateCounts();
      });
      row.append(el("span", "secondary", `Pages ${chapter.start_page}–${chapter.end_page}`));
      row.querySelector("input").disabled = busy;
      list.append(row);
    });
    parts.push(list);
  }

  const levels = el("div", "quiz-seg");
  for (const id of kLevels) {
    const b = button(kLevelLabels[id], q.level === id ? "btn primary" : "btn", { "aria-pressed": String(q.level === id) });
    b.disabled = busy;
    b.addEventListener("click", () => {
      q.level = id;
      renderQuestionQuizSetup(q);
    });
    levels.append(b);
  }
  parts.push(levels, el("p", "secondary", ownValue(kLevelDescriptions, q.level) ?? ""));

  if (sources.length > 1) {
    parts.push(
      el(
        "p",
        "secondary",
        "Balanced mix gives books equal shares over successive batches. A preferred book gets twice the share of each other book. Question order is shuffled; short quizzes may not include every book.",
      ),
    );
  }
  if (q.marking !== "standard") {
    parts.push(el("p", "secondary", "Practice marking is editable. Check the current rules for your exam; this is not an official mock exam."));
  }
  const continuous = checkbox("Keep asking until I finish", q.continuous, (on) => {
    q.continuous = on;
    renderQuestionQuizSetup(q);
  });
  continuous.querySelector("input").disabled = busy;
  parts.push(continuous);

  const settings = el("div", "quiz-settings");
  if (sources.length > 1) {
    const options = [["", "Balanced mix · no primary preference"], ...sources.map((s) => [String(s.bookId), `Prefer ${bookTitle(s.bookId) ?? "Book"}`])];
    settings.append(
      labelled(
        "Book preference",
        select(options, q.preferredBookId === null ? "" : String(q.preferredBookId), (v) => {
          q.preferredBookId = v === "" ? null : Number(v);
        }),
      ),
    );
  }
  settings.append(
    labelled(
      "Question type",
      select(
        [
          ["open", "Answer in your own words"],
          ["multiple_choice", "Multiple choice"],
          ["true_false", "True or false"],
        ],
        q.format,
        (v) => {
          q.format = v;
          renderQuestionQuizSetup(q);
        },
      ),
    ),
  );
  settings.append(
    labelled(
      "Marking",
      select(
        [
          ["standard", "Standard · percentage"],
          ["neet", "NEET-style · +4 / −1 / 0"],
          ["custom", "Custom marks"],
        ],
        q.marking,
        (v) => {
          q.marking = v;
          if (v === "neet") Object.assign(q, { markCorrect: 4, markWrong: -1, markSkipped: 0, format: "multiple_choice", choiceCount: 4 });
          renderQuestionQuizSetup(q);
        },
      ),
    ),
  );
  if (q.marking !== "standard") {
    q.markTexts = [String(q.markCorrect), String(q.markWrong), String(q.markSkipped)];
    const mark = (label, i) =>
      labelled(
        label,
        numberInput(q.markTexts[i], { min: "-100", max: "100", step: "any" }, (v) => {
          q.markTexts[i] = v;
          const n = Number(v);
          if (String(v).trim() !== "" && Number.isFinite(n) && Math.abs(n) <= 100) q[["markCorrect", "markWrong", "markSkipped"][i]] = n;
        }),
      );
    settings.append(mark("Correct marks", 0), mark("Incorrect marks", 1), mark("Unanswered marks", 2));
  }
  settings.append(
    labelled(
      "Quiz length",
      select(
        [
          ["recommended", "Recommended"],
          ["custom", "Choose my own"],
        ],
        q.countMode,
        (v) => {
          q.countMode = v;
          renderQuestionQuizSetup(q);
        },
      ),
    ),
  );
  settings.append(labelled("Number of questions", countField));
  if (q.format === "multiple_choice") {
    settings.append(
      labelled(
        "Answer choices per question",
        select(
          [
            ["2", "2 choices"],
            ["3", "3 choices"],
            ["4", "4 choices"],
          ],
          String(q.choiceCount),
          (v) => (q.choiceCount = Number(v)),
        ),
      ),
    );
  }
  q.minutesText = String(q.minutes);
  settings.append(
    labelled(
      "Time limit in minutes (0 = no limit)",
      numberInput(q.minutes, { min: "0", max: "360", step: "1" }, (v) => {
        q.minutesText = v;
        const n = Number(v);
        if (Number.isInteger(n) && n >= 0 && n <= 360) q.minutes = n;
      }),
    ),
  );
  for (const control of settings.querySelectorAll("select, input")) if (busy) control.disabled = true;
  parts.push(settings);

  parts.push(recommendLine);
  parts.push(
    el(
      "p",
      "secondary",
      "Questions sample the selected material. To practise with past papers or a syllabus, import and select them. Exam style is an approximation and rules can change.",
    ),
  );
  const aloud = checkbox("Read questions aloud", q.speak, (on) => {
    q.speak = on;
    writeText(localStorage, window.accountDataKey(kSilentKey), on ? "0" : "1");
    requestSync();
  });
  aloud.querySelector("input").disabled = busy;
  parts.push(aloud);
  parts.push(
    el(
      "p",
      "secondary",
      q.format === "open"
        ? "Hold your talk key to answer, or type your answer. Feedback appears at the end."
        : "Select an answer or hold your talk key and say an option. Feedback appears at the end.",
    ),
  );
  if (q.error) parts.push(errorLine(q.error));
  start.disabled = startDisabled(q);
  start.addEventListener("click", () => prepareQuestionQuiz(q));
  const foot = el("div", "quiz-foot");
  foot.append(start);
  parts.push(foot);
  panel.replaceChildren(...parts);
  panel.classList.remove("is-question", "is-result");
  panel.classList.add("is-setup");
}

function startDisabled(q) {
  return q.loading || q.sectionsLoading || (q.scope === "chapters" && !q.quizSources && q.chosenChapters.size === 0);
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

  const books = pageState.recentBooksCache.filter((b) => bookKindOf(b) !== "fiction");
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
    call("book_sections", { bookId: book.id })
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

// --- starting and batches ---------------------------------------------------------------------------

export async function prepareQuestionQuiz(q) {
  if (!live(q) || q.loading || q.sectionsLoading) return;
  const sources = quizSelectedSources(q);
  const message = setupError({
    sources,
    continuous: q.continuous,
    countText: q.countMode === "recommended" ? String(q.count) : q.countText ?? String(q.count),
    minutesText: q.minutesText ?? String(q.minutes),
    marking: q.marking,
    marks: q.markTexts ?? [q.markCorrect, q.markWrong, q.markSkipped],
  });
  if (message) return renderQuestionQuizSetup(q, message);
  q.count = q.continuous ? 0 : Number(String(q.countMode === "recommended" ? q.count : q.countText ?? q.count).trim());
  q.minutes = Number(String(q.minutesText ?? q.minutes).trim() || "0");
  if (q.marking !== "standard" && q.markTexts) [q.markCorrect, q.markWrong, q.markSkipped] = q.markTexts.map(Number);
  q.ranges = sources.find((s) => s.bookId === q.bookId)?.ranges ?? [];
  q.loading = true;
  renderQuestionQuizSetup(q, "");
  try {
    q.items = [];
    const batch = await fetchQuestionQuizBatch(q);
    if (!live(q)) return;
    q.items = batch;
    q.answers = [];
    q.index = 0;
    q.selected = null;
    await call("set_quiz_input", { active: true });
    if (!live(q)) {
      quietCall("set_quiz_input", { active: false });
      return;
    }
    q.loading = false;
    startTimer(q);
    renderQuestionQuizItem(q, true);
  } catch (error) {
    if (!live(q)) return;
    q.loading = false;
    renderQuestionQuizSetup(q, String(error));
  }
}

export async function fetchQuestionQuizBatch(q) {
  const sources = quizSelectedSources(q);
  const prepared = q.items.length;
  const size = nextBatchSize({ continuous: q.continuous, count: q.count, prepared });
  const preferred = sources.findIndex((s) => s.bookId === q.preferredBookId);
  const shares = sourceCounts(sources.length, preferred >= 0 ? preferred : null, prepared, size);
  const previous = lastTexts([...q.previousQuestions, ...q.items.map((i) => i.question)]);
  const goal = studyGoalText({ goal: q.studyGoal, outcome: q.studyOutcome, region: q.studyRegion });
  const lists = await Promise.all(
    sources.map((source, i) => {
      if (!shares[i]) return Promise.resolve([]);
      return call("generate_quiz", {
        bookId: source.bookId,
        ranges: source.ranges,
        difficulty: q.level,
        questionCount: shares[i],
        choiceCount: q.format === "true_false" ? 2 : q.choiceCount,
        questionFormat: q.format,
        studyGoal: goal,
        studyLevel: q.studyLevel,
        studyInstitution: q.studyInstitution,
        previousQuestions: previous,
      }).then((questions) =>
        (Array.isArray(questions) ? questions : []).map((question) => ({
          ...question,
          sourceBook: bookTitle(source.bookId) ?? "Book",
          sourceBookId: source.bookId,
        })),
      );
    }),
  );
  return shuffled(lists.flat());
}

function startTimer(q) {
  q.stopTimer?.();
  q.stopTimer = null;
  q.deadline = 0;
  if (!q.minutes) return;
  q.deadline = Date.now() + q.minutes * 60000;
  q.stopTimer = q.lifetime.interval(() => updateQuestionQuizTimer(q), kTimerMs);
}

function stopTimer(q) {
  q.stopTimer?.();
  q.stopTimer = null;
  q.deadline = 0;
}

export function updateQuestionQuizTimer(q) {
  if (!q.deadline || !live(q)) return;
  const left = remainingSeconds(q.deadline, Date.now());
  const line = q.panel.querySelector(".quiz-timer");
  if (line) line.textContent = timeLeftText(left);
  if (left === 0) finishQuestionQuiz(q, true);
}

// --- a question -----------------------------------------------------------------------------------

function isChoiceFormat(q) {
  return q.format !== "open";
}

export function renderQuestionQuizItem(q, readAloud = false) {
  if (!live(q) || q.finished) return;
  const item = q.items[q.index];
  if (!item) return;
  const counted = !q.continuous;
  const parts = [header(q, null, counted ? `Question ${q.index + 1} of ${q.count}` : `Question ${q.index + 1}`)];
  if (q.deadline) {
    const timer = el("p", "quiz-timer secondary", timeLeftText(remainingSeconds(q.deadline, Date.now())));
    timer.setAttribute("aria-hidden", "true");
    parts.push(timer);
  }
  const bar = el("progress", "quiz-progress");
  bar.max = 1;
  if (counted) bar.value = q.count ? q.index / q.count : 0;
  else bar.value = 0;
  parts.push(bar);
  parts.push(el("p", "quiz-question", item.question));
  if (q.extraBooks.length) parts.push(el("p", "secondary", `${item.sourceBook} · PDF page ${item.page}`));

  let typed = null;
  const next = button(counted && q.index === q.count - 1 ? "Finish quiz" : "Next", "btn primary", { "data-quiz": "next" });
  if (isChoiceFormat(q)) {
    const list = el("div", "quiz-choices");
    (item.choices || []).forEach((choice, i) => {
      const b = button(`${kChoiceLetters[i] ?? i + 1}. ${choice}`, q.selected === i ? "btn quiz-choice selected" : "btn quiz-choice", {
        "aria-pressed": String(q.selected === i),
        "data-quiz-choice": String(i),
      });
      b.addEventListener("click", () => {
        q.selected = i;
        renderQuestionQuizItem(q, false);
      });
      list.append(b);
    });
    parts.push(list);
    next.disabled = q.selected === null;
    next.addEventListener("click", () => {
      if (q.selected === null) return;
      advanceQuestionQuiz(q, q.selected);
    });
  } else {
    typed = el("textarea", "quiz-typed");
    typed.rows = 3;
    typed.maxLength = 4000;
    typed.placeholder = "Or type your answer";
    typed.setAttribute("aria-label", "Type your quiz answer");
    const given = q.answers[q.index];
    if (typeof given === "string") typed.value = given;
    const submit = button("Submit typed answer", "btn", { "data-quiz": "submit-typed" });
    submit.addEventListener("click", () => {
      const text = typed.value.trim();
      if (!text) return window.toast("Type an answer first.");
      advanceQuestionQuiz(q, text);
    });
    typed.addEventListener("input", () => (next.disabled = !typed.value.trim()));
    next.disabled = !typed.value.trim();
    next.addEventListener("click", () => {
      const text = typed.value.trim();
      if (!text) return window.toast("Type an answer or hold to speak.");
      advanceQuestionQuiz(q, text);
    });
    parts.push(typed, submit);
  }
  parts.push(talkButton(q));
  if (q.heard) parts.push(el("p", "quiz-heard secondary", q.heard));

  const foot = el("div", "quiz-foot");
  const aloud = checkbox("Read aloud", q.speak, (on) => {
    q.speak = on;
    if (on) speakQuestionQuiz(q);
    else quietCall("stop_quiz_speech");
  });
  foot.append(aloud);
  if (q.index > 0) {
    const back = button("Back", "btn", { "data-quiz": "back" });
    back.addEventListener("click", () => {
      if (q.advancing) return;
      q.index -= 1;
      const answer = q.answers[q.index];
      q.selected = Number.isInteger(answer) ? answer : null;
      q.heard = "";
      renderQuestionQuizItem(q, false);
    });
    foot.append(back);
  }
  const skip = button("Skip", "btn", { "data-quiz": "skip" });
  skip.addEventListener("click", () => advanceQuestionQuiz(q, null));
  foot.append(skip);
  if (!counted) {
    const finish = button("Finish and see results", "btn");
    finish.addEventListener("click", () => finishQuestionQuiz(q, false));
    foot.append(finish);
  }
  foot.append(next);
  parts.push(foot);
  q.panel.replaceChildren(...parts);
  q.panel.classList.remove("is-setup", "is-result");
  q.panel.classList.add("is-question");
  if (readAloud && q.speak) speakQuestionQuiz(q);
}

function talkButton(q) {
  const keys = hotkeyText();
  const label = () => (q.listening ? kListening : keys ? `Hold to answer · ${keys}` : "Hold to answer");
  const talk = button(label(), "btn quiz-talk", { "data-quiz": "talk" });
  let pressing = null;
  let pointer = null;
  const release = async (event) => {
    if (pointer === null || (event && event.pointerId !== pointer)) return;
    pointer = null;
    talk.textContent = "Recognizing your answer…";
    await pressing;
    call("quiz_hold", { down: false }).catch((error) => window.toast(String(error)));
  };
  talk.addEventListener("pointerdown", (event) => {
    if (event.button !== 0 || pointer !== null) return;
    pointer = event.pointerId;
    try {
      talk.setPointerCapture(event.pointerId);
    } catch {
      // A synthetic press has no pointer to capture.
    }
    talk.textContent = kListening;
    pressing = call("quiz_hold", { down: true }).catch((error) => window.toast(String(error)));
  });
  for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) talk.addEventListener(type, release);
  return talk;
}

export function speakQuestionQuiz(q) {
  const item = q.items[q.index];
  if (!item) return;
  const text = isChoiceFormat(q)
    ? [item.question, ...(item.choices || []).map((c, i) => `Option ${kChoiceLetters[i] ?? i + 1}. ${c}.`)].join(" ")
    : item.question;
  const send = layer("sendQuizSpeech");
  if (send) q.speechId = send(text);
}

// --- answering --------------------------------------------------------------------------------------

export async function advanceQuestionQuiz(q, answer) {
  if (q.closed || q.finished || q.advancing) return;
  q.advancing = true;
  await Promise.all([quietCall("stop_quiz_speech"), quietCall("set_quiz_input", { active: false })]);
  if (q.closed || q.finished) {
    q.advancing = false;
    return;
  }
  q.answers[q.index] = answer;
  q.index += 1;
  q.selected = null;
  q.heard = "";
  q.listening = false;
  const more = q.continuous || q.index < q.count;
  if (q.index >= q.items.length && more) {
    const ok = await fetchMore(q);
    if (!ok) return;
  }
  if (q.items[q.index]) {
    try {
      await call("set_quiz_input", { active: true });
    } catch (error) {
      window.toast(String(error));
    }
  }
  q.advancing = false;
  if (q.closed || q.finished) {
    quietCall("set_quiz_input", { active: false });
    return;
  }
  if (!q.items[q.index]) return finishQuestionQuiz(q, false);
  renderQuestionQuizItem(q, true);
}

async function fetchMore(q) {
  const finish = button("Finish and see results", "btn");
  finish.addEventListener("click", () => {
    q.advancing = false;
    finishQuestionQuiz(q, false);
  });
  q.panel.replaceChildren(
    header(q, null, "Preparing more questions…"),
    el("p", "secondary", "Your answers are saved in this quiz while the next questions are prepared."),
    finish,
  );
  try {
    const batch = await fetchQuestionQuizBatch(q);
    if (q.closed || q.finished) return false;
    q.items.push(...batch);
    return true;
  } catch (error) {
    if (q.closed || q.finished) return false;
    q.advancing = false;
    const retry = button("Try again", "btn primary");
    retry.addEventListener("click", async () => {
      retry.disabled = true;
      try {
        const batch = await fetchQuestionQuizBatch(q);
        if (q.closed || q.finished) return;
        q.items.push(...batch);
        await call("set_quiz_input", { active: true }).catch((e) => window.toast(String(e)));
        renderQuestionQuizItem(q, true);
      } catch (again) {
        retry.disabled = false;
        window.toast(String(again));
      }
    });
    q.panel.replaceChildren(header(q, null, "Preparing more questions…"), errorLine(String(error)), retry, finish);
    return false;
  }
}

// --- finishing ----------------------------------------------------------------------------------------

export async function finishQuestionQuiz(q, timedOut = false) {
  if (q.closed && !q.closingWithAnswers) return;
  if (q.finished || q.grading) return;
  q.grading = true;
  stopTimer(q);
  const scope = finishedScope({ itemCount: q.items.length, index: q.index, count: q.count, continuous: q.continuous, timedOut });
  if (q.selected !== null && q.answers[q.index] === undefined && q.index < q.items.length) q.answers[q.index] = q.selected;
  if (scope.kept < q.items.length) {
    q.items = q.items.slice(0, scope.kept);
    q.answers = q.answers.slice(0, scope.kept);
  }
  q.quizTotal = scope.total;
  q.unprepared = scope.unprepared;
  q.timedOut = timedOut;
  quietCall("stop_quiz_speech");
  quietCall("set_quiz_input", { active: false });
  const needsGrade = q.items.some((item, i) => typeof q.answers[i] === "string" && !item.grade);
  if (needsGrade && !q.closed) {
    q.panel.replaceChildren(header(q, null, "Preparing your review"), el("p", "secondary", "Checking your answers against the selected material…"));
  }
  for (let i = 0; i < q.items.length; i += 1) {
    const item = q.items[i];
    const answer = q.answers[i];
    if (typeof answer !== "string" || item.grade) continue;
    try {
      const question = { ...item };
      delete question.grade;
      item.grade = await call("evaluate_quiz_answer", { bookId: item.sourceBookId ?? q.bookId, question, answer });
    } catch (error) {
      q.grading = false;
      if (q.closed) {
        window.toast("Could not save quiz review. Please try again.");
        return;
      }
      const retry = button("Try again", "btn primary");
      retry.addEventListener("click", () => finishQuestionQuiz(q, timedOut));
      q.panel.replaceChildren(header(q, null, "Preparing your review"), errorLine(`Could not prepare your review: ${String(error)}`), retry);
      return;
    }
  }
  q.grading = false;
  q.finished = true;
  if (q.items.length) saveQuestionQuizResult(q);
  if (!q.closed) renderQuestionQuizResult(q);
}

function marks(q) {
  return { correct: q.markCorrect, wrong: q.markWrong, skipped: q.markSkipped };
}

export function quizScoreBar(score) {
  const bar = el("div", "quiz-score-bar");
  bar.setAttribute("role", "progressbar");
  bar.setAttribute("aria-label", "Quiz score");
  bar.setAttribute("aria-valuemin", "0");
  bar.setAttribute("aria-valuemax", "100");
  bar.setAttribute("aria-valuenow", String(score));
  const fill = el("span", "quiz-score-fill");
  fill.style.width = `${Math.max(0, Math.min(100, score))}%`;
  bar.append(fill);
  return bar;
}

// One reviewed question, as the result screen and the history review show it.
export function quizReviewEntry(item, answer, n, { fromHistory = false } = {}) {
  const correct = quizAnswerCorrect(item, answer);
  const unanswered = answer === null || answer === undefined;
  const entry = el("li", unanswered ? "quiz-review is-unanswered" : correct ? "quiz-review is-correct" : "quiz-review is-incorrect");
  entry.append(el("p", "quiz-review-q", `${n}. ${item.question}`));
  entry.append(el("p", "quiz-review-label", unanswered ? "Unanswered" : correct ? "Correct" : "Incorrect"));
  const choices = Array.isArray(item.choices) ? item.choices : [];
  if (unanswered) {
    if (!fromHistory) entry.append(el("p", null, "Skipped"));
  } else {
    entry.append(el("p", null, `Your answer: ${typeof answer === "string" ? answer : choices[answer] ?? ""}`));
  }
  const suggested = fromHistory ? typeof answer === "string" : item.choicesAreKey;
  entry.append(el("p", null, `${suggested ? "Suggested answer" : "Correct answer"}: ${choices[item.answer] ?? ""}`));
  if (item.grade) entry.append(el("p", null, `Score: ${item.grade.score} / 100 · ${item.grade.feedback ?? ""}`));
  const source = item.sourceBook ? ` · ${item.sourceBook}` : "";
  entry.append(el("p", "secondary", `${item.explanation ?? ""}${source} · Page ${item.page}`));
  return entry;
}

export function renderQuestionQuizResult(q) {
  if (!live(q)) return;
  const tally = quizTally(q.items, q.answers, q.quizTotal, marks(q));
  const parts = [header(q, null, `Your score: ${tally.score} / 100`), quizScoreBar(tally.score)];
  if (q.resultSaved && q.savedResult) {
    const best = previousBest(liveResults(readQuizHistory(q.bookId)), q.savedResult);
    parts.push(el("p", "secondary quiz-best", bestComparisonText(best, tally.score)));
  }
  parts.push(el("p", null, `${q.timedOut ? "Time is up. " : ""}Review your answers and explanations below.`));
  parts.push(
    el(
      "p",
      "quiz-tally",
      `${tally.correct} correct · ${tally.wrong} incorrect · ${tally.unanswered} unanswered · ${q.quizTotal} questions · ${q.level.replace("_", " ")} difficulty`,
    ),
  );
  if (q.marking !== "standard") {
    parts.push(
      el(
        "p",
        null,
        `Practice marks: ${tally.marks} / ${tally.maximum} · correct ${q.markCorrect}, incorrect ${q.markWrong}, unanswered ${q.markSkipped}`,
      ),
    );
  }
  const revisit = pagesToRevisit(q.items, q.answers);
  if (revisit.length) parts.push(el("p", null, `Pages to revisit from missed or skipped questions: ${revisit.join(" · ")}`));
  if (q.format === "open") parts.push(el("p", "secondary", "Answers scored 70 or higher count as correct."));
  parts.push(el("p", "secondary", q.resultSaved ? "Saved to Study history → Quiz results." : "This result has not been saved."));
  if (q.timedOut && q.unprepared > 0) {
    parts.push(el("p", "secondary", `${q.unprepared} questions were not prepared before time ran out and count as unanswered.`));
  }
  const review = el("ol", "quiz-review-list");
  q.items.forEach((item, i) => review.append(quizReviewEntry({ ...item, choicesAreKey: q.format === "open" }, q.answers[i] ?? null, i + 1)));
  parts.push(review);

  const foot = el("div", "quiz-foot");
  if (q.chapterCheck) {
    const missed = q.items.findIndex((item, i) => !quizAnswerCorrect(item, q.answers[i]) && item.sourceBookId === q.bookId && item.page);
    if (missed >= 0) {
      const page = q.items[missed].page;
      const learn = button(`Learn the missed material · page ${page}`, "btn primary");
      learn.addEventListener("click", () => {
        closeQuestionQuiz();
        callLayerGuarded("navJump", page, "Let’s revisit the material from this question.");
      });
      foot.append(learn);
    }
    const nextPage = q.chapterCheck.next_page;
    if (nextPage) {
      const go = button("Go to next chapter", "btn");
      go.addEventListener("click", () => {
        closeQuestionQuiz();
        callLayerGuarded("navJump", nextPage, "Let’s move on to the next chapter.");
      });
      foot.append(go);
    }
  }
  if (q.items.length) {
    const retry = button("Retry same questions", "btn");
    retry.addEventListener("click", async () => {
      if (!q.finished) return;
      retry.disabled = true;
      try {
        await call("set_quiz_input", { active: true });
      } catch (error) {
        retry.disabled = false;
        window.toast(String(error));
        return;
      }
      for (const item of q.items) delete item.grade;
      Object.assign(q, { answers: [], index: 0, selected: null, timedOut: false, resultSaved: false, savedResult: null, finished: false });
      q.continuous = false;
      q.count = q.items.length;
      startTimer(q);
      renderQuestionQuizItem(q, true);
    });
    const different = button("Generate different questions", "btn");
    different.addEventListener("click", () => {
      if (!q.finished) return;
      q.previousQuestions = lastTexts([...q.previousQuestions, ...q.items.map((i) => i.question)]);
      Object.assign(q, { items: [], answers: [], index: 0, selected: null, finished: false, timedOut: false, resultSaved: false, savedResult: null });
      prepareQuestionQuiz(q);
    });
    foot.append(retry, different);
  }
  const done = button("Done", "btn primary", { "data-quiz": "done" });
  done.addEventListener("click", () => closeQuestionQuiz());
  foot.append(done);
  if (q.resultSaved) {
    const history = button("View study history", "btn", { "data-quiz": "history" });
    history.addEventListener("click", () => {
      closeQuestionQuiz();
      callLayerGuarded("showLibraryTab", true);
    });
    foot.append(history);
  }
  parts.push(foot);
  q.panel.replaceChildren(...parts);
  q.panel.classList.remove("is-setup", "is-question");
  q.panel.classList.add("is-result");
}

// --- closing -------------------------------------------------------------------------------------------

export function closeQuestionQuiz() {
  const q = current;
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
  current = null;
  q.lifetime.dispose();
  q.overlay?.remove();
  quietCall("stop_quiz_speech");
  quietCall("set_quiz_input", { active: false });
}

// The study start opens the quiz instead of narration when the library asked
// for it ("Quiz me" on a shelf).
export function installQuizStart() {
  extend("startStudy", "quiz start", async (inner, startPage = null, endPage = null, options = {}) => {
    const bookId = pageState.currentBook;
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
