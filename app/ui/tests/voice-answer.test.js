import { test } from "node:test";
import assert from "node:assert/strict";
import { choiceFromUtterance, interviewSpeechAction, isInterviewCoachingQuery, normAns } from "../lib/voice-answer.js";

const four = ["Nucleus", "Mitochondrion", "Ribosome", "Golgi apparatus"];

test("spoken words map to a choice", () => {
  const table = [
    ["b", four, "multiple_choice", 1],
    ["B.", four, "multiple_choice", 1],
    ["option two", four, "multiple_choice", 1],
    ["Answer C", four, "multiple_choice", 2],
    ["the answer is d", four, "multiple_choice", 3],
    ["letter a", four, "multiple_choice", 0],
    ["I think the third one", four, "multiple_choice", 2],
    ["golgi apparatus", four, "multiple_choice", 3],
    // A lone article is no choice: the words decide.
    ["I think it is a mitochondrion", four, "multiple_choice", 1],
    ["it is a kind of organelle", four, "multiple_choice", null],
    ["yes", ["Vrai", "Faux"], "true_false", 0],
    ["no", ["Vrai", "Faux"], "true_false", 1],
    ["that is wrong", ["True", "False"], "true_false", 1],
    ["correct", ["No", "Yes"], "true_false", 1],
    // A named option beyond the choices still decides; the caller refuses it.
    ["d", ["True", "False"], "true_false", 3],
    ["", four, "multiple_choice", null],
  ];
  for (const [said, choices, format, expected] of table) {
    assert.equal(choiceFromUtterance(said, choices, format), expected, said);
  }
});

test("normAns keeps letters, digits and single spaces", () => {
  assert.equal(normAns("  Golgi-Apparatus!!  2 "), "golgi apparatus 2");
  assert.equal(normAns("Café"), "caf");
});

test("requests for help are told from answers", () => {
  const table = [
    ["Repeat the question", true],
    ["Please, can you repeat that?", true],
    ["hey could you please explain", true],
    ["Can you help me understand this?", true],
    ["What do you mean by latency?", true],
    ["What does idempotent mean here", true],
    ["I still don’t understand the question", true],
    ["give me a hint", true],
    ["show me the answer", true],
    ["I do not know.", true],
    ["not sure?!", true],
    ["I do not know the exact value, but I would measure it.", false],
    ["What I did was add an index", false],
    ["I would inspect logs first.", false],
    ["explanatory variables matter", false],
  ];
  for (const [said, expected] of table) assert.equal(isInterviewCoachingQuery(said), expected, said);
});

test("interview utterances by mode", () => {
  assert.equal(interviewSpeechAction("mock", "Could you repeat the question?"), "clarify");
  assert.equal(interviewSpeechAction("mock", "I would inspect logs first."), "answer");
  assert.equal(interviewSpeechAction("voice", "explain simpler"), "coach");
  assert.equal(interviewSpeechAction("study", "I would inspect logs first."), "coach");
});
