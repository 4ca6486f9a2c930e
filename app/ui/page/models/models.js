// The page's models, the floor above base: each owns a piece of state,
// changes it through its own functions and announces the change; the
// folders above read the fields and subscribe. The study session (the open
// book and the narrated position), the library's books, the pages narrated
// and each book's kind.
export * from "./announcer.js";
export * from "./book-kinds.js";
export * from "./library-model.js";
export * from "./narrated-pages.js";
export * from "./study-session.js";
