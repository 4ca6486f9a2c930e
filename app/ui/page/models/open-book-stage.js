// The open-book stage: which book is out of its shelf (on the stage or in
// the reader behind it), the stage coming on screen with a book ("opened")
// and leaving it ("closed"), and what the folders below the stage ask of it:
// to leave at once ("dismiss"), to hand over to the reader ("settle"), to
// zoom a starting study into the reader ("intoReader"), to fly the book
// back to its shelf ("toShelf"), to open a book on it ("openDetail") and to
// fill in again what it shows of a book ("fill"). The stage answers these;
// nothing else changes which book is out.
import { announcer } from "./announcer.js";
import { library } from "./library-model.js";

const events = announcer();
let outId = null;

export const openBookStage = {
  on: events.on,
  get outId() {
    return outId;
  },
  markOut(bookId) {
    outId = bookId ?? null;
  },
  opened(bookId) {
    return events.announce("opened", { bookId });
  },
  closed() {
    return events.announce("closed");
  },
  dismiss() {
    return events.announce("dismiss");
  },
  settle() {
    return events.announce("settle");
  },
  intoReader(bookId, startPage, endPage) {
    return events.announce("intoReader", { bookId, startPage, endPage });
  },
  openDetail(book, tab) {
    return events.announce("openDetail", { book, tab });
  },
  fill(book) {
    return events.announce("fill", { book });
  },
  // Asks the stage to fly the book that is out back to its shelf; false, and
  // nothing asked, when no listed book is out.
  toShelf() {
    if (outId === null || !library.books.some((book) => book.id === outId)) return false;
    events.announce("toShelf");
    return true;
  },
};
