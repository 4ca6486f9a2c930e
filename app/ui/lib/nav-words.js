// Spoken navigation words: the command normaliser (number words become
// digits), whether an utterance is a move through the book rather than a
// question, the search tokens, and the passage and "read from" requests.
import { ownValue } from "./own-key.js";

const kUnits = {
  one: 1, two: 2, three: 3, four: 4, five: 5, six: 6, seven: 7, eight: 8, nine: 9, ten: 10,
  eleven: 11, twelve: 12, thirteen: 13, fourteen: 14, fifteen: 15, sixteen: 16, seventeen: 17,
  eighteen: 18, nineteen: 19,
};
const kTens = { twenty: 20, thirty: 30, forty: 40, fifty: 50, sixty: 60, seventy: 70, eighty: 80, ninety: 90 };
// Words that are a number only when a page, "hundred" or "of" follows.
const kCounted = { a: 1, an: 1, couple: 2, few: 3 };
const kCountedBefore = new Set(["page", "pages", "hundred", "of"]);
const kFirstFillers = ["please", "can you", "could you", "hey", "okay", "ok", "um", "uh", "so"];
const kSecondFillers = ["please", "can you", "could you"];

function dropLeading(text, fillers) {
  for (const filler of fillers) {
    if (text === filler) return "";
    if (text.startsWith(filler + " ")) return text.slice(filler.length + 1);
  }
  return text;
}

const isDigits = (word) => /^\d+$/u.test(word ?? "");

// A number below 100 at `at` ("twenty five", "7", "twelve"): {value, next} or null.
function smallNumber(words, at) {
  const word = words[at];
  if (isDigits(word)) {
    const value = Number(word);
    return value < 100 ? { value, next: at + 1 } : null;
  }
  const tens = ownValue(kTens, word);
  if (tens !== undefined) {
    const unit = ownValue(kUnits, words[at + 1]);
    if (unit !== undefined && unit < 10) return { value: tens + unit, next: at + 2 };
    return { value: tens, next: at + 1 };
  }
  const units = ownValue(kUnits, word);
  if (units !== undefined) return { value: units, next: at + 1 };
  return null;
}

// The number starting at `at`: {value, next} or null.
function readNumber(words, at) {
  const word = words[at];
  let value;
  let next = at + 1;
  if (isDigits(word)) value = Number(word);
  else if (Object.hasOwn(kCounted, word)) {
    if (!kCountedBefore.has(words[at + 1])) return null;
    value = kCounted[word];
    if ((word === "couple" || word === "few") && words[next] === "of") next += 1;
  } else if (word === "hundred") value = 1;
  else if (Object.hasOwn(kTens, word) || Object.hasOwn(kUnits, word)) {
    const small = smallNumber(words, at);
    value = small.value;
    next = small.next;
    if (Object.hasOwn(kTens, word) && next === at + 2) return { value, next };
  } else return null;
  if (word === "hundred") next = at;
  for (;;) {
    if (words[next] === "hundred") {
      value = (value || 1) * 100;
      next += 1;
      const after = words[next] === "and" ? next + 1 : next;
      const rest = smallNumber(words, after);
      if (rest) {
        value += rest.value;
        next = rest.next;
      }
      return { value, next };
    }
    if (value >= 100) {
      const rest = smallNumber(words, next);
      if (rest) return { value: value + rest.value, next: rest.next };
    }
    if (value >= 20 && value < 100 && value % 10 === 0) {
      const unit = ownValue(kUnits, words[next]);
      if (unit !== undefined && unit < 10) return { value: value + unit, next: next + 1 };
    }
    return { value, next };
  }
}

// Lower-case letters, digits, apostrophes and single spaces, without a
// leading filler, with number words read as digits.
export function normCmd(text) {
  let words = String(text ?? "")
    .toLowerCase()
    .replace(/[^a-z0-9' ]/gu, " ")
    .replace(/ +/gu, " ")
    .trim();
  words = dropLeading(dropLeading(words, kFirstFillers), kSecondFillers);
  const list = words ? words.split(" ") : [];
  const out = [];
  for (let at = 0; at < list.length; ) {
    const number = readNumber(list, at);
    if (number) {
      out.push(String(number.value));
      at = number.next;
    } else {
      out.push(list[at]);
      at += 1;
    }
  }
  return out.join(" ");
}

const kPageWords = new Set(["page", "pages"]);
const kMoveWords = new Set(
  "skip jump go move turn flip forward ahead back backward backwards next previous last preceding take open show".split(" "),
);
export const kPassagePhrases = [
  "where it says", "where it said", "where it talks about", "where it mentions", "where it explains",
  "where they say", "the sentence about", "the sentence that says", "the sentence with", "the line about",
  "the line that says", "the line with", "the part that says", "the bit that says",
];
const kTalkedPhrases = ["contents", "where we talked about", "where we were talking about", "where we discussed", "where you explained"];
const kPrefixes = [
  "skip to", "jump to", "go to", "go back to", "take me to", "take me back", "turn to", "flip to", "back to where",
  "go back where", "skip ahead to", "jump ahead to", "jump back to", "skip forward to",
];
const kReadFrom =
  /^(?:read|start reading|start|play|begin|continue|resume|go on|carry on)(?: it| again)? from(?: the)? (.+)$/u;
const kNotAPassage = new Set(["page", "top", "beginning", "start", "here", "there", "this", "that"]);

function hasPhrase(words, phrase) {
  return ` ${words} `.includes(` ${phrase} `);
}

// The wanted words of a passage phrase or a "read from" request, or null.
export function sentenceQuery(words) {
  const text = String(words ?? "");
  for (const phrase of kPassagePhrases) {
    const at = ` ${text} `.indexOf(` ${phrase} `);
    if (at >= 0) {
      const rest = text.slice(at + phrase.length).trim();
      if (rest) return rest;
    }
  }
  const read = kReadFrom.exec(text);
  if (read && !kNotAPassage.has(read[1].split(" ")[0])) return read[1];
  return null;
}

// Whether the (raw) utterance moves through the book.
export function isNavCommand(text) {
  const words = normCmd(text);
  if (!words) return false;
  const list = words.split(" ");
  const has = (word) => list.includes(word);
  if (list.some((w) => kMoveWords.has(w))) {
    if (list.some((w) => kPageWords.has(w)) || has("chapter")) return true;
    if ((has("topic") || has("section") || has("lesson")) && (has("next") || has("skip"))) return true;
  }
  if (sentenceQuery(words) !== null) return true;
  if (kTalkedPhrases.some((phrase) => words.includes(phrase))) return true;
  if (words === "go to" || words === "jump to" || words === "skip to") return false;
  return kPrefixes.some((prefix) => words.startsWith(prefix));
}

// --- search tokens -------------------------------------------------------------------

const kSearchStops = new Set(
  ("the a an of to and or in on at for with about from where we you i was were is are be been talked talking " +
    "discussed spoke explained explain that this those these it its go back jump skip take me part section page " +
    "bit thing stuff called please one").split(" "),
);

function stem(word) {
  let w = word;
  if (w.endsWith("ies")) w = w.slice(0, -3) + "y";
  else if (w.endsWith("sses")) w = w.slice(0, -2);
  else if (w.endsWith("s") && !w.endsWith("ss")) w = w.slice(0, -1);
  if (w.endsWith("ing")) w = w.slice(0, -3);
  else if (w.endsWith("ed")) w = w.slice(0, -2);
  return w;
}

// The search tokens of a text, in order (repeats kept).
export function toks(text) {
  const out = [];
  for (const word of String(text ?? "").toLowerCase().replace(/[^a-z0-9]+/gu, " ").split(" ")) {
    if (word.length < 2 || kSearchStops.has(word)) continue;
    out.push(stem(word));
  }
  return out;
}

// A text reduced for phrase containment: lower-case words of letters and digits.
export function phraseOf(text) {
  return String(text ?? "").toLowerCase().replace(/[^a-z0-9]+/gu, " ").trim();
}
