// The learner's books as the core last listed them. Whoever changes a book
// (an import, a title, a deletion, a restore) asks the model to reload; the
// model reads the list, keeps it, and announces "changed", which the library
// view answers by drawing it. Nothing outside this module writes the list.
// A folder below the library asks for its study history ("historyAsked").
import { commands } from "../base/base.js";
import { announcer } from "./announcer.js";

const events = announcer();
let books = [];
let shapeBook = (book) => book;
let reloading = null;
let again = false;

export const library = {
  get books() {
    return books;
  },
  find(id) {
    if (id === null || id === undefined) return null;
    return books.find((book) => book.id === Number(id)) ?? null;
  },
  on: events.on,
  // How a listed book is kept (its style as the learner last chose it).
  shapeWith(fn) {
    shapeBook = typeof fn === "function" ? fn : (book) => book;
  },
  // Reads the list again ("changed" says why: "listed"); resolves true once
  // "changed" has been heard. Reloads asked for while one runs share one
  // more read, so the last word is the core's latest. A failed read keeps
  // the list, is logged, and resolves false.
  reload() {
    if (reloading) {
      again = true;
      return reloading;
    }
    reloading = (async () => {
      try {
        do {
          again = false;
          const listed = await commands.recentBooks();
          books = (Array.isArray(listed) ? listed : []).map((book) => shapeBook(book));
        } while (again);
      } catch (error) {
        console.error("Could not load the library:", error);
        return false;
      } finally {
        reloading = null;
      }
      await events.announce("changed", { why: "listed", books });
      return true;
    })();
    return reloading;
  },
  // The list as it was kept at the last run, drawn while the core starts ("kept").
  replace(list) {
    books = (Array.isArray(list) ? list : []).map((book) => shapeBook(book));
    return events.announce("changed", { why: "kept", books });
  },
  // A book gone from the core, dropped before the next read ("dropped").
  drop(id) {
    books = books.filter((book) => book.id !== Number(id));
    return events.announce("changed", { why: "dropped", books });
  },
  // A book renamed here, under its new title before the next read ("retitled").
  retitle(id, title) {
    books = books.map((book) => (book.id === Number(id) ? { ...book, title } : book));
    return events.announce("changed", { why: "retitled", books });
  },
  // The books' looks changed (the library's default, one book's look): the
  // same books, to be drawn again ("restyled").
  restyled() {
    return events.announce("changed", { why: "restyled", books });
  },
  // A book deleted from the core, while what this device keeps for it is
  // forgotten and before it is dropped (its place on the shelves goes with it).
  deleting(id) {
    return events.announce("deleting", { id: Number(id) });
  },
  // This computer's library was deleted ("forgotten").
  forget() {
    books = [];
    return events.announce("changed", { why: "forgotten", books });
  },
  // Asks the library to show its study history tab.
  showHistory() {
    return events.announce("historyAsked");
  },
  // The automation checks put the list they test with in place ("checks").
  setForChecks(list) {
    books = Array.isArray(list) ? list : [];
    return events.announce("changed", { why: "checks", books });
  },
};
