// What the style sheet's choice sets going, for the folders that follow it:
// the quiz chosen for a book and its range ("quiz"), a style getting ready
// once its narration is being watched ("preparing"), and a choice of a
// narrated style that has run its course, started or not ("chosen").
import { announcer } from "./announcer.js";

const events = announcer();

export const styleChoice = {
  on: events.on,
  quiz(bookId, range) {
    return events.announce("quiz", { bookId, range });
  },
  preparing() {
    return events.announce("preparing");
  },
  chosen() {
    return events.announce("chosen");
  },
};
