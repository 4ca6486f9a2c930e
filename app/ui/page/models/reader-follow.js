// What the reader shows of the narration, announced to the folders that
// draw beside it (the tutor's notes and the concept maps): another book
// followed ("book"), a spoken sentence lit ("sentence"), the key idea shown
// for it ("idea"), the narrated line brought back into view ("line"), other
// pages shown ("pages"), and the concept maps come into view with the
// reader or its maps tab ("maps").
import { announcer } from "./announcer.js";

const events = announcer();

export const readerFollow = {
  on: events.on,
  followsBook(bookId) {
    return events.announce("book", { bookId });
  },
  litSentence(bookId, page, sentenceIndex, sentence) {
    return events.announce("sentence", { bookId, page, sentenceIndex, sentence });
  },
  showedIdea(bookId, page, sentenceIndex, title, terms) {
    return events.announce("idea", { bookId, page, sentenceIndex, title, terms });
  },
  followsLine() {
    return events.announce("line");
  },
  showedPages() {
    return events.announce("pages");
  },
  showedMaps() {
    return events.announce("maps");
  },
};
