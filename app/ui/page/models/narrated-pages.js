// The pages of each book narrated to their end, as the core counts them,
// and the share of the book they make: the one progress figure the page
// shows. Concurrent reads for one book share one `narrated_pages` call; a
// failed read keeps what was known (an empty set at first).
import { commands } from "../base/base.js";
import { bookPct } from "../../lib/nav-progress.js";
import { announcer } from "./announcer.js";
import { library } from "./library-model.js";

const events = announcer();
const sets = new Map();
const loading = new Map();
let countOf = (bookId) => Number(library.find(bookId)?.page_count) || 0;

export const narrated = {
  on: events.on,
  // The set for a book, or null before its first read.
  of(bookId) {
    return sets.get(Number(bookId)) ?? null;
  },
  load(bookId, fresh = false) {
    const id = Number(bookId);
    if (!fresh && sets.has(id)) return Promise.resolve(sets.get(id));
    if (loading.has(id)) return loading.get(id);
    const request = Promise.resolve()
      .then(() => commands.narratedPages({ bookId: id }))
      .then((pages) => {
        sets.set(id, new Set((Array.isArray(pages) ? pages : []).map(Number)));
      })
      .catch(() => {
        if (!sets.has(id)) sets.set(id, new Set());
      })
      .then(() => {
        loading.delete(id);
        events.announce("changed", id);
        return sets.get(id);
      });
    loading.set(id, request);
    return request;
  },
  // The core reported a page narrated to its end.
  add(bookId, page) {
    const id = Number(bookId);
    if (!sets.has(id)) sets.set(id, new Set());
    sets.get(id).add(Number(page));
    return events.announce("changed", id);
  },
  // The page count a share is taken over (the open book's pages as the
  // reader counts them, when it knows better than the list).
  countWith(fn) {
    if (typeof fn === "function") countOf = fn;
  },
  pageCount(bookId) {
    return countOf(Number(bookId));
  },
  // The share of the book narrated, in percent; -1 while unknown.
  share(bookId) {
    if (bookId === null || bookId === undefined) return -1;
    return bookPct(this.of(bookId), this.pageCount(bookId));
  },
  forgetBook(bookId) {
    sets.delete(Number(bookId));
  },
  forget() {
    sets.clear();
    loading.clear();
  },
};
