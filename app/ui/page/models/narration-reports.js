// What the session reports of the narration, as the poll hands it on to the
// folders that show it: a book analysed, asking for a study style
// ("analysed", with the book and its title), a sentence begun ("sentence",
// with the book, the page, the sentence and its index), a story page read
// to its end ("storyPage", with the book and the page), and a state shown
// ("state", with whether the reader may go calm).
import { announcer } from "./announcer.js";

const events = announcer();

export const narrationReports = {
  on: events.on,
  analysed(bookId, title) {
    return events.announce("analysed", { bookId, title });
  },
  sentenceBegun(bookId, page, sentence, sentenceIndex) {
    return events.announce("sentence", { bookId, page, sentence, sentenceIndex });
  },
  storyPageEnded(bookId, page) {
    return events.announce("storyPage", { bookId, page });
  },
  stateShown(startCalm) {
    return events.announce("state", { startCalm: Boolean(startCalm) });
  },
};
