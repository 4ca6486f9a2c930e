// The reader's text logic: the word normaliser shared by matching and
// highlighting, the PDF sentence splitter, and the match of a spoken line to
// the PDF sentence it explains.
const kWordRun = /[\p{L}\p{N}\p{M}]+/gu;
// A word piece for highlighting: a run, optionally joined to another by an
// apostrophe ("learner's").
const kWordPiece = /[\p{L}\p{N}\p{M}]+(?:['’][\p{L}\p{N}\p{M}]+)?/gu;

const kStopWords = new Set(
  ("about after again all also among and are because been being between both but can could did does doing each " +
    "either for from had has have her here him his how into its itself may might more most much must neither not " +
    "now off once only other our out over same she should since some such than that the their them then there " +
    "these they this those through too under until very was were what when where which while who why will with " +
    "would your you").split(" "),
);

const kSurrogatePair = /[\uD800-\uDBFF][\uDC00-\uDFFF]/gu;

// Code points, counted without splitting the word into an array.
function letters(word) {
  let n = word.length;
  if (/[\uD800-\uDBFF]/u.test(word)) n -= (word.match(kSurrogatePair) || []).length;
  return n;
}

function normaliseWord(word) {
  if (!word.endsWith("s")) return word;
  const n = letters(word);
  if (n > 5 && word.endsWith("ies")) return word.slice(0, -3) + "y";
  if (n > 5 && (word.endsWith("ches") || word.endsWith("shes") || word.endsWith("xes") || word.endsWith("zes") || word.endsWith("oes"))) {
    return word.slice(0, -2);
  }
  if (n > 4 && !(word.endsWith("ss") || word.endsWith("is") || word.endsWith("us"))) return word.slice(0, -1);
  return word;
}

// The normalised content words of a text, in order (repeats kept).
export function visualWords(text) {
  const words = [];
  for (const [run] of String(text ?? "").toLowerCase().matchAll(kWordRun)) {
    const word = normaliseWord(run);
    if (letters(word) > 2 && !kStopWords.has(word)) words.push(word);
  }
  return words;
}

// The text cut into word pieces and the text between them:
// [{text, word: true|false}], in order, covering the whole text.
export function wordPieces(text) {
  const source = String(text ?? "");
  const pieces = [];
  let at = 0;
  for (const match of source.matchAll(kWordPiece)) {
    if (match.index > at) pieces.push({ text: source.slice(at, match.index), word: false });
    pieces.push({ text: match[0], word: true });
    at = match.index + match[0].length;
  }
  if (at < source.length) pieces.push({ text: source.slice(at), word: false });
  return pieces;
}

// Whether a word piece is one of `words` (a Set of normalised words).
export function pieceMatches(piece, words) {
  const first = visualWords(piece)[0];
  return first !== undefined && words.has(first);
}

// --- sentence splitting ------------------------------------------------------

const kCandidate = /[.?!।॥]+["”’)\]]*(?=\s)/gu;
const kNeverAfter = new Set(
  ("mr mrs ms dr prof sr jr st vs v e.g i.e cf viz approx ca al hon shri smt sh col gen lt capt rev mt ft govt " +
    "dept jan feb apr aug sept sep oct nov dec").split(" "),
);
const kBeforeCapital = new Set("etc inc ltd co a.m p.m u.s u.k u.n".split(" "));
const kBeforeNumber = new Set(
  "no nos art arts sec secs fig figs eq eqs ch chap vol pp p para paras cl sch reg rule order".split(" "),
);
const kDottedShortForm = /^(?:\p{L}\.){1,3}\p{L}$/u;

// The white-space-separated word that ends line[0, end).
function lastWord(line, end) {
  let start = end;
  while (start > 0 && !/\s/u.test(line[start - 1])) start -= 1;
  return line.slice(start, end).replace(/^[("“‘'[]+/u, "").replace(/[.?!]+$/u, "");
}

// The first character after `from` that is not white space, or undefined.
function nextVisible(line, from) {
  for (let i = from; i < line.length; i += 1) if (!/\s/u.test(line[i])) return line[i];
  return undefined;
}

// Whether a full stop at line[at] (its run ending at `end`) ends a sentence.
function stopBreaks(line, at, end) {
  const next = nextVisible(line, end);
  if (next === undefined) return true;
  const word = lastWord(line, at);
  if (/^\p{Lu}$/u.test(word)) return false;
  const lower = word.toLowerCase();
  if (kNeverAfter.has(lower)) return false;
  if (kBeforeCapital.has(lower)) return /\p{Lu}/u.test(next);
  if (kBeforeNumber.has(lower) && /[\p{Nd}(IVXivx]/u.test(next)) return false;
  if (kDottedShortForm.test(word)) return false;
  if (/\p{Ll}/u.test(next)) return false;
  return true;
}

function lineSentences(line, out) {
  let start = 0;
  for (const match of line.matchAll(kCandidate)) {
    const end = match.index + match[0].length;
    const splits = match[0][0] !== "." || stopBreaks(line, match.index, end);
    if (!splits) continue;
    const piece = line.slice(start, end).trim();
    if (piece) out.push(piece);
    start = end;
  }
  const rest = line.slice(start).trim();
  if (rest) out.push(rest);
}

// The sentences of a page text, in order.
export function sourceSentences(text) {
  const sentences = [];
  for (const line of String(text ?? "").split(/[\r\n]+/u)) lineSentences(line, sentences);
  return sentences;
}

// --- matching ----------------------------------------------------------------

function overlap(a, b) {
  let shared = 0;
  for (const word of a) if (b.has(word)) shared += 1;
  return shared;
}

function ratio(shared, a, b) {
  return shared / Math.max(1, a + b - shared);
}

// The pages whose sentences may match: the active page in the two-page book
// (for a brief style, every page from it to the end of its teaching range);
// every fetched page in the full-width layout.
export function candidatePages({ layout, brief, activePage, teachingRange, bookId, fetched }) {
  if (brief && teachingRange && teachingRange.bookId === bookId) {
    const pages = new Set();
    for (const page of fetched) if (page >= activePage && page <= teachingRange.end) pages.add(page);
    if (pages.size) return pages;
  }
  // The flat layout shows the pages around the narrated one, but the line
  // is matched on the narrated page whenever it is there.
  if (layout !== "book" && !fetched.includes(activePage)) return new Set(fetched);
  return new Set([activePage]);
}

// The best PDF sentence for a spoken line. `pages` are [{page, text}] in
// order; sentence indexes count across them. `anchor` is the last match
// {page, idx} or null. Answers {sentences: [{page, idx, text}], best} where
// best is {page, idx, text, shared: Set} or null when no candidate shares a
// word with the spoken line.
export function matchSpokenLine({ pages, spoken, context = "", anchor = null, candidates = null }) {
  const spokenWords = new Set(visualWords(spoken));
  const contextWords = new Set(visualWords(context));
  const sentences = [];
  for (const { page, text } of Array.isArray(pages) ? pages : []) {
    for (const sentence of sourceSentences(text)) sentences.push({ page, idx: sentences.length, text: sentence });
  }
  const scored = [];
  for (const sentence of sentences) {
    if (candidates && !candidates.has(sentence.page)) continue;
    const words = new Set(visualWords(sentence.text));
    const shared = overlap(words, spokenWords);
    let score = ratio(shared, spokenWords.size, words.size);
    if (contextWords.size) score += 0.3 * ratio(overlap(words, contextWords), contextWords.size, words.size);
    let dist = Infinity;
    if (anchor && anchor.page === sentence.page) {
      dist = sentence.idx - anchor.idx;
      if (score > 0) score += dist >= 0 ? 0.03 - Math.min(dist, 12) * 0.002 : -0.05;
    }
    scored.push({ sentence, words, shared, score, dist: Math.abs(dist) });
  }
  scored.sort((a, b) => b.score - a.score || b.shared - a.shared || a.dist - b.dist);
  const top = scored.find((entry) => entry.shared > 0);
  if (!top) return { sentences, best: null };
  const shared = new Set([...top.words].filter((word) => spokenWords.has(word)));
  return { sentences, best: { ...top.sentence, shared } };
}

// --- the concept card ---------------------------------------------------------

// The lines of a book overview after a line reading "Key ideas", bullets
// stripped.
export function keyIdeas(overview) {
  const lines = String(overview ?? "").split(/\r?\n/u);
  const at = lines.findIndex((line) => /^\s*key ideas\s*:?\s*$/iu.test(line));
  if (at < 0) return [];
  return lines
    .slice(at + 1)
    .map((line) => line.trim().replace(/^[•*-]\s*/u, "").trim())
    .filter(Boolean);
}

// The idea that best shares words with the spoken line, or null.
export function activeIdea(ideas, spoken) {
  const spokenWords = new Set(visualWords(spoken));
  let best = null;
  let bestScore = 0;
  for (const idea of ideas) {
    const words = new Set(visualWords(idea));
    const shared = overlap(words, spokenWords);
    const score = ratio(shared, words.size, spokenWords.size);
    if (score > bestScore) {
      best = idea;
      bestScore = score;
    }
  }
  return best;
}

// The first five distinct normalised words of a text.
export function keyTerms(text) {
  return [...new Set(visualWords(text))].slice(0, 5);
}
