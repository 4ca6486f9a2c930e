// Printed chapter exercises: the "Textbook exercises" panel on the reader's
// notes page for a page that prints numbered questions (continued over the
// following pages), the guided run through every question, and the layer
// for the session's chapter offer, the learner's choice and the chapter's
// knowledge check. Answering one question has a module of its own.
import { continuedExercises, hasExerciseHeading, hasNumberedItem, pageExercises, startsChapter } from "../../lib/exercises.js";
import { eventVariant } from "../../lib/ui-events.js";
import { $, el, pageState, extend, provided, callGuarded, fire, openModal, commands } from "../base/base.js";
import { bookKindOf, button, hotkeyText, libraryBook, quietCall } from "./study-tools.js";
import { activate, clearHighlights, holdButton, prepareExerciseMode, questionRow } from "./exercise-answers.js";
import { openQuestionQuiz, activeQuiz } from "./quiz.js";
import { prepareQuestionQuiz } from "./quiz-run.js";
import { sendQuizSpeech } from "./quiz-voice.js";
import { pagesGoTo, bookShownPage } from "../reader/reader.js";
import { navJump } from "../nav/nav.js";
import { smallestSection } from "../notes/notes.js";
import { studySession } from "../models/models.js";

let viewRevision = 0;
let panelKey = null; // "book:page" the panel was built for
let panelQuestions = [];
let chapterExerciseNext = null;

export function installExercises() {
  pageState.exerciseVoiceCapture = null;
  pageState.guidedExercise = null;
  // The hold key answers the exercise question whose answer is being captured.
  extend("holdAnswerMode", "exercises", (inner) => Boolean(pageState.exerciseVoiceCapture) || Boolean(inner?.()));
  extend("renderVisualPages", "exercises", (inner, ...args) => {
    const result = inner(...args);
    Promise.resolve(renderPageExercises()).catch((error) => console.error("Exercises:", error));
    return result;
  });
  if (provided("afterPageChange")) {
    extend("afterPageChange", "exercises", (inner, ...args) => {
      const result = inner(...args);
      Promise.resolve(renderPageExercises()).catch((error) => console.error("Exercises:", error));
      return result;
    });
  }
  extend("showEvent", "exercises", (inner, event) => {
    if (exerciseEvent(event)) return undefined;
    return inner(event);
  });
}

function shownPage() {
  return Number(bookShownPage()) || 0;
}

function notesBody() {
  return document.querySelector('#mapPane .pane-body[data-body="notes"]');
}

function panel() {
  let node = $("pageExercises");
  if (!node) {
    const body = notesBody();
    if (!body) return null;
    node = el("div", "page-exercises hidden");
    node.id = "pageExercises";
    body.prepend(node);
  }
  return node;
}

function hidePanel() {
  const node = panel();
  if (node) {
    node.replaceChildren();
    node.classList.add("hidden");
  }
  notesBody()?.classList.remove("exercise-spread");
}

async function pageTexts(bookId, first, last) {
  const pages = await commands.sourcePages({ bookId, startPage: first, endPage: last });
  const byPage = new Map();
  for (const p of Array.isArray(pages) ? pages : []) byPage.set(Number(p.page), String(p.text ?? ""));
  return byPage;
}

async function pageText(bookId, page) {
  try {
    return (await pageTexts(bookId, page, page)).get(page) ?? "";
  } catch {
    return null;
  }
}

function sectionOf(page) {
  return smallestSection(studySession.sections, page);
}

// (Re)builds the panel for the shown page.
export async function renderPageExercises(bookId = studySession.bookId, page = shownPage()) {
  const revision = ++viewRevision;
  const book = libraryBook(bookId);
  if (bookId === null || bookId === undefined || !page || !pageState.visualOpen || bookKindOf(book) === "fiction") {
    panelKey = null;
    hidePanel();
    return [];
  }
  const guided = pageState.guidedExercise;
  const key = `${bookId}:${page}`;
  if ((guided && guided.bookId === bookId && panelQuestions.length) || key === panelKey) {
    updateExerciseSpread(page);
    return panelQuestions;
  }
  hidePanel();
  const stale = () => revision !== viewRevision;
  const text = await pageText(bookId, page);
  if (stale() || text === null) return [];
  let headingPage = page;
  let headingText = text;
  if (!hasExerciseHeading(text) && hasNumberedItem(text)) {
    const section = sectionOf(page);
    const floor = Math.max(1, section ? section.start_page : 1);
    headingText = null;
    for (let p = page - 1; p >= floor; p -= 1) {
      const earlier = await pageText(bookId, p);
      if (stale()) return [];
      if (earlier === null) break;
      if (hasExerciseHeading(earlier)) {
        headingPage = p;
        headingText = earlier;
        break;
      }
      if (!hasNumberedItem(earlier) || startsChapter(earlier)) break;
    }
  }
  panelKey = key;
  panelQuestions = [];
  if (!headingText || !hasExerciseHeading(headingText)) return [];
  const first = pageExercises(headingText, headingPage);
  if (!first.length) return [];
  const section = sectionOf(headingPage);
  const total = libraryBook(bookId)?.page_count || studySession.pageCount || headingPage;
  const last = Math.min(total, section ? section.end_page : total);
  // Fetch following pages only while each continues the numbering.
  const following = [];
  let found = first;
  for (let p = headingPage + 1; p <= last; p += 1) {
    const t = await pageText(bookId, p);
    if (stale()) return [];
    following.push({ page: p, text: t });
    const sofar = continuedExercises(first, following);
    if (t === null || sofar.questions.length === found.length) break;
    found = sofar.questions;
  }
  const { questions, failed } = continuedExercises(first, following);
  if (stale()) return [];
  panelQuestions = questions;
  drawPanel(bookId, headingPage, questions, failed);
  normalizeExerciseNumbers();
  updateExerciseSpread(page);
  return questions;
}

export function hostExerciseRefresh() {
  panelKey = null;
  Promise.resolve(renderPageExercises()).catch((error) => console.error("Exercises:", error));
}

function drawPanel(bookId, page, questions, failed) {
  const node = panel();
  if (!node) return;
  const fold = el("details", "exercise-details");
  fold.append(el("summary", null, `Textbook exercises · PDF page ${page}`));
  fold.append(
    el("p", "secondary", "Read the questions on the left. Choose a matching number below to answer, or practise them all one at a time."),
  );
  if (failed) fold.append(el("p", "secondary", "Later exercise pages could not be loaded. The questions shown here are still available."));
  const guidedBox = el("div", "exercise-guided");
  const start = button("Start all questions · one at a time", "btn primary", { "data-exercise": "guided-start" });
  const status = el("p", "secondary hidden");
  status.setAttribute("aria-live", "polite");
  const mic = button("Hold to answer", "btn hidden");
  const skip = button("Skip this question", "btn hidden");
  const stop = button("Stop exercise", "btn hidden");
  guidedBox.append(start, status, mic, skip, stop);
  fold.append(guidedBox);
  const controls = { start, status, mic, skip, stop };
  const rows = questions.map((item) => questionRow(bookId, item));
  for (const row of rows) fold.append(row.fold);
  start.addEventListener("click", () => startGuidedExercise(bookId, page, rows, controls));
  skip.addEventListener("click", () => skipGuided());
  stop.addEventListener("click", () => stopGuidedExercise());
  holdButton(mic, () => ({ guided: true, status, mic }));
  node.replaceChildren(fold);
  node.classList.remove("hidden");
  node.dataset.page = String(page);
}

export function updateExerciseSpread(page = shownPage()) {
  const node = panel();
  if (!node || !panelQuestions.length) return;
  const inside = panelQuestions.some((q) => q.page === page) || Number(node.dataset.page) === page;
  notesBody()?.classList.toggle("exercise-spread", inside);
  node.classList.toggle("hidden", !inside);
  const fold = node.querySelector(".exercise-details");
  if (inside && fold && !fold.dataset.opened) {
    fold.open = true;
    fold.dataset.opened = "1";
  }
}

// A question number printed at the end of the previous passage moves to the
// start of its question.
export function normalizeExerciseNumbers() {
  const source = $("visualSource");
  if (!source || !panelQuestions.length) return;
  const passages = [...source.querySelectorAll(".source-passage")];
  let open = false;
  for (let i = 0; i < passages.length; i += 1) {
    const passage = passages[i];
    const text = passage.textContent;
    if (hasExerciseHeading(text) || /^\s*(?:exercises?|review questions|practice questions)\s*:?\s*$/i.test(text)) open = true;
    if (!open || i + 1 >= passages.length) continue;
    const next = passages[i + 1];
    const match = /(?:^|\s)(\d{1,3}[.)])\s*$/.exec(text);
    if (!match || /^\s*\d/.test(next.textContent)) continue;
    const number = match[1];
    const last = passage.lastChild;
    if (last && last.nodeType === Node.TEXT_NODE && last.textContent.trimEnd().endsWith(number)) {
      const kept = last.textContent.trimEnd();
      last.textContent = kept.slice(0, kept.length - number.length);
    }
    const span = el("span", "exercise-number", number + " ");
    next.prepend(span);
    if (!passage.textContent.trim()) passage.remove();
  }
}

// --- the guided run ----------------------------------------------------------------------------

function startGuidedExercise(bookId, page, rows, controls) {
  prepareExerciseMode().then(() => {
    const run = { bookId, page, items: rows, index: 0, phase: "starting", controls, speechId: null };
    pageState.guidedExercise = run;
    for (const b of [controls.skip, controls.stop, controls.mic, controls.status]) b.classList.remove("hidden");
    controls.start.classList.add("hidden");
    controls.start.textContent = "Guided exercise running";
    speakGuidedExerciseQuestion(run);
  });
}

function speakGuidedExerciseQuestion(run) {
  if (pageState.guidedExercise !== run) return;
  const { controls } = run;
  if (run.index >= run.items.length) {
    controls.status.textContent = "You completed every question.";
    run.phase = "finished";
    pageState.guidedExercise = null;
    controls.start.classList.remove("hidden");
    controls.start.textContent = "Run guided exercise again";
    for (const b of [controls.skip, controls.stop, controls.mic]) b.classList.add("hidden");
    const next = chapterExerciseNext;
    chapterExerciseNext = null;
    if (next && next.bookId === studySession.bookId) {
      callGuarded(navJump, next.page, "The exercises are complete. Let’s continue to the next chapter.");
    }
    return;
  }
  const row = run.items[run.index];
  run.current = row;
  if (row.item.page !== shownPage()) callGuarded(pagesGoTo, row.item.page);
  controls.mic.disabled = true;
  controls.skip.disabled = false;
  row.fold.open = true;
  activate(row);
  controls.status.textContent = `Question ${run.index + 1} of ${run.items.length}: listen, then hold your talk key to answer.`;
  run.phase = "question-speaking";
  run.speechId = sendQuizSpeech(`Question ${row.item.number}. ${row.item.question}`);
}

export async function onGuidedExerciseSpeechFinished() {
  const run = pageState.guidedExercise;
  if (!run) return;
  if (run.phase === "question-speaking") return armGuidedExerciseAnswer();
  if (run.phase === "feedback-speaking") {
    run.index += 1;
    return speakGuidedExerciseQuestion(run);
  }
  return undefined;
}

export async function armGuidedExerciseAnswer(message) {
  const run = pageState.guidedExercise;
  if (!run) return;
  const { controls } = run;
  run.phase = "awaiting";
  controls.mic.disabled = false;
  controls.skip.disabled = false;
  controls.status.textContent = message || `Hold ${hotkeyText()} to answer. Take your time, or skip this question.`;
  if (document.activeElement instanceof HTMLTextAreaElement || document.activeElement instanceof HTMLInputElement) document.activeElement.blur();
  const capture = { guided: true, status: controls.status, mic: controls.mic };
  pageState.exerciseVoiceCapture = capture;
  try {
    await commands.setQuizInput({ active: true });
  } catch (error) {
    if (pageState.exerciseVoiceCapture === capture) pageState.exerciseVoiceCapture = null;
    controls.status.textContent = `Voice input is unavailable: ${String(error)}`;
  }
}

export async function submitGuidedExerciseAnswer(answer) {
  const run = pageState.guidedExercise;
  if (!run || run.phase !== "awaiting") return;
  const { controls } = run;
  const row = run.current;
  run.phase = "checking";
  controls.skip.disabled = true;
  controls.mic.disabled = true;
  quietCall(commands.setQuizInput, { active: false });
  pageState.exerciseVoiceCapture = null;
  controls.status.textContent = "Checking your answer against the book…";
  try {
    const result = String((await commands.answerExercise({ bookId: run.bookId, page: row.item.page, question: row.prompt, learnerAnswer: answer })) ?? "");
    if (pageState.guidedExercise !== run) return;
    row.fold.append(el("p", "exercise-feedback", `You said: ${answer}\n\n${result}`));
    run.phase = "feedback-speaking";
    controls.status.textContent = `Tutor feedback for question ${run.index + 1}…`;
    run.speechId = sendQuizSpeech(`You answered: ${answer}. For question ${row.item.number}, here's the tutor's feedback. ${result}`);
  } catch (error) {
    if (pageState.guidedExercise !== run) return;
    controls.status.textContent = `The answer could not be checked: ${String(error)}`;
    armGuidedExerciseAnswer("Please try this question again, or skip it when you’re ready.");
  }
}

function skipGuided() {
  const run = pageState.guidedExercise;
  if (!run || run.phase === "checking" || run.phase === "feedback-speaking") return;
  run.phase = "skipping";
  pageState.exerciseVoiceCapture = null;
  quietCall(commands.setQuizInput, { active: false });
  quietCall(commands.stopQuizSpeech);
  run.controls.status.textContent = `Skipping question ${run.index + 1}.`;
  run.index += 1;
  speakGuidedExerciseQuestion(run);
}

export function stopGuidedExercise(rebuild = true) {
  const run = pageState.guidedExercise;
  if (!run) return;
  pageState.guidedExercise = null;
  pageState.exerciseVoiceCapture = null;
  chapterExerciseNext = null;
  clearHighlights();
  quietCall(commands.setQuizInput, { active: false });
  quietCall(commands.stopQuizSpeech);
  const { controls } = run;
  controls.status.textContent = "Guided exercise stopped. Your progress here is not submitted.";
  controls.start.textContent = "Start guided exercise again";
  controls.start.classList.remove("hidden");
  for (const b of [controls.skip, controls.stop, controls.mic]) b.classList.add("hidden");
  if (rebuild) hostExerciseRefresh();
}

// --- chapter offer, choice and knowledge check --------------------------------------------------------

function removeOffer() {
  $("chapterExerciseOffer")?.remove();
}

function showOffer() {
  removeOffer();
  const { panel: dialog } = openModal({
    backdrop: "exercise-offer-overlay",
    panel: "exercise-offer",
    label: "Chapter exercises",
    id: "chapterExerciseOffer",
  });
  const accept = button("Practise questions", "btn primary", { "data-exercise": "offer-accept" });
  const skip = button("Skip exercises", "btn", { "data-exercise": "offer-skip" });
  const choose = (value) => commands.chooseChapterExercise({ accept: value }).catch((error) => fire("toast", String(error)));
  accept.addEventListener("click", () => choose(true));
  skip.addEventListener("click", () => choose(false));
  const actions = el("div", "quiz-foot");
  actions.append(skip, accept);
  dialog.append(
    el("h2", "quiz-title", "Practise the chapter exercises?"),
    el("p", "secondary", "Choose to answer the book’s questions one at a time, or continue to the next chapter."),
    actions,
  );
  accept.focus();
}

async function onChoice(choice) {
  removeOffer();
  if (choice.book !== studySession.bookId) return;
  if (!choice.accept) {
    if (choice.next_page) callGuarded(navJump, choice.next_page, "Skipping the exercises. Let’s go to the next chapter.");
    else fire("toast", "No later chapter was detected.");
    return;
  }
  chapterExerciseNext = choice.next_page ? { bookId: choice.book, page: choice.next_page } : null;
  await pagesGoTo(choice.page);
  panelKey = null;
  const questions = await renderPageExercises(choice.book, choice.page);
  const start = $("pageExercises")?.querySelector("[data-exercise='guided-start']");
  if (!questions.length || !start) {
    chapterExerciseNext = null;
    fire("toast", "The printed questions could not be opened. Use Contents to choose the next chapter.");
    return;
  }
  $("pageExercises").classList.remove("hidden");
  const fold = $("pageExercises").querySelector(".exercise-details");
  if (fold) fold.open = true;
  start.click();
}

async function onKnowledgeCheck(check) {
  try {
    const q = await openQuestionQuiz(check.book, check.start_page, check.end_page);
    if (!q || activeQuiz !== q || q.bookId !== check.book) return;
    q.chapterCheck = check;
    q.count = 5;
    q.countMode = "custom";
    q.countText = "5";
    q.scope = "range";
    q.sectionsLoading = false;
    await prepareQuestionQuiz(q);
  } catch (error) {
    fire("toast", String(error));
  }
}

function exerciseEvent(event) {
  const { name, value } = eventVariant(event);
  if (name === "ExerciseOffer") {
    showOffer();
    return true;
  }
  if (name === "ExerciseChoice") {
    onChoice(value || {}).catch((error) => fire("toast", String(error)));
    return true;
  }
  if (name === "KnowledgeCheck") {
    onKnowledgeCheck(value || {});
    return true;
  }
  return false;
}
