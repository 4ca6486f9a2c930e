// Searching a book in the page: pages scored by weighted tokens (texts,
// headings, the tutor's scripts, saved notes, section titles and the trail),
// sentences scored for passage requests, and the choice of a script sentence
// for a picked text.
import { phraseOf, toks } from "./nav-words.js";
import { visualWords } from "./reader-text.js";

export const kSearchPageLimit = 1500;
const kMinPageScore = 0.42;

function weigh(map, text, weight) {
  for (const token of toks(text)) if (!(map.get(token) >= weight)) map.set(token, weight);
}

// The index of a book's pages: [{page, text, heading, script, notes,
// sectionTitles}] → per page its token weights and the phrase texts.
export function buildSearchIndex(pages) {
  const docs = [];
  const postings = new Map();
  for (const p of pages) {
    const weights = new Map();
    weigh(weights, p.text, 1);
    for (const line of p.script ?? []) weigh(weights, line, 1.6);
    for (const note of p.notes ?? []) weigh(weights, note, 2);
    weigh(weights, p.heading, 3);
    for (const title of p.sectionTitles ?? []) weigh(weights, title, 3.2);
    const at = docs.length;
    for (const token of weights.keys()) {
      if (!postings.has(token)) postings.set(token, []);
      postings.get(token).push(at);
    }
    docs.push({
      page: p.page,
      weights,
      headingPhrase: phraseOf([p.heading ?? "", ...(p.sectionTitles ?? [])].join(" | ")),
      textPhrase: phraseOf(p.text),
    });
  }
  return { docs, postings, byPage: new Map(docs.map((d, i) => [d.page, i])) };
}

function trailWeights(trail, talked) {
  const byPage = new Map();
  for (const entry of trail ?? []) {
    if (!entry || !(talked || entry.kind === "qa")) continue;
    const page = Number(entry.page);
    if (!byPage.has(page)) byPage.set(page, new Map());
    weigh(byPage.get(page), entry.text, talked ? 3 : 2);
  }
  return byPage;
}

// The best page for a query: {page, score} or null. Only pages holding a
// query token can reach the bar, so only those are scored.
export function navSearchIndex(index, query, { current = 1, behind = false, talked = false, trail = [] } = {}) {
  const wanted = [...new Set(toks(query))];
  if (!wanted.length || !index.docs.length) return null;
  const extra = trailWeights(trail, talked);
  const holders = new Map(); // token → Set of doc positions
  for (const token of wanted) {
    const set = new Set(index.postings.get(token) ?? []);
    for (const [page, weights] of extra) if (weights.has(token) && index.byPage.has(page)) set.add(index.byPage.get(page));
    holders.set(token, set);
  }
  const weightOf = (at, token) => {
    const doc = index.docs[at];
    return Math.max(doc.weights.get(token) ?? 0, extra.get(doc.page)?.get(token) ?? 0);
  };
  const n = index.docs.length;
  const idf = new Map(wanted.map((t) => [t, Math.log(1 + n / (1 + holders.get(t).size))]));
  const total = 1.35 * [...idf.values()].reduce((a, b) => a + b, 0) || 1;
  const phrase = phraseOf(query);
  const candidates = new Set();
  for (const set of holders.values()) for (const at of set) candidates.add(at);
  let best = null;
  for (const at of [...candidates].sort((a, b) => a - b)) {
    const doc = index.docs[at];
    let sum = 0;
    for (const token of wanted) {
      if (!holders.get(token).has(at)) continue;
      const w = weightOf(at, token);
      sum += idf.get(token) * Math.min(1, w / 3) + 0.35 * idf.get(token);
    }
    let score = sum / total;
    if (phrase.length > 3) {
      if (doc.headingPhrase.includes(phrase)) score += 0.5;
      else if (doc.textPhrase.includes(phrase)) score += 0.2;
    }
    if (behind && doc.page <= current) score += 0.06;
    if (
      !best ||
      score > best.score + 1e-6 ||
      (Math.abs(score - best.score) <= 1e-6 && Math.abs(doc.page - current) < Math.abs(best.page - current))
    ) {
      best = { page: doc.page, score };
    }
  }
  return best && best.score >= kMinPageScore ? best : null;
}

// --- passages -------------------------------------------------------------------------------

// The score of one sentence for a passage query.
export function sentenceScore(sentence, wanted, phrase) {
  const own = new Set(toks(sentence));
  let held = 0;
  for (const token of wanted) if (own.has(token)) held += 1;
  let score = held / wanted.length;
  if (phrase.length > 3 && phraseOf(sentence).includes(phrase)) score += 0.6;
  score -= 0.002 * Math.max(0, own.size - 30);
  return score;
}

// The best sentence of one scope: candidates [{page, text, idx?, rel?, kind:
// "script"|"pdf"}]; `onPage` uses the current page's lower bar.
export function bestSentence(candidates, query, onPage) {
  const wanted = [...new Set(toks(query))];
  if (!wanted.length) return null;
  const phrase = phraseOf(query);
  let best = null;
  for (const c of candidates) {
    const score = sentenceScore(c.text, wanted, phrase) - (c.kind === "pdf" ? 0.01 : 0);
    if (!best || score > best.score) best = { ...c, score };
  }
  const bar = onPage ? 0.5 : wanted.length <= 2 ? 0.99 : 0.66;
  return best && best.score >= bar ? best : null;
}

// Tries the scopes in order (the first is the current page).
export function sentenceSearchScopes(scopes, query) {
  for (let i = 0; i < scopes.length; i += 1) {
    const hit = bestSentence(scopes[i], query, i === 0);
    if (hit) return hit;
  }
  return null;
}

function collapsed(text) {
  return String(text ?? "").replace(/\s+/gu, " ").trim().toLowerCase();
}

function jaccard(a, b) {
  const left = new Set(a);
  const right = new Set(b);
  let shared = 0;
  for (const w of left) if (right.has(w)) shared += 1;
  const union = left.size + right.size - shared;
  return union > 0 ? shared / union : 0;
}

// The script sentence a picked text stands for.
export function matchScriptIndex(text, sentences, rel = null) {
  const list = Array.isArray(sentences) ? sentences : [];
  const wanted = collapsed(text);
  const exact = list.findIndex((s) => collapsed(s) === wanted);
  if (exact >= 0) return exact;
  const words = visualWords(text);
  let best = 0;
  let bestScore = -Infinity;
  list.forEach((sentence, i) => {
    let score = jaccard(words, visualWords(sentence));
    if (rel !== null && rel !== undefined && list.length > 1) score += 0.18 * (1 - Math.abs(rel - i / (list.length - 1)));
    if (score > bestScore) {
      bestScore = score;
      best = i;
    }
  });
  return best;
}

// The sentence of `pages` ([{page, sentences}]) a note's text best matches:
// {page, sentence, score} or null below 0.08.
export function bestSourceMatch(pages, text) {
  const words = new Set(visualWords(text));
  let best = null;
  for (const { page, sentences } of pages ?? []) {
    for (const sentence of sentences ?? []) {
      const own = new Set(visualWords(sentence));
      let shared = 0;
      for (const w of own) if (words.has(w)) shared += 1;
      if (!shared) continue;
      const score = shared / (words.size + own.size - shared);
      if (!best || score > best.score) best = { page, sentence, score };
    }
  }
  return best && best.score >= 0.08 ? best : null;
}
