// Quiz speech and spoken answers: `sendQuizSpeech` with the page-wide speech
// ids, and the interface-event layer that gives the quiz microphone's events
// to an armed exercise capture, else to the open question quiz.
import { eventVariant } from "../../lib/ui-events.js";
import { choiceFromUtterance, isInterviewCoachingQuery } from "../../lib/voice-answer.js";
import { extend, fire, pageState, commands } from "../base/base.js";
import { nextSpeechId, quietCall } from "./study-tools.js";
import { onGuidedExerciseSpeechFinished, armGuidedExerciseAnswer, submitGuidedExerciseAnswer } from "./exercises.js";
import { activeQuiz, live } from "./quiz.js";
import { renderQuestionQuizItem, advanceQuestionQuiz } from "./quiz-run.js";

const kRepeated =
  "Question repeated. Your answer has not been submitted. Answer when ready, or use Skip; explanations appear in the review.";
const kQuizEvents = new Set(["QuizListening", "QuizTranscript", "QuizInputError"]);

export function sendQuizSpeech(text) {
  const speechId = nextSpeechId();
  Promise.resolve()
    .then(() => commands.quizSpeech({ text: String(text ?? ""), speechId }))
    .catch((error) => fire("toast", "Voice unavailable: " + String(error)));
  return speechId;
}

export function installQuizVoice() {
  // The hold key answers a question the quiz shows.
  extend("holdAnswerMode", "quiz voice", (inner) => {
    const quiz = activeQuiz;
    return Boolean(quiz && live(quiz) && !quiz.finished && quiz.items[quiz.index]) || Boolean(inner?.());
  });
  extend("showEvent", "quiz voice", (inner, event) => {
    if (quizVoiceEvent(event)) return undefined;
    return inner(event);
  });
}

// True when the event was consumed here.
function quizVoiceEvent(event) {
  const { name, value } = eventVariant(event);
  const quiz = activeQuiz;
  if (name === "QuizSpeechFinished") {
    const id = value && value.speech_id;
    if (quiz && quiz.chapterCheck && !quiz.closed && !quiz.finished && id === quiz.speechId) {
      commands.setQuizInput({ active: true }).catch((error) => fire("toast", String(error)));
      return true;
    }
    const guided = pageState.guidedExercise;
    if (guided && id === guided.speechId) {
      Promise.resolve()
        .then(() => onGuidedExerciseSpeechFinished())
        .catch((error) => fire("toast", String(error)));
      return true;
    }
    return false;
  }
  if (!kQuizEvents.has(name)) return false;
  const capture = pageState.exerciseVoiceCapture;
  if (capture) {
    exerciseCaptureEvent(capture, name, value);
    return true;
  }
  if (!quiz) return false;
  if (!quiz.finished && !quiz.closed) questionQuizEvent(quiz, name, value);
  return true;
}

function exerciseCaptureEvent(capture, name, value) {
  if (name === "QuizListening") {
    if (capture.mic) capture.mic.textContent = "Listening… release to finish";
    if (capture.status) capture.status.textContent = "Listening… release the talk key to finish.";
    return;
  }
  pageState.exerciseVoiceCapture = null;
  if (capture.mic) capture.mic.textContent = "Hold to answer";
  const text = name === "QuizTranscript" ? String(value?.text ?? "").trim() : "";
  if (capture.guided) {
    if (name === "QuizInputError") armGuidedExerciseAnswer(String(value ?? ""));
    else if (text) submitGuidedExerciseAnswer(text);
    else armGuidedExerciseAnswer("I didn’t catch an answer. Hold the talk key when you’re ready, or skip this question.");
    return;
  }
  if (name === "QuizInputError") {
    fire("toast", String(value ?? ""));
  } else {
    if (capture.input) {
      capture.input.value = text;
      capture.input.dispatchEvent(new Event("input", { bubbles: true }));
    }
    if (capture.status) capture.status.textContent = text ? "Answer captured. Checking it now…" : "No answer was heard. Hold the talk key and try again.";
    if (text && capture.submit) {
      quietCall(commands.setQuizInput, { active: false }).then(() => capture.submit());
      return;
    }
  }
  quietCall(commands.setQuizInput, { active: false });
}

function questionQuizEvent(q, name, value) {
  if (name === "QuizListening") {
    q.listening = true;
    q.heard = "";
    const talk = q.panel?.querySelector("[data-quiz='talk']");
    if (talk) talk.textContent = "Listening… release to answer";
    return;
  }
  q.listening = false;
  if (name === "QuizInputError") {
    q.heard = String(value ?? "");
    return void renderQuestionQuizItem(q, false);
  }
  const text = String(value?.text ?? "").trim();
  const item = q.items[q.index];
  if (!item) return;
  if (text && isInterviewCoachingQuery(text)) {
    q.heard = kRepeated;
    renderQuestionQuizItem(q, false);
    if (q.speak) sendQuizSpeech(item.question);
    return;
  }
  if (q.format === "open") {
    if (!text) {
      q.heard = "No answer was heard. Hold the key and try again, or type your answer.";
      return void renderQuestionQuizItem(q, false);
    }
    const field = q.panel?.querySelector(".quiz-typed");
    if (field) field.value = text;
    return void advanceQuestionQuiz(q, text);
  }
  const choices = Array.isArray(item.choices) ? item.choices : [];
  const index = text ? choiceFromUtterance(text, choices, q.format) : null;
  if (index !== null && index >= 0 && index < choices.length) {
    q.selected = index;
    return void advanceQuestionQuiz(q, index);
  }
  q.heard = text
    ? `Heard: "${text}". Could not match an option. Tap your choice or hold to try again.`
    : "No answer was heard. Hold the key and try again, or tap a choice.";
  renderQuestionQuizItem(q, false);
}
