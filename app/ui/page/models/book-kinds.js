// A book's kind ("study", "fiction", "comic" or "interview"), stored per book
// with the learner's own choice marked apart, and the label of a study style
// for the book that is open: the calls every feature shares.
import { resolveBookType } from "../../lib/book-types.js";
import { modeLabel as labelOf } from "../../lib/modes.js";
import { readText, writeText } from "../../lib/storage.js";
import { accountDataKey, callGuarded, queueCloudSync } from "../base/base.js";
import { library } from "./library-model.js";
import { studySession } from "./study-session.js";

export function bookTypeKey(id) {
  return accountDataKey("tessaline.book-type." + id);
}

function idOf(bookOrId) {
  if (bookOrId === null || bookOrId === undefined) return null;
  if (typeof bookOrId === "object") return bookOrId.id ?? null;
  return bookOrId;
}

function listed(id) {
  return library.find(id);
}

export function bookTypeStored(id) {
  if (id === null || id === undefined) return null;
  return readText(localStorage, bookTypeKey(id), null);
}

export function bookTypeChosen(id) {
  return readText(localStorage, bookTypeKey(id) + ".user", null) === "1";
}

export function bookType(bookOrId) {
  const id = idOf(bookOrId);
  if (id === null) return "study";
  const book = typeof bookOrId === "object" ? bookOrId : listed(id);
  return resolveBookType(bookTypeStored(id), book);
}

// options: {user} (or `true`): the learner chose the kind.
export function setBookType(bookOrId, type, options = {}) {
  const id = idOf(bookOrId);
  if (id === null || !type) return;
  const user = options === true || Boolean(options?.user);
  const before = bookType(bookOrId);
  writeText(localStorage, bookTypeKey(id), type);
  if (user) writeText(localStorage, bookTypeKey(id) + ".user", "1");
  const changed = before !== bookType(bookOrId);
  document.dispatchEvent(new CustomEvent("booktype", { detail: { id: Number(id), type, changed } }));
  // A quiet run: "Sync now" and its toasts are the learner's own button.
  callGuarded(queueCloudSync);
}

// --- the label of a study style -------------------------------------------------------

// The kind of a listed book; "study" for a book the library does not list.
export function listedBookKind(bookId) {
  const book = library.find(bookId);
  return book ? bookType(book) : "study";
}

export function uiModeKey(bookId) {
  return accountDataKey("tessaline.ui-mode." + bookId);
}

export function modeLabel(id) {
  const bookId = studySession.bookId ?? studySession.pickedId;
  const storyBook = bookId !== null && listedBookKind(bookId) === "fiction";
  const storedChoice = storyBook ? readText(localStorage, uiModeKey(bookId), null) : null;
  return labelOf(id, { storyBook, storedChoice });
}
