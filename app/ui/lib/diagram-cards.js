// What the right page's diagram cards are made of: the items of a page's
// cached diagrams, the note card each belongs after, and the page cache.

// The page's items: script diagrams (or, when there are none or only tables,
// the page-text ones), one per PDF figure, then the answer diagrams.
export function pageItems(book, page, entry) {
  const usable = (rows) => (rows ?? []).filter((r) => r?.spec && r.spec.type !== "model3d");
  let rows = usable(entry.script);
  if (!rows.length || rows.every((r) => r.spec.type === "table")) {
    const local = usable(entry.local);
    if (local.length) rows = local;
  }
  const items = rows.map((r) => ({
    kind: "page", book, page, spec: r.spec, source: r.source,
    sentence_index: Number.isInteger(r.sentence_index) ? r.sentence_index : null,
    anchor: r.anchor ?? r.spec.anchor ?? null,
  }));
  (entry.figs ?? []).forEach((fig, i) => items.push({ kind: "pdf", book, page, spec: { type: "figure" }, fig, anchor: fig.caption || `Figure ${i + 1}` }));
  for (const a of usable(entry.answers)) {
    items.push({ kind: "answer", book, page, spec: a.spec, id: a.id ?? null, question: a.question ?? "", anchor: a.anchor ?? a.spec.anchor ?? null });
  }
  return items;
}

// Which of the script note cards (each with its `sents`) holds script
// sentence `index`; -1 for none.
export function scriptCardFor(index, cards) {
  if (!Number.isInteger(index) || index < 0) return -1;
  let at = 0;
  for (let i = 0; i < cards.length; i++) {
    const n = cards[i]?.sents?.length ?? 0;
    if (index < at + n) return i;
    at += n;
  }
  return -1;
}

// Whether a notes list keyed `key` (book:page or book:mode:page) shows this
// book's page.
export function keyShows(key, book, mode, page) {
  const k = String(key ?? "");
  return k === `${book}:${page}` || k === `${book}:${mode}:${page}` || (k.startsWith(`${book}:`) && k.endsWith(`:${page}`));
}

// Page entries in insertion order, the oldest inserted dropped past `max`.
export class PageCache {
  constructor(max = 60) {
    this.max = max;
    this.map = new Map();
  }
  get(key) {
    return this.map.get(key);
  }
  has(key) {
    return this.map.has(key);
  }
  set(key, entry) {
    this.map.delete(key);
    this.map.set(key, entry);
    while (this.map.size > this.max) this.map.delete(this.map.keys().next().value);
  }
  forgetBook(book) {
    for (const key of [...this.map.keys()]) if (key.startsWith(`${book}:`)) this.map.delete(key);
  }
}

export const sameAnswer = (a, b) => (a.id != null && b.id != null ? a.id === b.id : a.question === b.question);

// The entry with an answer diagram from an event put last, replacing the
// same answer; the next load reads the store again.
export function putAnswer(entry, diagram) {
  entry.answers = (entry.answers ?? []).filter((a) => !sameAnswer(a, diagram));
  entry.answers.push({ id: diagram.id ?? null, page: diagram.page, question: diagram.question ?? "", answer: diagram.answer ?? "", anchor: diagram.anchor ?? null, spec: diagram.spec });
  entry.answersLoaded = false;
  entry.at = Date.now();
  return entry;
}
