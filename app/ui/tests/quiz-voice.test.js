import { test } from "node:test";
import assert from "node:assert/strict";
import { installQuizVoice, setActiveQuiz } from "../page/tools/tools.js";
import { fire, provide, setInvoke, pageState } from "../page/base/base.js";

// The layer goes once over a base that records into the current stage.
let seen = null;
provide("showEvent", (event) => seen.base.push(event));
provide("toast", (text) => seen.toasts.push(text));
installQuizVoice();

// Node has no page: drawn nodes take any property and call and draw nothing.
function inertNode() {
  const own = {};
  return new Proxy(() => {}, {
    get: (target, key) => (key in own ? own[key] : key === Symbol.toPrimitive ? () => "" : inertNode()),
    set: (target, key, value) => {
      own[key] = value;
      return true;
    },
    apply: () => inertNode(),
  });
}
globalThis.document = inertNode();
globalThis.Event = class {};

// The layer over the real quiz with a stand-in core: what reaches the base
// handler, the answers the quiz takes and the commands sent. Switching the
// quiz input on for the next question never answers, so a quiz stops there.
function stage({ format = "multiple_choice", capture = null } = {}) {
  seen = { base: [], commands: [], toasts: [] };
  const item = { question: "Which organelle makes energy?", choices: ["Nucleus", "Mitochondrion", "Ribosome", "Golgi"], answer: 1 };
  const quiz = {
    format,
    items: [item, { ...item }],
    count: 2,
    answers: [],
    extraBooks: [],
    index: 0,
    selected: null,
    speak: true,
    finished: false,
    closed: false,
    heard: "",
    listening: false,
    panel: inertNode(),
  };
  setActiveQuiz(quiz);
  pageState.exerciseVoiceCapture = capture;
  pageState.guidedExercise = null;
  setInvoke((command, args) => {
    seen.commands.push([command, args]);
    return command === "set_quiz_input" && args.active ? new Promise(() => {}) : Promise.resolve(null);
  });
  return { quiz, seen, send: (event) => fire("showEvent", event) };
}

const settled = () => new Promise((resolve) => setImmediate(resolve));

const said = (text) => ({ QuizTranscript: { text } });

test("spoken options answer the question; unmatched words say what was heard", async () => {
  const first = stage();
  first.send(said("I think it is a kind of thing"));
  assert.equal(first.quiz.heard, 'Heard: "I think it is a kind of thing". Could not match an option. Tap your choice or hold to try again.');
  first.send(said("option two"));
  await settled();
  assert.deepEqual(first.quiz.answers, [1]);
  const second = stage();
  second.send(said("I think it is a mitochondrion"));
  await settled();
  assert.deepEqual(second.quiz.answers, [1]);
  assert.deepEqual(second.seen.base, []);
});

test("a request to repeat submits nothing and reads the question again", async () => {
  const { quiz, seen, send } = stage({ format: "open" });
  send(said("Repeat the question please"));
  await settled();
  assert.deepEqual(quiz.answers, []);
  assert.match(quiz.heard, /^Question repeated\./);
  assert.deepEqual(seen.commands.map((c) => c[0]), ["quiz_speech"]);
  assert.equal(seen.commands[0][1].text, "Which organelle makes energy?");
  send(said("It makes energy"));
  await settled();
  assert.deepEqual(quiz.answers, ["It makes energy"]);
});

test("an armed exercise capture takes the transcript before the quiz", async () => {
  const input = { value: "", dispatchEvent: () => {} };
  const capture = { input, status: { textContent: "" }, mic: { textContent: "" }, submit: () => {} };
  const { quiz, send } = stage({ capture });
  send("QuizListening");
  assert.equal(capture.mic.textContent, "Listening… release to finish");
  send(said("Plants make food"));
  assert.equal(input.value, "Plants make food");
  assert.equal(capture.status.textContent, "Answer captured. Checking it now…");
  await settled();
  assert.deepEqual(quiz.answers, []);
  assert.equal(pageState.exerciseVoiceCapture, null);
});

test("after the quiz finished its events are swallowed; others pass on", async () => {
  const { quiz, seen, send } = stage();
  quiz.finished = true;
  send(said("b"));
  send({ Notice: "hello" });
  await settled();
  assert.deepEqual(quiz.answers, []);
  assert.deepEqual(seen.base, [{ Notice: "hello" }]);
});
