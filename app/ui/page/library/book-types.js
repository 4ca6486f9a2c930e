// Book kinds on the page: where a book's kind is stored (per book, with the
// learner's own choice marked apart), the guesses for books without one,
// the kind control of the import title dialog, and the clean-ups run each
// time the library list loads (interview titles, missing subjects and
// titles).
import {
  categoryAfterKindChoice,
  classifyImport,
  combineGuesses,
  guessTypeFromMeta,
  guessTypeFromText,
  isInterviewTitle,
  isMissingCategory,
  isMissingTitle,
  kImportKindHints,
  samplePageRange,
  storedKindAsRead,
} from "../../lib/book-types.js";
import { writeText } from "../../lib/storage.js";
import { ownValue } from "../../lib/own-key.js";
import { $, setText, pageState, extend, provided, fireGuarded, commands } from "../base/base.js";
import { openInterviewForBook } from "../tools/tools.js";
import { inferBookCategory, headingFromPages } from "../../lib/book-titles.js";
import { bookType, bookTypeKey, bookTypeStored, library, openBookStage } from "../models/models.js";

export { classifyImport, guessTypeFromMeta, guessTypeFromText };

// Books whose missing subject or title was looked at while this page is loaded.
const metadataTried = new Set();
let importSuggestion = "";

async function firstPages(book) {
  const range = samplePageRange(book);
  const pages = await commands.sourcePages({ bookId: book.id, ...range });
  return Array.isArray(pages) ? pages : [];
}

// The kind for a book: the stored one, else the title guess weighed against
// the text of its first pages.
export async function guessTypeForBook(book) {
  const stored = storedKindAsRead(bookTypeStored(book?.id));
  if (stored) return { type: stored, why: "" };
  const titleGuess = guessTypeFromMeta(book);
  let textGuess = null;
  try {
    textGuess = guessTypeFromText((await firstPages(book)).map((p) => String(p?.text ?? "")));
  } catch (error) {
    console.warn("Could not read the first pages for a kind guess:", error);
  }
  return combineGuesses(titleGuess, textGuess);
}

// --- the import title dialog's kind control --------------------------------------------

// `subject`, when given, replaces the subject field while it still holds the
// automatic suggestion, and becomes the new suggestion.
export function setImportType(type, why, subject = null) {
  const control = $("importType");
  if (control && type) control.value = type;
  setText("importTypeWhy", why ?? "");
  const field = $("titleSubject");
  if (field && typeof subject === "string" && field.value === importSuggestion) {
    field.value = subject;
    importSuggestion = subject;
  }
}

// The learner picked a kind in the dialog: mark it, explain it, and propose
// the matching subject when the field is empty or still automatic.
export function chooseImportType(type) {
  const control = $("importType");
  if (control) {
    control.value = type;
    control.dataset.user = "1";
  }
  setText("importTypeWhy", ownValue(kImportKindHints, type) ?? "");
  const field = $("titleSubject");
  if (field) {
    const next = categoryAfterKindChoice(field.value, importSuggestion, type);
    field.value = next.category;
    importSuggestion = next.suggestion;
  }
}

// The title dialog came up: its subject is the automatic suggestion and no
// kind is the learner's yet.
function titleDialogShown() {
  importSuggestion = $("titleSubject")?.value ?? "";
  const control = $("importType");
  if (control) delete control.dataset.user;
}

// --- the library clean-ups -----------------------------------------------------------------

function markInterviewTitles(books) {
  let changed = false;
  for (const book of books) {
    if (bookTypeStored(book.id) !== null || !isInterviewTitle(book.title)) continue;
    writeText(localStorage, bookTypeKey(book.id), "interview");
    changed = true;
  }
  if (changed) rerenderLibrary();
}

async function fillMissingMetadata(book) {
  const needCategory = isMissingCategory(book.category);
  const needTitle = isMissingTitle(book.title);
  if (!needCategory && !needTitle) return false;
  const pages = await firstPages(book);
  const texts = pages.map((p) => String(p?.text ?? ""));
  const kind =
    storedKindAsRead(bookTypeStored(book.id)) ?? guessTypeFromMeta(book)?.type ?? guessTypeFromText(texts)?.type ?? "study";
  let saved = false;
  if (needCategory) {
    const category = String(inferBookCategory(book, pages, kind) ?? "").trim();
    if (category) {
      await commands.fillMissingBookCategory({ bookId: book.id, category });
      saved = true;
    }
  }
  if (needTitle) {
    const title = String(headingFromPages(pages) ?? "").trim();
    if (title && !isMissingTitle(title)) {
      await commands.fillMissingBookTitle({ bookId: book.id, title });
      saved = true;
    }
  }
  return saved;
}

async function cleanUpLibrary() {
  const books = library.books;
  markInterviewTitles(books);
  let reload = false;
  for (const book of books) {
    if (metadataTried.has(book.id)) continue;
    if (!isMissingCategory(book.category) && !isMissingTitle(book.title)) continue;
    metadataTried.add(book.id);
    try {
      if (await fillMissingMetadata(book)) reload = true;
    } catch (error) {
      console.warn("Could not fill the missing title or subject of book " + book.id + ":", error);
    }
  }
  if (reload) await library.reload();
}

// Redraws the shelf (the book out on the open-book stage stays out).
function rerenderLibrary() {
  fireGuarded("renderLibraryBooks");
  fireGuarded("renderContinue");
}

function keepStageBookOut() {
  const bookId = openBookStage.outId;
  if (bookId !== null && bookId !== undefined) {
    for (const spine of document.querySelectorAll(`.spine[data-book-id="${Number(bookId)}"]`)) spine.classList.add("is-out");
  }
}

// --- installation ----------------------------------------------------------------------------

export function installBookTypes(pageLifetime) {
  // Whatever redraws the shelves, the book out on the stage or in the reader
  // is not drawn back onto them, not even for a frame.
  if (provided("renderLibraryBooks")) {
    extend("renderLibraryBooks", "book types", (inner, ...args) => {
      const result = inner(...args);
      keepStageBookOut();
      return result;
    });
  }
  if (provided("libraryListed")) {
    extend("libraryListed", "book types", async (inner, ...args) => {
      const result = await inner(...args);
      await cleanUpLibrary();
      return result;
    });
  }
  // Interview material opens interview practice instead of the stage.
  if (provided("openBookDetail")) {
    extend("openBookDetail", "book types", (inner, book, ...rest) => {
      if (book && bookType(book) === "interview") return openInterviewForBook(book);
      return inner(book, ...rest);
    });
  }
  // Storing the kind a book already showed (a guess made true) redraws nothing.
  pageLifetime.listen(document, "booktype", (event) => {
    if (event.detail?.changed === false) return;
    rerenderLibrary();
  });
  pageLifetime.listen(document, "change", (event) => {
    if (event.target?.id === "importType") chooseImportType(event.target.value);
  });
  const titleOverlay = $("titleOverlay");
  if (titleOverlay) {
    let shown = false;
    const observer = new MutationObserver(() => {
      const now = !titleOverlay.classList.contains("hidden");
      if (now && !shown) titleDialogShown();
      shown = now;
    });
    observer.observe(titleOverlay, { attributes: true, attributeFilter: ["class"] });
    pageLifetime.add(() => observer.disconnect());
  }
}
