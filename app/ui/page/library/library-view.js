// The library view: loading the books and the single shelf. The covers and
// spines, the tabs (continue studying, history, notes) and the deletion of
// a book have modules of their own.
import { formatDate, kLibraryVisibleLimit, kPlayingStates, libraryCategories, listedMode, shelfListing } from "../../lib/library.js";
import { readText, writeJson } from "../../lib/storage.js";
import { $, el, hide, setText, show, call, pageState, closeOnEscape, queueCloudSync, callGuarded, fire, provided, accountDataKey, fireGuarded } from "../base/base.js";
import { cancelDeleteBook } from "./book-deletion.js";
import { renderContinuingBooks, showLibraryTab } from "./library-tabs.js";
import { showSectionChooser, refreshLibraryEstimate } from "../study/study.js";
import { auth } from "../account/account.js";
import { bookType, library, openBookStage, studySession } from "../models/models.js";

let lifetime = null;
let visibleLimit = kLibraryVisibleLimit;

export function installLibrary(pageLifetime) {
  lifetime = pageLifetime;
  const search = $("librarySearch");
  if (search) lifetime.listen(search, "input", () => resetShelf());
  const category = $("libraryCategory");
  if (category) lifetime.listen(category, "change", () => resetShelf());
  // Escape cancels the deletion, except while one runs.
  closeOnEscape(lifetime, "deleteBookDialog", () => cancelDeleteBook());
  library.shapeWith(shapeListedBook);
  lifetime.add(library.on("changed", drawChangedLibrary));
  lifetime.add(library.on("historyAsked", () => showLibraryTab(true)));
}

// A fresh listing is drawn with every layer of "libraryListed"; the list kept
// from the last run only fills the shelves while the core starts; new looks
// redraw the books and the continue card.
function drawChangedLibrary({ why }) {
  if (why === "listed") return fire("libraryListed");
  if (why === "kept") fire("renderLibraryBooks");
  if (why === "restyled") {
    fireGuarded("renderLibraryBooks");
    fireGuarded("renderContinue");
  }
  return undefined;
}

export function scoped(key) {
  return accountDataKey(key);
}

function storedUiMode(bookId) {
  return readText(localStorage, scoped("tessaline.ui-mode." + bookId), null);
}

export function signedIn() {
  return Boolean(auth.session);
}

export function isPlaying(book) {
  return book && book.id === studySession.bookId && kPlayingStates.has(studySession.state);
}

export function bookKind(book) {
  return bookType(book);
}

export { formatDate };

// --- loading and the single shelf ------------------------------------------------------

// The library as last listed, with its storage scope: the next start draws
// its shelves while the session opens (start/boot.js). Only what a spine
// shows is kept, and only for a library of at most kLastLibraryBooks books.
export const kLastLibraryKey = "tessaline.last-library";
const kLastLibraryBooks = 300;
const kSpineFields = ["id", "title", "category", "page_count", "mode", "imported_at", "last_studied_at"];

function rememberLibrary(books) {
  if (books.length > kLastLibraryBooks) {
    localStorage.removeItem(kLastLibraryKey);
    return;
  }
  const kept = books.map((book) => Object.fromEntries(kSpineFields.map((field) => [field, book[field] ?? null])));
  writeJson(localStorage, kLastLibraryKey, { scope: pageState.activeLibraryScope ?? "", books: kept });
}

// A listed book keeps the style the learner last chose for it.
export function shapeListedBook(book) {
  return { ...book, mode: listedMode(book.mode, storedUiMode(book.id)) };
}

// Reads the library again; the library's "changed" draws it.
export function loadRecent() {
  return library.reload();
}

// The base of the "libraryListed" hook: the library as the core just listed it,
// drawn with its layers.
export function drawListedLibrary() {
  try {
    rememberLibrary(library.books);
  } catch {
    // Without storage the next start shows the start-up screen until the books are listed.
  }
  fillCategories();
  fire("renderLibraryBooks");
  fire("renderContinue");
  if ($("continuingPane") && !$("continuingPane").classList.contains("hidden")) renderContinuingBooks();
  updateNowStudying();
  const books = library.books;
  const focus =
    books.find((b) => b.id === studySession.bookId) ?? books.find((b) => b.id === studySession.pickedId) ?? books[0];
  // A failed read of the book's place leaves the pill as it was.
  if (focus) Promise.resolve(callGuarded(refreshLibraryEstimate, focus)).catch(() => {});
  else hide("libraryEtaPill");
  callGuarded(queueCloudSync);
}

function fillCategories() {
  const select = $("libraryCategory");
  if (!select) return;
  const kept = select.value;
  const names = libraryCategories(library.books);
  select.replaceChildren();
  const all = el("option", null, "All categories");
  all.value = "";
  select.append(all);
  for (const name of names) {
    const option = el("option", null, name);
    option.value = name;
    select.append(option);
  }
  select.value = names.includes(kept) ? kept : "";
}

function resetShelf() {
  visibleLimit = kLibraryVisibleLimit;
  const pane = $("libraryPane");
  if (pane) pane.scrollTop = 0;
  if ($("recentCard")) $("recentCard").scrollTop = 0;
  fire("renderLibraryBooks");
}

export function showMoreBooks() {
  visibleLimit += kLibraryVisibleLimit;
  fire("renderLibraryBooks");
}

function importSpine(label) {
  const spine = el("button", "spine import");
  spine.type = "button";
  spine.dataset.action = "import-document";
  spine.append(el("span", "spine-title", label));
  return spine;
}

export function renderLibraryBooks() {
  const shelf = $("recentBooks");
  if (!shelf) return;
  const books = library.books;
  const query = $("librarySearch")?.value ?? "";
  const category = $("libraryCategory")?.value ?? "";
  const listing = shelfListing(books, { query, category, limit: visibleLimit });
  setText("libraryCount", books.length ? String(books.length) : "");
  setText("shelfTitle", listing.title);
  setText("shelfCount", listing.count);
  setText("libraryHint", books.length ? "Hover a book to see it, click to open it." : "");
  shelf.replaceChildren();
  const empty = $("libraryEmpty");
  if (!books.length) {
    if (empty) {
      empty.replaceChildren(
        el("h2", "sheet-title", "Your shelf is ready for its first book"),
        el(
          "p",
          "secondary",
          "Import any PDF, TXT or Markdown file: a textbook, lecture notes, a law casebook or a novel. Quorindel finds its chapters, and you choose what to read or study.",
        ),
      );
      const first = el("button", "btn primary large", "Import your first book");
      first.type = "button";
      first.dataset.action = "import-document";
      empty.append(first, el("p", "secondary", "Scanned PDFs (photos of pages) work too: their pages are read with text recognition on this computer, which takes a little longer."));
      show(empty);
    }
    shelf.append(el("span", "bookend"));
    for (let i = 0; i < 6; i += 1) {
      const blank = el("span", "spine empty");
      blank.style.height = 200 + ((i * 37) % 56) + "px";
      blank.style.width = 34 + ((i * 13) % 22) + "px";
      shelf.append(blank);
    }
    const spine = importSpine("Import your first book");
    spine.style.height = "236px";
    shelf.append(spine, el("span", "bookend"), el("span", "plant"));
    hide("shelfHead");
    hide("libraryMore");
    return;
  }
  if (empty) hide(empty);
  show("shelfHead");
  shelf.append(el("span", "bookend"));
  for (const book of listing.visible) shelf.append(fire("makeSpine", book));
  const filtered = query.trim() !== "" || category !== "";
  if (!listing.matches.length) {
    const notice = el("div", "card shelf-notice");
    if (query.trim()) {
      notice.append(
        el("strong", null, `No books match “${query}”`),
        el("span", "secondary", "Check the spelling or try fewer words. Search looks at book titles and subjects."),
      );
      const clear = el("button", "btn small", "Clear search");
      clear.type = "button";
      clear.dataset.action = "clear-search";
      notice.append(clear);
    } else {
      notice.append(el("strong", null, "No books in this collection"), el("span", "secondary", "Pick another collection on the left."));
    }
    shelf.append(notice);
  }
  shelf.append(importSpine(listing.matches.length ? "Import another book" : "Import a book"));
  const count = listing.visible.length;
  if (count >= 1 && count <= 3 && !filtered) {
    const card = el("div", "card shelf-card");
    card.append(
      el("strong", null, count === 1 ? "A good start." : "Your shelf is growing."),
      el("span", "secondary", "Add another subject and switch between books any time. Your place in each one is saved."),
    );
    shelf.append(el("span", "bookend"), card, el("span", "plant"));
  } else {
    shelf.append(el("span", "bookend"));
    if (count <= 14) shelf.append(el("span", "plant"));
  }
  const more = $("libraryMore");
  if (more) {
    more.textContent = listing.more;
    show(more, listing.more !== "");
  }
}

export function clearSearch() {
  const search = $("librarySearch");
  if (search) {
    search.value = "";
    search.focus();
  }
  resetShelf();
}

export function updateNowStudying() {
  const book = library.books.find((b) => b.id === studySession.bookId);
  if (!book) return;
  setText("nowStudyingTitle", book.title);
  const colors = fire("bookColors", book);
  const cover = $("nowStudyingCover");
  if (cover) cover.style.background = `linear-gradient(160deg, ${colors.c1}, ${colors.c2})`;
}

// Opens a book from the shelf: on the open-book stage when that layer is
// loaded, else straight in the section chooser.
export function openLibraryBook(bookId) {
  const book = library.books.find((b) => b.id === bookId);
  if (!book) return;
  if (provided("openBookDetail")) {
    openBookStage.openDetail(book);
    return;
  }
  studySession.pick(book);
  showSectionChooser(book.id, false);
}
