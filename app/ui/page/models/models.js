// The page's models, the floor above base: each owns a piece of state,
// changes it through its own functions and announces the change; the
// folders above read the fields and subscribe. The study session (the open
// book and the narrated position), the library's books, each book's notes,
// the pages narrated, each book's kind, the account's sign-in, what the
// session reports of the narration, how a start of it fares, what the
// reader shows of it, the open-book stage coming and going, and what a
// choice of style sets going. What a lower folder asks of a higher one goes
// through a model too: a request it announces, or an answer the higher
// folder gave it at start-up.
export * from "./account-sign-in.js";
export * from "./announcer.js";
export * from "./book-kinds.js";
export * from "./book-notes.js";
export * from "./library-model.js";
export * from "./narrated-pages.js";
export * from "./narration-reports.js";
export * from "./narration-start.js";
export * from "./open-book-stage.js";
export * from "./reader-follow.js";
export * from "./study-session.js";
export * from "./style-choice.js";
