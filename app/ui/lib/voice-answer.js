// Spoken answers: the normal form of an utterance, the rule that maps words
// to one of a question's choices, and the rule that tells a request for help
// ("repeat the question", "I don't know") from an answer.

export function normAns(text) {
  return String(text ?? "")
    .toLowerCase()
    .replace(/[^a-z0-9 ]/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

const kOptionIndex = {
  a: 0, 1: 0, one: 0, first: 0,
  b: 1, 2: 1, two: 1, second: 1,
  c: 2, 3: 2, three: 2, third: 2,
  d: 3, 4: 3, four: 3, fourth: 3,
};
const kOptionPattern =
  /\b(?:(option|answer|choice|letter|number)(?:\s+is)?\s*)?(a|b|c|d|1|2|3|4|one|two|three|four|first|second|third|fourth)\b/gi;
const kLetters = new Set(["a", "b", "c", "d"]);

// An option named anywhere in the utterance. A lone letter counts only when
// it is the whole utterance or follows a word such as "option": the article
// in "it is a mitochondrion" is not a choice.
function explicitOption(text) {
  const whole = normAns(text);
  for (const match of String(text ?? "").matchAll(kOptionPattern)) {
    const token = match[2].toLowerCase();
    if (kLetters.has(token) && !match[1] && whole !== token) continue;
    return kOptionIndex[token];
  }
  return null;
}

function hasWord(text, words) {
  return new RegExp(`\\b(?:${words.join("|")})\\b`, "i").test(String(text ?? ""));
}

function yesNoChoice(text, choices) {
  if (hasWord(text, ["true", "yes", "correct", "right"])) {
    const at = choices.findIndex((c) => hasWord(c, ["true", "yes"]));
    return at >= 0 ? at : 0;
  }
  if (hasWord(text, ["false", "no", "incorrect", "wrong"])) {
    const at = choices.findIndex((c) => hasWord(c, ["false", "no"]));
    return at >= 0 ? at : 1;
  }
  return null;
}

function longWords(text) {
  return String(text ?? "")
    .toLowerCase()
    .split(/[^a-z0-9_]+/)
    .filter((w) => w.length > 2);
}

function overlapChoice(text, choices) {
  const said = longWords(text);
  let best = -1;
  let bestCount = 0;
  choices.forEach((choice, index) => {
    const words = new Set(longWords(choice));
    let count = 0;
    for (const word of said) if (words.has(word)) count += 1;
    if (count > bestCount) {
      best = index;
      bestCount = count;
    }
  });
  return bestCount >= 1 ? best : null;
}

// The choice index the utterance names, or null. The first step that yields
// an index decides, even an index beyond the choices (the caller refuses it).
export function choiceFromUtterance(text, choices, format) {
  const list = Array.isArray(choices) ? choices.map((c) => String(c ?? "")) : [];
  const explicit = explicitOption(text);
  if (explicit !== null) return explicit;
  if (format === "true_false" || list.length === 2) {
    const yesNo = yesNoChoice(text, list);
    if (yesNo !== null) return yesNo;
  }
  const said = normAns(text);
  if (said) {
    const equal = list.findIndex((c) => normAns(c) === said);
    if (equal >= 0) return equal;
  }
  return overlapChoice(text, list);
}

const kCoachingPatterns = [
  /^(?:(?:please|hey)[,\s]+)?(?:(?:can|could|would) you\s+(?:please\s+)?)?(?:repeat|rephrase|clarify|explain|simplify|help me understand)\b/,
  /^what do you mean\b/,
  /^what does\b.*\bmean\b/,
  /^i (?:still )?(?:don't|do not) understand (?:the|this|that) question\b/,
  /^(?:give me (?:a hint|an example)|show me (?:an example|the answer))\b/,
  /^(?:i don't know|i do not know|i have no idea|not sure)[.!?]*$/,
];

// A request to repeat, explain or help, not an answer.
export function isInterviewCoachingQuery(text) {
  const said = String(text ?? "").trim().toLowerCase().replace(/[\u2018\u2019]/g, "'");
  return kCoachingPatterns.some((pattern) => pattern.test(said));
}

// What an interview utterance does: "coach", "clarify" (mock) or "answer".
export function interviewSpeechAction(mode, text) {
  if (mode === "study" || mode === "tutor") return "coach";
  if (!isInterviewCoachingQuery(text)) return "answer";
  return mode === "mock" ? "clarify" : "coach";
}
