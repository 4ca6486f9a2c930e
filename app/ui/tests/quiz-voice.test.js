import { test } from "node:test";
import assert from "node:assert/strict";
import { installQuizVoice } from "../page/quiz-voice.js";
import { fire, provide } from "../page/hooks.js";

// The layer goes once over a base that records into the current stage.
let seen = null;
provide("showEvent", (event) => seen.base.push(event));
installQuizVoice();

// The layer over a stand-in page: what reaches the base handler, the quiz's
// advance calls and the commands sent.
function stage({ format = "multiple_choice", capture = null } = {}) {
  seen = { base: [], advanced: [], rendered: 0, commands: [], toasts: [] };
  const quiz = {
    format,
    items: [{ question: "Which organelle makes energy?", choices: ["Nucleus", "Mitochondrion", "Ribosome", "Golgi"], answer: 1 }],
    index: 0,
    selected: null,
    speak: true,
    finished: false,
    closed: false,
    heard: "",
    listening: false,
    panel: null,
  };
  globalThis.window = {
    questionQuiz: quiz,
    exerciseVoiceCapture: capture,
    guidedExercise: null,
    toast: (text) => seen.toasts.push(text),
    invoke: (command, args) => {
      seen.commands.push([command, args]);
      return Promise.resolve(null);
    },
    advanceQuestionQuiz: (q, answer) => seen.advanced.push(answer),
    renderQuestionQuizItem: () => (seen.rendered += 1),
  };
  return { quiz, seen, send: (event) => fire("showEvent", event) };
}

const said = (text) => ({ QuizTranscript: { text } });

test("spoken options answer the question; unmatched words say what was heard", () => {
  const { quiz, seen, send } = stage();
  send(said("option two"));
  assert.deepEqual(seen.advanced, [1]);
  send(said("I think it is a kind of thing"));
  assert.equal(quiz.heard, 'Heard: "I think it is a kind of thing". Could not match an option. Tap your choice or hold to try again.');
  send(said("I think it is a mitochondrion"));
  assert.deepEqual(seen.advanced, [1, 1]);
  assert.deepEqual(seen.base, []);
});

test("a request to repeat submits nothing and reads the question again", async () => {
  const { quiz, seen, send } = stage({ format: "open" });
  send(said("Repeat the question please"));
  await Promise.resolve();
  assert.deepEqual(seen.advanced, []);
  assert.match(quiz.heard, /^Question repeated\./);
  assert.deepEqual(seen.commands.map((c) => c[0]), ["quiz_speech"]);
  assert.equal(seen.commands[0][1].text, "Which organelle makes energy?");
  send(said("It makes energy"));
  assert.deepEqual(seen.advanced, ["It makes energy"]);
});

test("an armed exercise capture takes the transcript before the quiz", async () => {
  const input = { value: "", dispatchEvent: () => {} };
  const capture = { input, status: { textContent: "" }, mic: { textContent: "" }, submit: () => {} };
  const { seen, send } = stage({ capture });
  send("QuizListening");
  assert.equal(capture.mic.textContent, "Listening… release to finish");
  send(said("Plants make food"));
  assert.equal(input.value, "Plants make food");
  assert.equal(capture.status.textContent, "Answer captured. Checking it now…");
  assert.deepEqual(seen.advanced, []);
  assert.equal(window.exerciseVoiceCapture, null);
});

test("after the quiz finished its events are swallowed; others pass on", () => {
  const { quiz, seen, send } = stage();
  quiz.finished = true;
  send(said("b"));
  send({ Notice: "hello" });
  assert.deepEqual(seen.advanced, []);
  assert.deepEqual(seen.base, [{ Notice: "hello" }]);
});
