// The study session as the page knows it: the open book, the range it was
// opened on, the narrated page, its page count and sentence, the session's
// state, the style, the book's sections and the share narrated. Every route
// that opens a book goes through `openBook`; the poll moves the position;
// views read the fields and subscribe to "changed", whose detail says what
// changed ("book", "position", "state", "mode", "sections", "count",
// "progress", "picked"). Nothing outside this module writes a field.
//
// The picked book is the one in the learner's hands before it is opened:
// on the stage, in the section chooser, in the book's dialogs. A folder
// below the study start asks for a study of it with `askToStudy`, which the
// study folder answers ("studyAsked").
import { announcer } from "./announcer.js";
import { library } from "./library-model.js";
import { narrated } from "./narrated-pages.js";

const events = announcer();
const kNoRange = Object.freeze({ startPage: null, endPage: null });

const kStart = Object.freeze({
  book: null,
  picked: null,
  range: kNoRange,
  page: 0,
  sentence: "",
  sentenceIndex: null,
  pageCount: 0,
  state: "Idle",
  mode: null,
  sections: [],
});
const now = { ...kStart };

function idOf(bookOrId) {
  if (bookOrId === null || bookOrId === undefined) return null;
  const id = typeof bookOrId === "object" ? bookOrId.id : bookOrId;
  return id === null || id === undefined ? null : Number(id);
}

// A summary as full as the page knows it: the library's, under what the
// caller passed.
function summaryOf(bookOrId) {
  const id = idOf(bookOrId);
  if (id === null) return null;
  const given = typeof bookOrId === "object" ? bookOrId : {};
  return { ...(library.find(id) ?? { id }), ...given, id };
}

function countOf(book) {
  return Number(book?.page_count) > 0 ? Number(book.page_count) : 0;
}

function wholePage(value) {
  const page = Number(value);
  return Number.isFinite(page) && page > 0 ? Math.floor(page) : 0;
}

function changed(what) {
  return events.announce("changed", { what });
}

export const studySession = {
  on: events.on,
  get book() {
    return now.book;
  },
  get bookId() {
    return idOf(now.book);
  },
  get picked() {
    return now.picked;
  },
  get pickedId() {
    return idOf(now.picked);
  },
  get range() {
    return now.range;
  },
  get page() {
    return now.page;
  },
  get sentence() {
    return now.sentence;
  },
  get sentenceIndex() {
    return now.sentenceIndex;
  },
  get pageCount() {
    return now.pageCount;
  },
  get state() {
    return now.state;
  },
  get mode() {
    return now.mode;
  },
  get sections() {
    return now.sections;
  },
  // The share of the open book narrated to the end, in percent; -1 while unknown.
  get progress() {
    return narrated.share(this.bookId);
  },

  // Opens a book on a range (null ends: the saved place, or the whole
  // book): it becomes the open and the picked book, the position starts
  // over, and the page count is the summary's (kept when the summary has
  // none and the book is the one already open). `mode` is the style shown.
  openBook(summary, range = null, { mode } = {}) {
    const book = summaryOf(summary);
    if (!book) throw new TypeError("openBook needs a book");
    const same = this.bookId === book.id;
    now.book = book;
    now.picked = book;
    now.range = Object.freeze({ startPage: range?.startPage ?? null, endPage: range?.endPage ?? null });
    now.page = 0;
    now.sentence = "";
    now.sentenceIndex = null;
    now.pageCount = countOf(book) || (same ? now.pageCount : 0);
    if (mode !== undefined) now.mode = mode;
    if (!same) now.sections = [];
    narrated.load(book.id);
    return changed("book");
  },

  // The learner has a book in hand (the stage, the chooser, its dialogs).
  pick(summary) {
    now.picked = summaryOf(summary);
    return changed("picked");
  },

  // Asks for a study of a book on a range, the book picked first; resolves
  // once the study folder has answered. `options` are the study start's.
  askToStudy(bookId, { startPage = null, endPage = null } = {}, options = {}) {
    this.pick(bookId);
    return events.announce("studyAsked", { startPage, endPage, options });
  },

  // Where the narration is: a page and, while a sentence is spoken, the
  // sentence and its index. A position in another book than the open one
  // (a start the page did not make) opens that book first.
  moveTo({ bookId = this.bookId, page, sentence = "", sentenceIndex = null }) {
    const id = idOf(bookId);
    if (id !== null && id !== this.bookId) this.openBook({ id });
    now.page = wholePage(page);
    now.sentence = String(sentence ?? "");
    now.sentenceIndex = sentenceIndex ?? null;
    return changed("position");
  },

  setState(text) {
    const state = String(text ?? "");
    if (state === now.state) return Promise.resolve();
    now.state = state;
    return changed("state");
  },

  setMode(mode) {
    if (mode === now.mode) return Promise.resolve();
    now.mode = mode ?? null;
    return changed("mode");
  },

  // The sections of a book, kept when it is the open or the picked book.
  setSections(bookId, list) {
    const id = idOf(bookId);
    if (id === null || (id !== this.bookId && id !== this.pickedId)) return Promise.resolve();
    now.sections = Array.isArray(list) ? list : [];
    return changed("sections");
  },

  // A page count learned after the book opened (the library's list, the
  // rendered pages); a count for another book is not this session's.
  setPageCount(bookId, count) {
    const pages = wholePage(count);
    if (idOf(bookId) !== this.bookId || !pages || pages === now.pageCount) return Promise.resolve();
    now.pageCount = pages;
    return changed("count");
  },

  // The open book is gone (stopped, deleted): nothing is open.
  close() {
    if (now.book === null) return Promise.resolve();
    now.book = null;
    now.range = kNoRange;
    now.page = 0;
    now.sentence = "";
    now.sentenceIndex = null;
    return changed("book");
  },

  // A book deleted from the library is neither open nor picked.
  forgetBook(bookId) {
    const id = idOf(bookId);
    if (this.pickedId === id) now.picked = null;
    if (this.bookId === id) return this.close();
    return changed("picked");
  },

  // This computer's profile was deleted: the page starts over.
  reset() {
    Object.assign(now, kStart);
    narrated.forget();
    return changed("book");
  },

  // The automation checks put the session in the place they test from.
  setForChecks(fields) {
    const known = Object.keys(now);
    for (const [name, value] of Object.entries(fields)) {
      if (!known.includes(name)) throw new TypeError(`the study session has no ${name}`);
      now[name] = value;
    }
    return changed("checks");
  },
};

// The list read again: the open book's summary and page count follow it.
library.on("changed", () => {
  const id = studySession.bookId;
  if (id !== null && library.find(id)) {
    now.book = { ...now.book, ...library.find(id) };
    const count = countOf(now.book);
    if (count && count !== now.pageCount) {
      now.pageCount = count;
      changed("count");
    }
  }
  if (studySession.pickedId !== null && library.find(studySession.pickedId)) now.picked = { ...now.picked, ...library.find(studySession.pickedId) };
});

// The share of the open book is taken over the page count the session knows.
narrated.countWith((id) => (id === studySession.bookId && now.pageCount > 0 ? now.pageCount : countOf(library.find(id))));
narrated.on("changed", (id) => (id === studySession.bookId ? changed("progress") : undefined));
