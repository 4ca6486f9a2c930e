// The library view: the single shelf, the tabs (continue studying, history,
// notes), covers and spines, and the deletion of a book.
import {
  bookColors as colorsOf,
  briefParts,
  formatDate,
  kContinuingLimit,
  kLibraryVisibleLimit,
  kPlayingStates,
  libraryCategories,
  listedMode,
  rangeBar as rangeOf,
  shownStudyMode,
  shelfListing,
  studiedBooksInOrder as studiedOrder,
} from "../lib/library.js";
import { readJson, readText, removeKey, writeJson } from "../lib/storage.js";
import { $, el, hide, icon, setText, show } from "./dom.js";
import { call } from "./bridge.js";
import { pageState } from "./shared-state.js";
import { cutText } from "../lib/text-cut.js";
import { forgetBook as forgetBookFromDiagrams } from "./diagrams.js";
import { forgetBook } from "./nav.js";
import { notesForget } from "./notes.js";
import { dismissStage } from "./book-stage.js";
import { modeLabel } from "./mode-sheet.js";
import { donePct } from "./captions.js";
import { renderQuizResults } from "./quiz-history.js";
import { renderInterviewResults, closeInterview } from "./interview.js";
import { showSectionChooser, closeLayers, studyStart, loadSessionMap } from "./study-start.js";
import { queueCloudSync, ensureCloudBookReady } from "./cloud-sync.js";
import { refreshStudyPlanUi } from "./study-plan.js";
import { renderShelfNav, loadShelves } from "./shelves.js";
import { originLabel } from "../lib/account-policy.js";
import { fire, callGuarded, provided } from "./hooks.js";
import { bookType } from "./book-types.js";
import { auth } from "./auth.js";
import { accountDataKey } from "./boot.js";

const kBookKeys = [
  "trail",
  "book-type",
  "book-type.user",
  "book-look",
  "ui-mode",
  "visual-charts",
  "quiz-history",
  "interview-history",
  "interview-active",
  "interview-profile",
  "plan",
];

let lifetime = null;
let visibleLimit = kLibraryVisibleLimit;
let continuingLimit = kContinuingLimit;
let continuingRevision = 0;
let continueRevision = 0;
let deleting = false;

export function installLibrary(pageLifetime) {
  lifetime = pageLifetime;
  const search = $("librarySearch");
  if (search) lifetime.listen(search, "input", () => resetShelf());
  const category = $("libraryCategory");
  if (category) lifetime.listen(category, "change", () => resetShelf());
  const dialog = $("deleteBookDialog");
  // Escape cannot close the dialog while a deletion runs.
  if (dialog) lifetime.listen(dialog, "cancel", (event) => deleting && event.preventDefault());
}

function scoped(key) {
  return accountDataKey(key);
}

function storedUiMode(bookId) {
  return readText(localStorage, scoped("tessaline.ui-mode." + bookId), null);
}

function signedIn() {
  return Boolean(auth && auth.session);
}

export function isPlaying(book) {
  return book && book.id === pageState.activeStudyBook && kPlayingStates.has(pageState.currentState);
}

export function bookKind(book) {
  const kind = bookType;
  return kind ? kind(book) : "study";
}

// --- covers and spines ---------------------------------------------------------

export { formatDate };

export function bookColors(book) {
  return colorsOf(book);
}

function paint(node, book) {
  const colors = fire("bookColors", book);
  node.style.setProperty("--c1", colors.c1);
  node.style.setProperty("--c2", colors.c2);
  return node;
}

export function makeCover(book) {
  const cover = paint(el("div", "cover"), book);
  cover.innerHTML = `<span class="cover-ornament" aria-hidden="true">${icon("leaf")}</span>`;
  cover.append(el("span", "eyebrow cover-cat", book.category || "Study"));
  const title = el("span", "cover-title", book.title);
  title.title = String(book.title ?? "");
  cover.append(title, el("span", "cover-pages", `${book.page_count ?? 0} PAGES`));
  return cover;
}

export function makeSpine(book) {
  const spine = paint(el("button", "spine"), book);
  spine.type = "button";
  spine.setAttribute("role", "listitem");
  spine.dataset.bookId = String(book.id);
  spine.dataset.action = "open-book";
  if (book.id === pageState.activeStudyBook) spine.classList.add("active");
  spine.append(el("span", "spine-title", book.title), el("span", "spine-cat", cutText(book.category, 3)));
  if (book.last_studied_at) spine.append(el("span", "spine-ribbon", "Studied"));
  const card = el("span", "spine-card");
  card.append(el("strong", null, book.title));
  card.append(el("span", "secondary", `${book.category || "Uncategorized"} · ${book.page_count} pages`));
  const origin = originLabel;
  if (typeof origin === "function") card.append(el("span", "secondary", origin(book)));
  card.append(
    el(
      "span",
      "secondary",
      book.last_studied_at ? "Last studied " + formatDate(book.last_studied_at) : `Imported ${formatDate(book.imported_at)} · not started`,
    ),
  );
  card.append(el("span", "eyebrow", "Click to open"));
  spine.append(card);
  spine.setAttribute("aria-label", `${book.title}, ${book.category}, ${book.page_count} pages. Open book.`);
  return spine;
}

export function rangeBar(section, total) {
  const { left, width } = rangeOf(section, total);
  const bar = el("div", "range-bar");
  const fill = el("span");
  fill.style.left = left + "%";
  fill.style.width = width + "%";
  bar.append(fill);
  return bar;
}

// The tutor's overview as a lead paragraph and a list of key ideas, as text.
export function renderBrief(host, overview) {
  if (!host) return;
  host.replaceChildren();
  const parts = briefParts(overview);
  if (!parts) {
    host.append(el("p", "secondary", "A learning summary will appear here after the first study session."));
    return;
  }
  if (parts.lead) host.append(el("p", null, parts.lead));
  if (parts.ideas.length) {
    const list = el("ul", "brief-ideas");
    for (const idea of parts.ideas) list.append(el("li", null, idea));
    host.append(list);
  }
}

// --- loading and the single shelf ------------------------------------------------------

export async function loadRecent() {
  try {
    const books = await call("recent_books");
    pageState.recentBooksCache = (Array.isArray(books) ? books : []).map((book) => ({
      ...book,
      mode: listedMode(book.mode, storedUiMode(book.id)),
    }));
  } catch (error) {
    console.error("Could not load the library:", error);
    return;
  }
  fillCategories();
  callGuarded(renderShelfNav);
  fire("renderLibraryBooks");
  fire("renderContinue");
  if ($("continuingPane") && !$("continuingPane").classList.contains("hidden")) renderContinuingBooks();
  updateNowStudying();
  const books = pageState.recentBooksCache;
  const focus =
    books.find((b) => b.id === pageState.activeStudyBook) ?? books.find((b) => b.id === pageState.currentBook) ?? books[0];
  if (focus) {
    const onStage = pageState.currentBookInfo && pageState.currentBookInfo.id === focus.id;
    callGuarded(refreshStudyPlanUi, focus, onStage ? pageState.currentSections : null, 1);
  } else hide("libraryEtaPill");
  callGuarded(queueCloudSync);
}

function fillCategories() {
  const select = $("libraryCategory");
  if (!select) return;
  const kept = select.value;
  const names = libraryCategories(pageState.recentBooksCache);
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
  const books = pageState.recentBooksCache;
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
  const book = pageState.recentBooksCache.find((b) => b.id === pageState.activeStudyBook);
  if (!book) return;
  setText("nowStudyingTitle", book.title);
  const colors = fire("bookColors", book);
  const cover = $("nowStudyingCover");
  if (cover) cover.style.background = `linear-gradient(160deg, ${colors.c1}, ${colors.c2})`;
}

// Opens a book from the shelf: on the open-book stage when that layer is
// loaded, else straight in the section chooser.
export function openLibraryBook(bookId) {
  const book = pageState.recentBooksCache.find((b) => b.id === bookId);
  if (!book) return;
  if (provided("openBookDetail")) {
    fire("openBookDetail", book);
    return;
  }
  pageState.currentBookInfo = book;
  showSectionChooser(book.id, false);
}

// --- tabs --------------------------------------------------------------------------

function selectTab(id) {
  for (const tab of document.querySelectorAll(".side-tab")) {
    const on = tab.id === id;
    tab.classList.toggle("active", on);
    tab.setAttribute("aria-selected", String(on));
  }
  $("settingsTab")?.classList.remove("active");
}

function showPanes(visible) {
  for (const id of ["libraryPane", "continuingPane", "historyPane", "notesPane"]) show(id, id === visible);
  hide("settingsView");
  show("recentCard");
}

export function showLibraryTab(history) {
  closeLayers();
  showPanes(history ? "historyPane" : "libraryPane");
  show("importButton", !history);
  selectTab(history ? "historyTab" : "libraryTab");
  setText("libraryPanelHeading", history ? "Study history" : "Library");
  setText(
    "libraryHint",
    history
      ? "Every finished session, newest first."
      : pageState.recentBooksCache.length
        ? "Hover a book to see it, click to open it."
        : "",
  );
  if (history) loadHistory();
}

export function showNotesTab() {
  closeLayers();
  showPanes("notesPane");
  hide("importButton");
  selectTab("notesTab");
  setText("libraryPanelHeading", "Notes");
  setText("libraryHint", "Choose a book to see its notes.");
  const pane = $("notesPane");
  if (!pane) return;
  pane.replaceChildren();
  const count = null;
  const books = [...pageState.recentBooksCache]
    .map((book) => ({ book, notes: count ? Number(count(book.id)) || 0 : 0 }))
    .filter((entry) => entry.notes > 0)
    .sort((a, b) => String(a.book.title).localeCompare(String(b.book.title)));
  if (!books.length) {
    pane.append(el("p", "secondary", "Your notes will appear here by book."));
    return;
  }
  for (const { book, notes } of books) {
    const button = el("button", "btn", `${book.title} · ${notes} ${notes === 1 ? "note" : "notes"}`);
    button.type = "button";
    button.dataset.action = "open-book-notes";
    button.dataset.bookId = String(book.id);
    pane.append(button);
  }
}

export async function loadHistory() {
  let entries;
  try {
    entries = await call("recent_history");
  } catch (error) {
    console.error("Could not load the study history:", error);
    return;
  }
  const host = $("recentHistory");
  if (!host) return;
  host.replaceChildren();
  callGuarded(renderInterviewResults, host);
  callGuarded(renderQuizResults, host);
  const list = Array.isArray(entries) ? entries : [];
  if (!list.length) {
    host.append(el("p", "secondary", "Finished study sessions appear here with a short recap of what you covered."));
    return;
  }
  for (const entry of list) {
    const card = el("button", "card history-card");
    card.type = "button";
    card.dataset.action = "open-history-book";
    card.dataset.bookId = String(entry.book_id);
    const spine = paint(el("span", "mini-spine"), { title: entry.title, category: entry.category });
    const body = el("span", "history-body");
    body.append(
      el("strong", null, entry.title),
      el(
        "span",
        "secondary",
        `${entry.category} · ${formatDate(entry.completed_at)} · pages ${entry.start_page}–${entry.end_page}`,
      ),
      el("span", null, entry.summary),
    );
    card.append(spine, body);
    host.append(card);
  }
}

export async function openHistoryBook(bookId) {
  if (!pageState.recentBooksCache.some((b) => b.id === bookId)) await fire("loadRecent");
  openLibraryBook(bookId);
}

export function studiedBooksInOrder() {
  return studiedOrder(pageState.recentBooksCache).filter((book) => bookKind(book) !== "interview");
}

export function showContinuingTab() {
  closeLayers();
  showPanes("continuingPane");
  hide("importButton");
  selectTab("continuingTab");
  setText("libraryPanelHeading", "Continue studying");
  setText("libraryHint", "Pick up each book where you left off.");
  continuingLimit = kContinuingLimit;
  renderContinuingBooks();
}

export function showMoreContinuing() {
  continuingLimit += kContinuingLimit;
  renderContinuingBooks();
}

function narratedShare(bookId) {
  const share = donePct;
  if (!share) return Promise.resolve(-1);
  return Promise.resolve(share(bookId)).catch(() => -1);
}

function styleName(mode) {
  return mode ? modeLabel(mode) || "" : "";
}

export async function renderContinuingBooks() {
  const revision = ++continuingRevision;
  const books = studiedBooksInOrder();
  const shown = books.slice(0, continuingLimit);
  const facts = await Promise.all(
    shown.map(async (book) => {
      try {
        const [progress, share] = await Promise.all([call("book_progress", { bookId: book.id }), narratedShare(book.id)]);
        return { progress, share };
      } catch {
        return { progress: null, share: -1 };
      }
    }),
  );
  if (revision !== continuingRevision) return;
  const list = $("continuingList");
  if (!list) return;
  list.replaceChildren();
  if (!books.length) {
    list.append(el("p", "secondary", "Books you start studying will appear here, with your saved place in each one."));
  }
  shown.forEach((book, i) => {
    const { progress, share } = facts[i];
    const row = el("div", "card continuing-row");
    if (i === 0) row.append(el("span", "eyebrow", "LAST STUDIED"));
    const parts = [book.category, styleName(book.mode)];
    parts.push(progress ? `Page ${progress.page} of ${book.page_count}` : "Starting place");
    if (share >= 0) parts.push(`${share}% complete`);
    parts.push("Last studied " + formatDate(book.last_studied_at));
    const body = el("div");
    body.append(el("strong", null, book.title), el("p", "secondary", parts.filter(Boolean).join(" · ")));
    const resume = el("button", "btn", isPlaying(book) ? "Return to study" : "Resume");
    resume.type = "button";
    resume.dataset.action = "resume-book";
    resume.dataset.bookId = String(book.id);
    row.append(body, resume);
    list.append(row);
  });
  const more = $("continuingMore");
  if (more) {
    const remaining = books.length - shown.length;
    more.textContent = `Show more books (${remaining} remaining)`;
    show(more, remaining > 0);
  }
}

export async function renderContinue() {
  const revision = ++continueRevision;
  const card = $("continueCard");
  if (!card) return;
  const book = studiedBooksInOrder()[0];
  if (!book) {
    hide(card);
    return;
  }
  let progress = null;
  let share = -1;
  try {
    [progress, share] = await Promise.all([call("book_progress", { bookId: book.id }), narratedShare(book.id)]);
  } catch {
    // Unknown progress reads as the starting place.
  }
  if (revision !== continueRevision) return;
  const active = book.id === pageState.activeStudyBook;
  card.replaceChildren(fire("makeCover", book));
  const body = el("div", "continue-body");
  body.append(el("p", "eyebrow", active ? "Studying now" : "Continue studying"), el("h2", "sheet-title", book.title));
  const facts = [book.category, styleName(book.mode)];
  facts.push(progress ? `page ${progress.page} of ${book.page_count}` : `${book.page_count} pages`);
  facts.push("last studied " + formatDate(book.last_studied_at));
  body.append(el("p", "secondary", facts.filter(Boolean).join(" · ")));
  if (progress && progress.sentence_text) body.append(el("p", "continue-quote", `“${progress.sentence_text}”`));
  const go = el("button", "btn primary", active ? "Return to study" : "Resume where you left off");
  go.type = "button";
  go.dataset.action = active ? "open-reader" : "resume-book";
  go.dataset.bookId = String(book.id);
  const open = el("button", "btn", "Open book");
  open.type = "button";
  open.dataset.action = "open-book";
  open.dataset.bookId = String(book.id);
  const percent = Math.max(0, share);
  const bar = el("div", "range-bar");
  const fill = el("span");
  fill.style.width = percent + "%";
  bar.append(fill);
  body.append(go, open, el("span", "secondary", `${percent}% done`), bar);
  card.append(body);
  show(card);
}

// Picks a book up again from the continue tab.
export async function resumeLibraryBook(book) {
  try {
    pageState.currentBookInfo = book;
    callGuarded(dismissStage);
    $("workspace")?.removeAttribute("inert");
    let summary = book;
    if (!isPlaying(book) && ensureCloudBookReady) summary = (await ensureCloudBookReady(book)) || book;
    if (isPlaying(summary)) {
      await fire("openVisualStudy");
      return;
    }
    pageState.lastStudyArgs = { book: summary.id, startPage: null, endPage: null };
    studyStart(null, summary.title, false);
    pageState.activeStudyBook = summary.id;
    pageState.activeStudyMode = shownStudyMode(summary.mode) ?? pageState.activeStudyMode;
    Object.assign(pageState, { activePage: 0, activeSentence: "", activeSentenceIndex: null });
    pageState.activeBookPageCount = Number(summary.page_count) || 0;
    await call("open_book", { bookId: summary.id, startPage: null, endPage: null });
    setText("bookTitle", summary.title);
    setText("bookMeta", "Resuming your saved place · " + (summary.category || "Study"));
    loadSessionMap(summary.id);
    fire("loadRecent");
    await fire("openVisualStudy");
  } catch (error) {
    console.error("Could not open book:", error);
    fire("toast", "Could not open book: " + String(error));
  }
}

// --- deleting a book ----------------------------------------------------------------------

let deleteTarget = null;

export function deleteStudy(book) {
  const target = book ?? pageState.currentBookInfo;
  const dialog = $("deleteBookDialog");
  if (!target || !dialog || dialog.open) return;
  deleteTarget = target;
  setText("deleteBookTitle", target.title);
  setText("deleteBookError", "");
  hide("deleteBookError");
  dialog.showModal();
  $("cancelDeleteBook")?.focus();
}

export function cancelDeleteBook() {
  if (deleting) return;
  $("deleteBookDialog")?.close();
  deleteTarget = null;
}

export async function confirmDeleteBook() {
  const book = deleteTarget;
  if (!book || deleting) return;
  deleting = true;
  const buttons = [$("cancelDeleteBook"), $("confirmDeleteBook")];
  for (const button of buttons) if (button) button.disabled = true;
  try {
    await fire("removeLibraryBook", book);
    deleting = false;
    $("deleteBookDialog")?.close();
    deleteTarget = null;
    await fire("loadRecent");
    await loadHistory();
    fire("toast", signedIn() ? "Book deleted here. Cloud removal will sync when online." : "Book deleted from your library.");
  } catch (error) {
    setText("deleteBookError", String(error));
    show("deleteBookError");
  } finally {
    deleting = false;
    for (const button of buttons) if (button) button.disabled = false;
  }
}

function forgetShelfEntries(id) {
  const key = scoped("tessaline.shelves");
  const shelves = readJson(localStorage, key, null);
  if (!shelves || typeof shelves !== "object") return;
  if (shelves.assign && typeof shelves.assign === "object") delete shelves.assign[id];
  if (shelves.order && typeof shelves.order === "object") {
    for (const name of Object.keys(shelves.order)) {
      if (Array.isArray(shelves.order[name])) shelves.order[name] = shelves.order[name].filter((b) => Number(b) !== id);
    }
  }
  writeJson(localStorage, key, shelves);
  callGuarded(loadShelves);
}

export async function removeLibraryBook(book) {
  const id = Number(book.id);
  const wasActive = await call("delete_book", { bookId: id });
  if (pageState.interviewSession && pageState.interviewSession.bookId === id) callGuarded(closeInterview);
  callGuarded(notesForget, id);
  for (const name of kBookKeys) removeKey(localStorage, scoped(`tessaline.${name}.${id}`));
  forgetShelfEntries(id);
  callGuarded(forgetBook, id);
  forgetBookFromDiagrams?.(id);
  pageState.recentBooksCache = pageState.recentBooksCache.filter((b) => b.id !== id);
  if (pageState.currentBookInfo && pageState.currentBookInfo.id === id) {
    callGuarded(dismissStage);
    pageState.currentBookInfo = null;
    pageState.currentBook = null;
  }
  if (wasActive === true) resetReaderAfterDeletion();
  return wasActive;
}

function resetReaderAfterDeletion() {
  setText("bookTitle", "Ready when you are");
  setText("bookMeta", "Import a document to begin.");
  setText("sentenceLabel", "Your narration will appear here.");
  setText("pageNumber", "—");
  const study = $("visualButton");
  if (study) {
    hide(study);
    study.disabled = true;
    study.classList.remove("has-active-study");
  }
  $("answerLog")?.replaceChildren();
  hide("sessionMap");
  hide("visualOverlay");
  $("workspace")?.classList.remove("reading");
  pageState.visualOpen = false;
  pageState.activeStudyBook = null;
  pageState.pagePreparing = false;
  hide("activityProgress");
  fire("setStatus", "Ready", true);
}
