// Interview Studio: job-interview practice in a modal dialog. Here: opening
// and closing, the stored history with its tombstones, the unfinished
// session, and the interface-event layer for the run's speech and
// microphone; the set-up and the run have modules of their own.
import {
  interviewActiveKey,
  interviewHistoryKey,
  interviewProfileKey,
  suggestedInterviewCount,
} from "../../lib/interview-logic.js";
import {
  clearedHistory,
  historyList,
  isTombstone,
  liveResults,
  quizHistoryKey,
  tombstone,
} from "../../lib/quiz-results.js";
import { eventVariant } from "../../lib/ui-events.js";
import { interviewSpeechAction, isInterviewCoachingQuery } from "../../lib/voice-answer.js";
import { el, pageState, extend, fire, callGuarded, openModal, commands } from "../base/base.js";
import {
  bookKindOf,
  button,
  libraryBook,
  localDate,
  pauseForTool,
  quietCall,
  readScoped,
  requestSync,
  writeScoped,
} from "./study-tools.js";
import { confirmed, readQuizHistory, readQuizHistoryRaw, showQuizHistoryReview } from "./quiz-history.js";
import { renderInterviewSetup } from "./interview-setup.js";
import { handleInterviewCoaching, isStudy, resultContent, setMicIdle, speechEnded, submitInterviewAnswer } from "./interview-run.js";
import { stopGuidedExercise } from "./exercises.js";
import { closeQuestionQuiz } from "./quiz.js";
import { Lifetime } from "../../lib/lifetime.js";
import { library } from "../models/models.js";

export const kResumeOnly = { id: null, title: "Resume & Experience", page_count: 0 };
const kSpokenModes = new Set(["voice", "mock", "study", "tutor"]);
export const kMicPhases = new Set(["awaiting", "coaching-speaking", "feedback"]);

export function session() {
  return pageState.interviewSession;
}

export function live(s) {
  return s && s === session() && !s.closed;
}

// --- storage ------------------------------------------------------------------------

export function readInterviewHistoryRaw(bookId) {
  return historyList(readScoped(interviewHistoryKey(bookId), []));
}

export function readInterviewHistory(bookId) {
  return liveResults(readInterviewHistoryRaw(bookId));
}

export function saveProfile(s) {
  if (s.book.id === null || s.book.id === undefined) return;
  writeScoped(interviewProfileKey(s.book.id), {
    resumeText: s.resumeText,
    resumeFileName: s.resumeFileName,
    role: s.role,
    seniority: s.seniority,
    technologies: s.technologies,
    qualifications: s.qualifications,
    summary: s.summary,
    jobDescription: s.jobDescription,
    savedAt: new Date().toISOString(),
  });
  requestSync();
}

export function readActive(bookId) {
  const value = readScoped(interviewActiveKey(bookId), null);
  return value && !value.deleted && Array.isArray(value.items) && value.items.length ? value : null;
}

export function saveActive(s) {
  if (!s.items.length) return;
  writeScoped(interviewActiveKey(s.book.id), {
    bookId: s.book.id,
    role: s.role,
    seniority: s.seniority,
    difficulty: s.difficulty,
    mode: s.mode,
    count: s.count,
    profile: s.profile,
    items: s.items,
    index: s.index,
    results: s.results,
    coachingHistory: s.coachingHistory,
    savedAt: new Date().toISOString(),
  });
  requestSync();
}

export function clearActive(bookId) {
  writeScoped(interviewActiveKey(bookId), { deleted: true, savedAt: new Date().toISOString() });
  requestSync();
}

// --- opening and closing ---------------------------------------------------------------

export async function openInterview(bookId = null) {
  let book = kResumeOnly;
  if (bookId && typeof bookId === "object") book = bookId;
  else if (typeof bookId === "number") {
    book = libraryBook(bookId);
    if (!book) {
      // An unread library leaves the book unknown, which the next lines handle.
      await library.reload();
      book = libraryBook(bookId);
    }
    if (!book) return fire("toast", "Choose a study book or resume for interview practice.");
  }
  if (book.id !== null && bookKindOf(book) === "fiction") return fire("toast", "Choose a study book or resume for interview practice.");
  closeInterview();
  callGuarded(closeQuestionQuiz);
  callGuarded(stopGuidedExercise);
  if (!(await pauseForTool())) return undefined;
  quietCall(commands.stopQuizSpeech);
  const stored = book.id !== null ? readScoped(interviewProfileKey(book.id), null) : null;
  const profile = stored && typeof stored === "object" ? stored : {};
  const s = {
    book,
    phase: "setup",
    mode: "voice",
    difficulty: "mixed",
    count: 8,
    customCount: false,
    resumeText: String(profile.resumeText ?? ""),
    resumeFileName: String(profile.resumeFileName ?? ""),
    role: String(profile.role ?? ""),
    seniority: String(profile.seniority ?? ""),
    technologies: Array.isArray(profile.technologies) ? profile.technologies.map(String) : [],
    qualifications: Array.isArray(profile.qualifications) ? profile.qualifications.map(String) : [],
    summary: String(profile.summary ?? ""),
    jobDescription: String(profile.jobDescription ?? ""),
    profile: "",
    items: [],
    index: 0,
    results: [],
    coachingHistory: {},
    closed: false,
    finished: false,
    saved: false,
    savedId: null,
    hideActiveBanner: false,
    importing: false,
    speechId: null,
    countHint: "",
    showPaste: false,
    showJob: Boolean(profile.jobDescription),
    lifetime: new Lifetime(),
  };
  const { backdrop: overlay, panel } = openModal({ backdrop: "interview-overlay", panel: "interview-panel", label: "Interview Studio" });
  s.overlay = overlay;
  s.panel = panel;
  s.lifetime.listen(
    document,
    "keydown",
    (event) => {
      if (event.key !== "Escape" || session() !== s) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      closeInterview();
    },
    true,
  );
  pageState.interviewSession = s;
  renderInterviewSetup(s);
  return s;
}

export function openInterviewForBook(book) {
  return openInterview(book);
}

export function closeInterview() {
  const s = session();
  if (!s) return;
  s.closed = true;
  pageState.interviewSession = null;
  s.lifetime.dispose();
  s.overlay?.remove();
  quietCall(commands.stopQuizSpeech);
  quietCall(commands.setQuizInput, { active: false });
}

export function head(s, eyebrow, title) {
  const header = el("header", "quiz-head");
  const text = el("div");
  if (eyebrow) text.append(el("p", "eyebrow", eyebrow));
  text.append(el("h2", "quiz-title", title));
  const close = button("×", "icon-btn", { "aria-label": "Close interview practice", "data-interview": "close" });
  close.addEventListener("click", () => closeInterview());
  header.append(text, close);
  return header;
}

export function field(label, control) {
  const wrap = el("label", "quiz-field");
  wrap.append(el("span", "quiz-field-label", label), control);
  return wrap;
}

export function textInput(value, max, placeholder, onInput) {
  const input = el("input");
  input.type = "text";
  input.maxLength = max;
  input.placeholder = placeholder;
  input.value = value;
  input.addEventListener("input", () => onInput(input.value));
  return input;
}

export function suggested(s) {
  return suggestedInterviewCount(s.role, s.technologies);
}

// --- history views -------------------------------------------------------------------------

function reviewDialog(title, content) {
  const { backdrop: overlay, panel, remove } = openModal({ backdrop: "interview-overlay", panel: "interview-panel", label: title });
  const header = el("header", "quiz-head");
  header.append(el("h2", "quiz-title", title));
  const done = button("Done", "btn primary");
  done.addEventListener("click", remove);
  panel.append(header, content, done);
  return { overlay, panel, remove };
}

function showInterviewReview(result) {
  const title = Number.isFinite(result.score) ? `Score: ${result.score} / 100` : "Practice review";
  return reviewDialog(title, resultContent(result));
}

export function showBookAssessmentHistory(book) {
  const quizzes = [];
  for (const other of library.books) {
    for (const result of readQuizHistory(other.id)) {
      const names = (result.review || []).some((q) => q && q.sourceBookId === book.id);
      if (other.id === book.id || names) quizzes.push({ kind: "Quiz", result, owner: other.id });
    }
  }
  const interviews = readInterviewHistory(book.id).map((result) => ({ kind: "Interview", result }));
  const entries = [...quizzes, ...interviews].sort((a, b) => (a.result.at < b.result.at ? 1 : -1));
  const list = el("div", "interview-history-list");
  if (!entries.length) list.append(el("p", "secondary", "No quiz or interview results for this book yet."));
  for (const entry of entries) {
    const score = Number.isFinite(entry.result.score) ? `${entry.result.score} / 100` : "Listening practice";
    const card = button(`${entry.kind} · ${score} · ${localDate(entry.result.at)}`, "card quiz-result-card");
    card.addEventListener("click", () => (entry.kind === "Quiz" ? showQuizHistoryReview(entry.result) : showInterviewReview(entry.result)));
    list.append(card);
  }
  const clear = button("Clear this book’s history", "btn");
  clear.disabled = !entries.length;
  const dialog = reviewDialog(`${book.title} · history`, list);
  dialog.panel.insertBefore(clear, dialog.panel.lastChild);
  clear.addEventListener("click", async () => {
    const ask = `Clear all quiz and interview history for “${book.title}”? Combined quiz results will also disappear from the other books in those quizzes. This cannot be undone.`;
    if (!(await confirmed(ask))) return;
    let ok = true;
    const ids = new Set(quizzes.map((q) => q.result.id));
    for (const other of library.books) {
      const raw = readQuizHistoryRaw(other.id);
      if (!raw.some((r) => ids.has(r.id) && !isTombstone(r))) continue;
      if (!writeScoped(quizHistoryKey(other.id), raw.map((r) => (ids.has(r.id) && !isTombstone(r) ? tombstone(r) : r)))) ok = false;
    }
    if (!writeScoped(interviewHistoryKey(book.id), clearedHistory(readInterviewHistoryRaw(book.id)))) ok = false;
    if (!ok) fire("toast", "Could not clear this book’s history.");
    requestSync();
    dialog.remove();
    showBookAssessmentHistory(book);
  });
  return dialog;
}

function allInterviewHistories() {
  return [null, ...library.books.map((b) => b.id)];
}

export function interviewHistorySection() {
  const section = el("section", "history-section interview-results");
  const header = el("div", "history-head");
  header.append(el("h3", null, "Interview practice"));
  const clear = button("Clear interview history", "btn");
  header.append(clear);
  const list = el("div", "interview-history-list");
  section.append(header, list);
  const render = () => {
    const rows = [];
    for (const bookId of allInterviewHistories()) for (const result of readInterviewHistory(bookId)) rows.push({ bookId, result });
    rows.sort((a, b) => (a.result.at < b.result.at ? 1 : -1));
    list.replaceChildren();
    if (!rows.length) return void list.append(el("p", "secondary", "No completed interview results yet."));
    for (const { bookId, result } of rows) {
      const row = el("div", "interview-history-row");
      const score = Number.isFinite(result.score) ? `${result.score} / 100` : "Practice review";
      const date = localDate(result.at);
      const open = button(`${result.role ? `${result.role} · ` : ""}${result.bookTitle} · ${score} · ${date}`, "card quiz-result-card");
      open.addEventListener("click", () => showInterviewReview(result));
      const remove = button("Delete", "btn small", { "aria-label": `Delete interview result from ${date}` });
      remove.addEventListener("click", async () => {
        if (!(await confirmed("Delete this interview result?"))) return;
        const raw = readInterviewHistoryRaw(bookId).map((r) => (r.id === result.id ? tombstone(r) : r));
        if (!writeScoped(interviewHistoryKey(bookId), raw)) fire("toast", "Could not delete this interview result.");
        requestSync();
        render();
      });
      row.append(open, remove);
      list.append(row);
    }
  };
  clear.addEventListener("click", async () => {
    if (!(await confirmed("Delete all saved interview results? You will no longer be able to review or compare them."))) return;
    let ok = true;
    for (const bookId of allInterviewHistories()) {
      const raw = readInterviewHistoryRaw(bookId);
      if (raw.length && !writeScoped(interviewHistoryKey(bookId), clearedHistory(raw))) ok = false;
    }
    if (!ok) fire("toast", "Could not clear interview history on this device.");
    requestSync();
    render();
  });
  render();
  return section;
}

export function renderInterviewResults(host) {
  host.append(interviewHistorySection());
}

// --- the interface-event layer --------------------------------------------------------------

export function installInterviewEvents() {
  // The hold key answers an interview waiting for a spoken answer or coaching aloud.
  extend("holdAnswerMode", "interview", (inner) => {
    const s = session();
    return Boolean(live(s) && kMicPhases.has(s.phase) && kSpokenModes.has(s.mode)) || Boolean(inner?.());
  });
  extend("showEvent", "interview", (inner, event) => {
    if (interviewEvent(event)) return undefined;
    return inner(event);
  });
}

function interviewEvent(event) {
  const s = session();
  if (!live(s) || s.phase === "setup" || s.phase === "loading") return false;
  const { name, value } = eventVariant(event);
  if (name === "QuizSpeechFailed" && value && value.speech_id === s.speechId) {
    fire("toast", "Voice unavailable: " + String(value.error ?? ""));
    speechEnded(s, true);
    return true;
  }
  if (name === "QuizSpeechFinished" && value && value.speech_id === s.speechId) {
    speechEnded(s);
    return true;
  }
  if (!kMicPhases.has(s.phase) || !kSpokenModes.has(s.mode)) return false;
  if (name === "QuizListening") {
    if (s.message) s.message.textContent = "Listening… release to finish.";
    if (s.mic) s.mic.textContent = "Listening… release to send";
    return true;
  }
  if (name === "QuizTranscript") {
    setMicIdle(s);
    const text = String(value?.text ?? "").trim();
    if (!text) {
      if (s.message) s.message.textContent = "I didn’t catch that. Hold the key and try again.";
    } else if (isInterviewCoachingQuery(text) || isStudy(s)) handleInterviewCoaching(s, text);
    else submitInterviewAnswer(s, text);
    return true;
  }
  if (name === "QuizInputError") {
    setMicIdle(s);
    if (s.message) s.message.textContent = String(value ?? "");
    return true;
  }
  return false;
}

export { isInterviewCoachingQuery, interviewSpeechAction };

