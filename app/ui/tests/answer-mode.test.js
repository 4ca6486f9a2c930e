import { test } from "node:test";
import assert from "node:assert/strict";
import { fire, pageState, provide } from "../page/base/base.js";
import { installExercises, installInterviewEvents, installQuizVoice, setActiveQuiz } from "../page/tools/tools.js";

// The hold key's answer mode over the study tools' real layers; the base is
// the talk folder's: nothing waits for a spoken answer.
provide("holdAnswerMode", () => false);
installQuizVoice();
installExercises();
installInterviewEvents();

const question = { question: "Which organelle makes energy?", choices: ["Nucleus", "Mitochondrion"], answer: 1 };

function quiz(fields) {
  return { items: [question, { ...question }], index: 0, finished: false, closed: false, ...fields };
}

test("the hold key answers whichever study tool waits for a spoken answer", () => {
  const cases = [
    ["nothing is open", {}, false],
    ["a quiz shows its first question", { quiz: quiz() }, true],
    ["a quiz shows its last question", { quiz: quiz({ index: 1 }) }, true],
    ["a quiz is still on its set-up", { quiz: quiz({ items: [] }) }, false],
    ["a quiz shows its result", { quiz: quiz({ index: 2, finished: true }) }, false],
    ["a quiz was closed", { quiz: quiz({ closed: true }) }, false],
    ["an exercise answer is being captured", { capture: { submit() {} } }, true],
    ["an interview waits for a spoken answer", { interview: { phase: "awaiting", mode: "voice" } }, true],
    ["an interview coach speaks in a mock interview", { interview: { phase: "coaching-speaking", mode: "mock" } }, true],
    ["an interview waits for a written answer", { interview: { phase: "awaiting", mode: "text" } }, false],
    ["an interview is still being set up", { interview: { phase: "setup", mode: "voice" } }, false],
    ["an interview was closed", { interview: { phase: "awaiting", mode: "voice", closed: true } }, false],
  ];
  for (const [what, { quiz: open = null, capture = null, interview = null }, expected] of cases) {
    setActiveQuiz(open);
    pageState.exerciseVoiceCapture = capture;
    pageState.interviewSession = interview && { closed: false, ...interview };
    assert.equal(fire("holdAnswerMode"), expected, what);
  }
  setActiveQuiz(null);
  pageState.exerciseVoiceCapture = null;
  pageState.interviewSession = null;
});
