// The open-book stage coming on screen with a book ("opened") and leaving
// it ("closed"), for what is drawn around it (the mini player).
import { announcer } from "./announcer.js";

const events = announcer();

export const openBookStage = {
  on: events.on,
  opened(bookId) {
    return events.announce("opened", { bookId });
  },
  closed() {
    return events.announce("closed");
  },
};
