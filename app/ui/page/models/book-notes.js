// Each book's notes as this computer keeps them: one record per book under
// the account's storage key (own notes, questions with their answers, the
// lesson transcript), read from storage once and kept while the book's
// import stays the same. The notes folder changes a record and saves it;
// the reader and the tools read it. The tutor's note on the sentence being
// spoken is the notes folder's to tell (`noteTextWith`), and the reader
// matches the spoken line against it.
import { accountDataKey } from "../base/base.js";
import { acceptRecord, trimTranscript } from "../../lib/page-notes.js";
import { readJson, removeKey, writeJson } from "../../lib/storage.js";
import { library } from "./library-model.js";

const records = new Map();
let noteTextOf = () => "";

function keyOf(bookId) {
  return accountDataKey("tessaline.notes." + bookId);
}

export const bookNotes = {
  // What the book's notes are kept against: its import, so a book imported
  // again starts with no notes.
  fingerprint(bookId) {
    const book = library.find(bookId);
    return book && book.imported_at ? String(book.imported_at) : "";
  },
  // The book's record, read from storage the first time; null without a book.
  load(bookId) {
    if (bookId === null || bookId === undefined) return null;
    const fp = this.fingerprint(bookId);
    const cached = records.get(bookId);
    if (cached && (!fp || !cached.fp || cached.fp === fp)) {
      if (!cached.fp) cached.fp = fp;
      return cached;
    }
    const record = acceptRecord(readJson(localStorage, keyOf(bookId), null), fp);
    records.set(bookId, record);
    return record;
  },
  // Writes the kept record, its transcript trimmed to what is kept: whether
  // storage took it, or null when no record is kept for the book.
  save(bookId) {
    const record = records.get(bookId);
    if (!record) return null;
    trimTranscript(record);
    return writeJson(localStorage, keyOf(bookId), record);
  },
  // The stored record changed under the page: the next load reads it again.
  reread(bookId) {
    records.delete(bookId);
  },
  forget(bookId) {
    records.delete(bookId);
    removeKey(localStorage, keyOf(bookId));
  },
  // Every record is gone from storage (the notes folder removed the keys).
  forgetAll() {
    records.clear();
  },
  // Who tells the note on the spoken sentence of a page.
  noteTextWith(fn) {
    noteTextOf = typeof fn === "function" ? fn : () => "";
  },
  // The tutor's note on the sentence being spoken on `page`; "" when none.
  noteText(page) {
    return String(noteTextOf(page) ?? "");
  },
};
