// The right page's tutor notes: cards built from the stored page script (or
// from the PDF text while the script is not written yet), the match of a
// spoken sentence to its card, and the small rules of the sticky notes.
import { sourceSentences, visualWords } from "./reader-text.js";

export const kNotesCacheLimit = 80;

// Lower case; everything but letters, numbers, marks and white space becomes
// a space; white-space runs collapse.
export function pfNorm(text) {
  return String(text ?? "")
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\p{M}\s]/gu, " ")
    .replace(/\s+/gu, " ")
    .trim();
}

function wordSet(text) {
  return new Set(visualWords(text));
}

function wordCount(text) {
  return String(text ?? "").split(/\s+/u).filter(Boolean).length;
}

export function notesCacheKey(bookId, mode, page) {
  return `${bookId}:${mode || "default"}:${page}`;
}

export function olderNotesCacheKey(bookId, page) {
  return `${bookId}:${page}`;
}

// The notes entries of the last pages, oldest dropped past the limit.
export class NotesCache {
  constructor(limit = kNotesCacheLimit) {
    this.limit = limit;
    this.map = new Map();
  }

  get(key) {
    return this.map.get(key);
  }

  set(key, entry) {
    this.map.set(key, entry);
    while (this.map.size > this.limit) this.map.delete(this.map.keys().next().value);
  }

  clear() {
    this.map.clear();
  }

  get size() {
    return this.map.size;
  }
}

// --- script cards ------------------------------------------------------------

// How many cards n script sentences make.
export function scriptCardCount(n) {
  if (n <= 0) return 0;
  return Math.max(Math.min(3, n), Math.min(8, Math.round(n / 2.5)));
}

// The sentence counts of the cards, in order (10 sentences: 3, 2, 3, 2).
export function scriptCardGroups(n) {
  const count = scriptCardCount(n);
  const groups = [];
  let taken = 0;
  for (let c = 0; c < count; c += 1) {
    const size = Math.round((n - taken) / (count - c));
    if (size > 0) groups.push(size);
    taken += size;
  }
  return groups;
}

export function scriptCards(sentences) {
  const clean = (Array.isArray(sentences) ? sentences : []).map((s) => String(s ?? "").trim()).filter(Boolean);
  const cards = [];
  let at = 0;
  for (const size of scriptCardGroups(clean.length)) {
    const sents = clean.slice(at, at + size);
    at += size;
    const text = sents.join(" ");
    cards.push({ kind: "s", script: true, sents, text, src: sents[0], words: wordSet(text) });
  }
  return cards;
}

// Live cards: one per transcript key of the page, the spoken sentence last.
export function liveCards(lines) {
  return lines.map(({ text }) => {
    const clean = String(text ?? "").trim();
    return { kind: "s", script: true, sents: [clean], text: clean, src: clean, words: wordSet(clean) };
  });
}

// The transcript lines of one page and style, one per key (a later line
// replaces an earlier one's text), with the spoken sentence under its key.
export function liveLines(lines, page, modePrefix, spoken) {
  const byKey = new Map();
  for (const line of Array.isArray(lines) ? lines : []) {
    if (!line || line.k !== "n" || Number(line.page) !== Number(page)) continue;
    if (!String(line.key ?? "").startsWith(modePrefix + "|")) continue;
    if (byKey.has(line.key)) byKey.get(line.key).text = line.text;
    else byKey.set(line.key, { key: line.key, text: line.text });
  }
  if (spoken && spoken.text) {
    if (byKey.has(spoken.key)) byKey.get(spoken.key).text = spoken.text;
    else byKey.set(spoken.key, { key: spoken.key, text: spoken.text });
  }
  return [...byKey.values()].filter((line) => String(line.text ?? "").trim());
}

// The transcript key of a narrated sentence: style, page and index (or "r").
export function transcriptKey(mode, page, sentenceIndex) {
  const index = Number.isInteger(sentenceIndex) ? String(sentenceIndex) : "r";
  return `${mode || "study"}|${page}|${index}`;
}

// --- PDF cards ---------------------------------------------------------------

const kConnective =
  /^(however|hence|thus|therefore|also|in addition|moreover|further|furthermore|so|now|similarly|in fact|as a result)\b,?\s*/iu;
const kClauseCut = /,\s+(?:which|where|while|whereas|although|and this)\b|;\s/iu;

export function pfCondense(sentence) {
  let text = String(sentence ?? "").trim().replace(kConnective, "");
  text = text.charAt(0).toUpperCase() + text.slice(1);
  const words = text.split(/\s+/u).filter(Boolean);
  if (words.length <= 34) return text;
  const cut = kClauseCut.exec(text);
  if (cut && cut.index > 40) return text.slice(0, cut.index).replace(/[,;:]$/u, "") + ".";
  return words.slice(0, 32).join(" ").replace(/[,;:]$/u, "") + "…";
}

const kDefinition = /\b(?:is|are|was|were)\s+(?:called|known\s+as|termed|named|defined\s+as)\b|\b(?:refers?\s+to|defined\s+as|means?)\b/iu;
const kIsA = /\b(?:is|are)\s+(?:a|an|the)\b/iu;
const kExplains =
  /\b(?:because|therefore|hence|responsible\s+for|function|consists?\s+of|composed\s+of|divided\s+into|classified\s+into|types?|kinds?|includes?|such\s+as|example|produce|form)\b|(?:^|[^\p{L}])e\.g\./iu;
const kCapitalWord = /\s\p{Lu}\p{L}{3,}/u;
const kWeakStart = /^(?:you have|let us|let['’]s|see\s|figure|fig\.|read\s|in this chapter|in this section|look at|try\s)/iu;

export function pfScoreSentence(sentence) {
  const text = String(sentence ?? "");
  let score = 0;
  if (kDefinition.test(text)) score += 3;
  if (kIsA.test(text)) score += 1.6;
  if (kExplains.test(text)) score += 1.4;
  if (/\d/u.test(text)) score += 0.6;
  if (kCapitalWord.test(text.slice(1))) score += 0.6;
  if (kWeakStart.test(text.trim())) score -= 3;
  const words = wordCount(text);
  if (words > 46) score -= 1;
  if (words < 7) score -= 1.5;
  return score;
}

export function isNoteHeading(line) {
  const text = String(line ?? "");
  if (/^\d+(?:\.\d+)+\s+\S/u.test(text) && text.length < 70) return true;
  if (/^(?:chapter|unit|part)\s+\S/iu.test(text) && text.length < 70) return true;
  return text.length < 48 && !/[.!?]$/u.test(text) && wordCount(text) <= 7;
}

export function pfPageNoteItems(pageText) {
  const items = [];
  for (const raw of String(pageText ?? "").split(/\n/u)) {
    const line = raw.trim();
    if (!line) continue;
    if (isNoteHeading(line)) {
      items.push({ kind: "h", text: line });
      continue;
    }
    for (const sentence of sourceSentences(line)) {
      if (wordCount(sentence) < 4) continue;
      const text = pfCondense(sentence);
      items.push({ kind: "s", src: sentence, text, score: pfScoreSentence(sentence), words: wordSet(text) });
    }
  }
  const sentences = items.map((item, at) => ({ item, at })).filter(({ item }) => item.kind === "s");
  const n = sentences.length;
  const keep = Math.max(Math.min(3, n), Math.min(8, Math.ceil(0.66 * n)));
  const chosen = new Set(
    [...sentences]
      .sort((a, b) => b.item.score - a.item.score || a.at - b.at)
      .slice(0, keep)
      .map(({ at }) => at),
  );
  const result = items.filter((item, at) => item.kind === "h" || chosen.has(at));
  const hasSentence = result.some((item) => item.kind === "s");
  while (hasSentence && result.length > 1 && result[result.length - 1].kind === "h") result.pop();
  return result;
}

// --- where narration is --------------------------------------------------------

function overlapOf(a, b) {
  const shared = new Set();
  for (const word of a) if (b.has(word)) shared.add(word);
  return shared;
}

// The fuzzy card match: {idx, words} or null.
export function pfBestNote(items, spokenWords) {
  let best = null;
  let bestScore = -1;
  items.forEach((item, idx) => {
    if (item.kind !== "s") return;
    const words = item.words instanceof Set ? item.words : wordSet(item.text);
    const shared = overlapOf(words, spokenWords);
    const m = shared.size;
    const score = m / Math.max(1, Math.min(words.size, spokenWords.size) + 0.35 * Math.abs(words.size - spokenWords.size));
    if (score > bestScore) {
      bestScore = score;
      best = { idx, words: shared, score };
    }
  });
  return best && best.score >= 0.22 ? best : null;
}

// The card (and script sentence) narration is on. `spoken` is {text,
// sentenceIndex}; `script` marks a script entry; `anchor` the last matched
// left-page passage text on this page, or null. Answers {idx, sent, words}
// with -1 for none.
export function pfSpokenIn(items, spoken, { script = false, anchor = null } = {}) {
  const none = { idx: -1, sent: -1, words: new Set() };
  const list = Array.isArray(items) ? items : [];
  const text = String(spoken?.text ?? "");
  const norm = pfNorm(text);
  if (!norm) return none;
  const spokenWords = wordSet(text);
  const sentencesOf = (item) => (item.kind === "s" && Array.isArray(item.sents) ? item.sents : []);
  let found = null;

  const index = spoken?.sentenceIndex;
  if (script && Number.isInteger(index) && index >= 0) {
    let at = 0;
    for (let idx = 0; idx < list.length && !found; idx += 1) {
      const sents = sentencesOf(list[idx]);
      if (index < at + sents.length) {
        if (pfNorm(sents[index - at]) === norm) found = { idx, sent: index - at, words: spokenWords };
        break;
      }
      at += sents.length;
    }
  }
  const firstWhere = (test) => {
    for (let idx = 0; idx < list.length; idx += 1) {
      const sent = sentencesOf(list[idx]).findIndex((s) => test(pfNorm(s)));
      if (sent >= 0) return { idx, sent, words: spokenWords };
    }
    return null;
  };
  if (!found) found = firstWhere((s) => s === norm);
  if (!found) {
    const head = norm.slice(0, 60);
    found = firstWhere((s) => s === norm || (norm.length > 24 && (s.startsWith(head) || norm.startsWith(s.slice(0, 60)))));
  }
  const hasScript = list.some((item) => sentencesOf(item).length > 0);
  if (!found && hasScript) {
    let best = null;
    let bestScore = 0;
    list.forEach((item, idx) => {
      sentencesOf(item).forEach((s, sent) => {
        const words = wordSet(s);
        const m = overlapOf(words, spokenWords).size;
        const score = m / Math.max(1, words.size + spokenWords.size - m);
        if (score > bestScore) {
          bestScore = score;
          best = { idx, sent, words: spokenWords };
        }
      });
    });
    if (best && bestScore >= 0.3) found = best;
  }
  let fuzzy = null;
  if (!found) {
    fuzzy = pfBestNote(list, spokenWords);
    if (fuzzy) found = { idx: fuzzy.idx, sent: -1, words: fuzzy.words };
  }
  if ((!found || found.sent < 0) && anchor) {
    const anchorNorm = pfNorm(anchor);
    let idx = -1;
    if (hasScript) idx = pfBestNote(list, wordSet(anchor))?.idx ?? -1;
    else idx = list.findIndex((item) => item.kind === "s" && pfNorm(item.src) === anchorNorm);
    if (idx >= 0) {
      const words = fuzzy && fuzzy.idx === idx ? fuzzy.words : spokenWords;
      found = { idx, sent: -1, words };
    }
  }
  return found ?? none;
}

// The leading term of a card's first sentence: the shortest phrase of 2 to
// 48 characters and at most six words before is, are, has, means... Answers
// {term, rest} or null.
export function pfBoldTerm(text) {
  const source = String(text ?? "");
  const verb = /\s(?:is|are|was|were|forms?|consists?|refers?|means?|contains?|has|have)\b/giu;
  for (const match of source.matchAll(verb)) {
    const term = source.slice(0, match.index);
    if (term.trim().length < 2) continue;
    if (term.length > 48 || wordCount(term) > 6) return null;
    return { term, rest: source.slice(match.index) };
  }
  return null;
}

// --- sticky notes --------------------------------------------------------------

function keyHash(key) {
  let h = 0;
  for (const ch of String(key ?? "")) h = (h * 31 + ch.charCodeAt(0)) | 0;
  return h;
}

export function stickyTilt(key) {
  return ((keyHash(key) % 7) - 3) * 0.55;
}

export function stickyHue(key) {
  return Math.floor(Math.abs(stickyTilt(String(key ?? "") + "h") * 10) % 4);
}

export function isStickyNote(note, askingNote = null) {
  if (!note || note.own !== true || note.deleted) return false;
  if (Array.isArray(note.qa) && note.qa.length) return false;
  if (askingNote && note === askingNote) return false;
  return !/^Question on page \d+$/u.test(String(note.text ?? ""));
}

export function quoteLine(text) {
  const line = String(text ?? "");
  return line.length > 110 ? line.slice(0, 108) + "…" : line;
}
