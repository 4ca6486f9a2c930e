// The library's tabs: the library, study history, notes by book, and
// continue studying with its resume.
import { formatDate, kContinuingLimit, shownStudyMode, studiedBooksInOrder as studiedOrder } from "../../lib/library.js";
import { $, el, hide, setText, show, paintInBookColors, pageState, ensureCloudBookReady, callGuarded, fire, commands } from "../base/base.js";
import { bookKind, isPlaying, openLibraryBook } from "./library-view.js";
import { loadHistory as loadHistoryFromLibrary, renderContinuingBooks as renderContinuingBooksFromLibrary } from "./library-tabs.js";
import { donePct } from "../reader/reader.js";
import { renderQuizResults, renderInterviewResults } from "../tools/tools.js";
import { closeLayers, openForStudy } from "../study/study.js";
import { library, modeLabel, openBookStage, studySession } from "../models/models.js";

let continuingLimit = kContinuingLimit;
let continuingRevision = 0;
let continueRevision = 0;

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
      : library.books.length
        ? "Hover a book to see it, click to open it."
        : "",
  );
  if (history) loadHistoryFromLibrary();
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
  const books = [...library.books]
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
    entries = await commands.recentHistory();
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
    const spine = paintInBookColors(el("span", "mini-spine"), { title: entry.title, category: entry.category });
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
  if (!library.books.some((b) => b.id === bookId)) await library.reload();
  openLibraryBook(bookId);
}

export function studiedBooksInOrder() {
  return studiedOrder(library.books).filter((book) => bookKind(book) !== "interview");
}

export function showContinuingTab() {
  closeLayers();
  showPanes("continuingPane");
  hide("importButton");
  selectTab("continuingTab");
  setText("libraryPanelHeading", "Continue studying");
  setText("libraryHint", "Pick up each book where you left off.");
  continuingLimit = kContinuingLimit;
  renderContinuingBooksFromLibrary();
}

export function showMoreContinuing() {
  continuingLimit += kContinuingLimit;
  renderContinuingBooksFromLibrary();
}

function narratedShare(bookId) {
  return Promise.resolve(donePct(bookId)).catch(() => -1);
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
        const [progress, share] = await Promise.all([commands.bookProgress({ bookId: book.id }), narratedShare(book.id)]);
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
    [progress, share] = await Promise.all([commands.bookProgress({ bookId: book.id }), narratedShare(book.id)]);
  } catch {
    // Unknown progress reads as the starting place.
  }
  if (revision !== continueRevision) return;
  const active = book.id === studySession.bookId;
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
    studySession.pick(book);
    openBookStage.dismiss();
    let summary = book;
    if (!isPlaying(book)) summary = (await ensureCloudBookReady(book)) || book;
    if (isPlaying(summary)) {
      await fire("openVisualStudy");
      return;
    }
    await openForStudy(summary, null, { mode: shownStudyMode(summary.mode) ?? studySession.mode });
    setText("bookTitle", summary.title);
    setText("bookMeta", "Resuming your saved place · " + (summary.category || "Study"));
    await fire("openVisualStudy");
  } catch (error) {
    console.error("Could not open book:", error);
    fire("toast", "Could not open book: " + String(error));
  }
}
