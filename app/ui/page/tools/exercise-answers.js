// Answering one printed question: its row with typed or spoken answers
// checked by the tutor, the microphone button, and the question's
// highlight on the page.

// --- one question ---------------------------------------------------------------------------
import { exerciseKey, exercisePartScore, exercisePrompt } from "../../lib/exercises.js";
import { readText, writeText } from "../../lib/storage.js";
import { el, pageState, fire, accountDataKey, commands } from "../base/base.js";
import { button, hotkeyText, quietCall } from "./study-tools.js";
import { stopGuidedExercise } from "./exercises.js";
import { visualWords } from "../reader/reader.js";
import { sendQuizSpeech } from "./quiz-voice.js";
import { studySession } from "../models/models.js";

const kPauseStates = new Set(["Narrating", "Resuming", "Ducked", "Listening", "Answering", "Paused(Narration)"]);

export function questionRow(bookId, item) {
  const fold = el("details", "exercise-question");
  const summary = el("summary", null, `Question ${item.number} · Answer`);
  summary.setAttribute("aria-label", `Answer question ${item.number}: ${item.question}`);
  fold.append(summary);
  fold.addEventListener("toggle", () => fold.open && highlightQuestion(item));
  const choices = el("div", "interview-actions");
  const byVoice = button("I’ll answer by voice", "btn");
  const byTyping = button("I’ll type", "btn", { "data-exercise": "type" });
  const tutor = button("Tutor reads and answers", "btn");
  choices.append(byVoice, byTyping, tutor);
  const work = el("div", "exercise-work hidden");
  const input = el("textarea");
  input.rows = 3;
  input.placeholder = "Write your answer";
  input.setAttribute("aria-label", `Your answer to exercise ${item.number} on PDF page ${item.page}`);
  const key = accountDataKey(exerciseKey(bookId, item.page, item.number));
  input.value = readText(localStorage, key, "") ?? "";
  const startVoice = button("Start voice answer", "btn");
  const mic = button("Hold to answer", "btn");
  const check = button("Check my answer", "btn primary", { "data-exercise": "check" });
  check.disabled = !input.value.trim();
  const feedback = el("div", "exercise-feedback hidden");
  feedback.setAttribute("aria-live", "polite");
  const status = el("p", "secondary", "Hold the configured talk key or the microphone button to answer.");
  input.addEventListener("input", () => {
    check.disabled = !input.value.trim();
    if (!writeText(localStorage, key, input.value)) status.textContent = "Could not save this answer on this device.";
  });
  work.append(input, startVoice, mic, check, feedback, status);
  fold.append(choices, work);
  const row = { item, fold, work, input, feedback, status, check, mic, startVoice, prompt: exercisePrompt(item) };

  const open = async (voice) => {
    await prepareExerciseMode();
    activate(row);
    work.classList.remove("hidden");
    feedback.classList.add("hidden");
    startVoice.classList.toggle("hidden", !voice);
    mic.classList.toggle("hidden", !voice);
    status.textContent = voice
      ? "Listen to the question. When you’re ready, start voice answer and hold your talk key."
      : "Listen to the question, then enter your answer.";
    if (!voice) input.focus();
    sendQuizSpeech(`Question ${item.number}. ${item.question}`);
  };
  byVoice.addEventListener("click", () => open(true));
  byTyping.addEventListener("click", () => open(false));
  const capture = () => ({ input, mic, status, submit: () => check.click() });
  startVoice.addEventListener("click", async () => {
    try {
      await commands.setQuizInput({ active: true });
      pageState.exerciseVoiceCapture = capture();
      status.textContent = `Ready. Hold ${hotkeyText()} to answer, or hold the microphone button.`;
    } catch (error) {
      fire("toast", String(error));
    }
  });
  holdButton(mic, capture);
  check.addEventListener("click", async () => {
    const answer = input.value.trim();
    if (!answer) return;
    check.textContent = "Checking…";
    check.disabled = true;
    feedback.classList.remove("hidden");
    feedback.textContent = "Checking your answer against the book…";
    quietCall(commands.stopQuizSpeech);
    try {
      const result = String((await commands.answerExercise({ bookId, page: item.page, question: row.prompt, learnerAnswer: answer })) ?? "");
      feedback.textContent = result;
      sendQuizSpeech(`For question ${row.prompt}, here’s the tutor’s feedback. ${result}`);
    } catch (error) {
      feedback.textContent = String(error);
    }
    check.textContent = "Check my answer";
    check.disabled = !input.value.trim();
  });
  tutor.addEventListener("click", async () => {
    tutor.textContent = "Preparing answer…";
    tutor.disabled = true;
    await prepareExerciseMode();
    activate(row);
    try {
      const result = String((await commands.answerExercise({ bookId, page: item.page, question: row.prompt, learnerAnswer: null })) ?? "");
      fold.append(el("p", "exercise-feedback", result));
      sendQuizSpeech(`For question ${row.prompt}, here’s the answer. ${result}`);
    } catch (error) {
      fire("toast", String(error));
    }
    tutor.textContent = "Tutor reads and answers";
    tutor.disabled = false;
  });
  return row;
}

// A press on a microphone button records through the quiz microphone.
export function holdButton(mic, target) {
  let pointer = null;
  let pressing = null;
  mic.addEventListener("pointerdown", (event) => {
    if (event.button !== 0 || pointer !== null) return;
    pointer = event.pointerId;
    const capture = target();
    pageState.exerciseVoiceCapture = capture;
    try {
      mic.setPointerCapture(event.pointerId);
    } catch {
      // A synthetic press has nothing to capture.
    }
    mic.textContent = "Listening… release to finish";
    pressing = commands.setQuizInput({ active: true })
      .then(() => commands.quizHold({ down: true }))
      .catch((error) => {
        if (pageState.exerciseVoiceCapture === capture) pageState.exerciseVoiceCapture = null;
        mic.textContent = "Hold to answer";
        fire("toast", `Voice input unavailable: ${String(error)}`);
      });
  });
  const release = async (event) => {
    if (pointer === null || event.pointerId !== pointer) return;
    pointer = null;
    mic.textContent = "Recognizing answer…";
    await pressing;
    commands.quizHold({ down: false }).catch(() => (mic.textContent = "Hold to answer"));
  };
  for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) mic.addEventListener(type, release);
}

export async function prepareExerciseMode() {
  const guided = pageState.guidedExercise;
  if (guided) {
    stopGuidedExercise(false);
    guided.controls.status.classList.remove("hidden");
    guided.controls.status.textContent = "Guided exercise stopped because you chose another answer option.";
    guided.controls.start.textContent = "Start guided exercise again";
  }
  if (kPauseStates.has(studySession.state)) await quietCall(commands.pause);
  quietCall(commands.stopQuizSpeech);
  quietCall(commands.setQuizInput, { active: false });
  pageState.exerciseVoiceCapture = null;
}

export function activate(row) {
  for (const other of document.querySelectorAll(".exercise-question.is-active")) other.classList.remove("is-active");
  row.fold.classList.add("is-active");
  highlightQuestion(row.item);
}

function highlightQuestion(item) {
  for (const passage of document.querySelectorAll("#visualSource .source-passage")) {
    const linked = exercisePartScore(item.question, passage.textContent, (t) => [...visualWords(t)]) >= 0.5;
    passage.classList.toggle("exercise-linked", linked);
  }
}

export function clearHighlights() {
  for (const passage of document.querySelectorAll("#visualSource .exercise-linked")) passage.classList.remove("exercise-linked");
  for (const row of document.querySelectorAll(".exercise-question.is-active")) row.classList.remove("is-active");
}

// The panel is "in the exercise" when a question is on the shown page.
