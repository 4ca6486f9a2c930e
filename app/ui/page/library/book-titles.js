// Naming a book: the title dialog after an import (suggested titles, kind,
// subject and a cover preview) and renaming from the open book.
import { fileStem, headingFromPages, inferBookCategory, savedSubject, titleSuggestions } from "../../lib/book-titles.js";
import { $, el, hide, show, hideDialog, showDialog, pageState, queueCloudSync, accountDataKey, callGuarded, fire, commands, provide } from "../base/base.js";
import { hideImportBanner } from "./import.js";
import { setImportType } from "./book-types.js";
import { classifyImport } from "../../lib/book-types.js";
import { bookType, bookTypeStored, library, setBookType, studySession } from "../models/models.js";

const kKinds = [
  ["study", "Study"],
  ["fiction", "Novel / story"],
  ["comic", "Comic"],
  ["interview", "Interview"],
];

const kGuessing = "Guessing…";

let pending = null; // {book, suggested, resolve}

function bookOf(bookId) {
  return library.books.find((b) => b.id === bookId) ?? null;
}

async function firstPages(book) {
  const last = Math.min(8, Number(book.page_count) || 0);
  if (last < 1) return [];
  try {
    const pages = await commands.sourcePages({ bookId: book.id, startPage: 1, endPage: last });
    return Array.isArray(pages) ? pages : [];
  } catch (error) {
    console.warn("Could not read the first pages:", error);
    return null;
  }
}

function guessKind(book, pages, path) {
  const stored = bookTypeStored(book.id);
  const chosen = readUserKind(book.id);
  if (stored && chosen) return { type: stored, why: "" };
  try {
    const guess = classifyImport(book, pages ?? [], path);
    if (guess && guess.type) return guess;
  } catch (error) {
    console.warn("Could not guess the kind of book:", error);
  }
  return { type: stored || "study", why: "" };
}

// The dialog opens on the book's current kind; the import guess replaces it
// once the dialog is on screen, unless the learner picked a kind meanwhile.
function guessAfterPaint(book, pages, path) {
  requestAnimationFrame(() =>
    setTimeout(() => {
      const control = $("importType");
      if (pending?.book !== book || !control || control.dataset.user === "1") return;
      const kind = guessKind(book, pages, path);
      // The subject follows the guessed kind while it is still the automatic one.
      const subject = savedSubject(book.category) ? null : inferBookCategory(book, pages ?? [], kind.type);
      callGuarded(setImportType, kind.type, kind.why, subject);
    }, 0),
  );
}

function readUserKind(bookId) {
  try {
    return localStorage.getItem(accountDataKey(`tessaline.book-type.${bookId}.user`)) === "1";
  } catch {
    return false;
  }
}

function drawCover(host, book, title) {
  if (!host) return;
  host.replaceChildren(fire("makeCover", { ...book, title: title || book.title }));
}

function modalOf() {
  const overlay = $("titleOverlay");
  return overlay ? overlay.querySelector(".modal") : null;
}

// Asks for the new book's name; resolves once the dialog is finished.
export async function askBookTitle(bookId, path) {
  const book = bookOf(bookId);
  const overlay = $("titleOverlay");
  const modal = modalOf();
  if (!book || !overlay || !modal) return;
  if (pending) finishDialog(pending.suggested, true);
  const pages = await firstPages(book);
  const heading = pages ? headingFromPages(pages) : "";
  const { suggestions, suggested } = titleSuggestions({ importTitle: book.title, heading, path });
  const current = bookType(book);
  const subject = savedSubject(book.category) || inferBookCategory(book, pages ?? [], current);
  return new Promise((resolve) => {
    pending = { book, suggested, resolve };
    buildDialog(modal, book, { path, suggestions, suggested, kind: { type: current, why: kGuessing }, subject });
    overlay.setAttribute("aria-labelledby", "titleHeading");
    showDialog(overlay);
    guessAfterPaint(book, pages, path);
    callGuarded(hideImportBanner);
    setTimeout(() => {
      const input = $("titleInput");
      if (input && pending && pending.book === book) {
        input.focus();
        input.select();
      }
    }, 30);
  });
}

function buildDialog(modal, book, { path, suggestions, suggested, kind, subject }) {
  modal.replaceChildren();
  modal.classList.add("title-modal");
  const head = el("header", "modal-head");
  const heading = el("h2", null, "Name this book");
  heading.id = "titleHeading";
  head.append(heading);
  const stem = fileStem(path) || "document";
  const count = Number(book.page_count) || 0;
  const facts = el("p", "secondary", `${stem} · ${count} ${count === 1 ? "page" : "pages"}`);
  facts.id = "titleFacts";
  const body = el("div", "title-body");
  const preview = el("div", "title-cover");
  preview.id = "titleCover";
  const form = el("form", "title-form");
  form.id = "titleForm";
  const titleLabel = el("label", "field");
  titleLabel.append(el("span", "eyebrow", "Title"));
  const input = el("input");
  input.type = "text";
  input.id = "titleInput";
  input.maxLength = 120;
  input.value = suggested;
  titleLabel.append(input);
  const chips = el("div", "title-chips");
  chips.id = "titleChips";
  chips.setAttribute("role", "group");
  chips.setAttribute("aria-label", "Suggested titles");
  for (const suggestion of suggestions) {
    const chip = el("button", "chip title-chip");
    chip.type = "button";
    chip.dataset.title = suggestion.text;
    chip.append(el("strong", null, suggestion.text), el("span", "secondary", suggestion.why));
    if (suggestion.text === suggested) chip.classList.add("is-suggested", "is-chosen");
    chip.addEventListener("click", () => {
      input.value = suggestion.text;
      markChip(suggestion.text);
      drawCover(preview, book, suggestion.text);
      input.focus();
    });
    chips.append(chip);
  }
  const kindLabel = el("label", "field");
  kindLabel.append(el("span", "eyebrow", "Kind of book"));
  const select = el("select");
  select.id = "importType";
  for (const [value, text] of kKinds) {
    const option = el("option", null, text);
    option.value = value;
    select.append(option);
  }
  select.value = kKinds.some(([v]) => v === kind.type) ? kind.type : "study";
  kindLabel.append(select);
  const why = el("p", "secondary import-type-why", kind.why ?? "");
  why.id = "importTypeWhy";
  const subjectLabel = el("label", "field");
  subjectLabel.append(el("span", "eyebrow", "Subject"));
  const subjectInput = el("input");
  subjectInput.type = "text";
  subjectInput.id = "titleSubject";
  subjectInput.maxLength = 60;
  subjectInput.value = subject;
  subjectInput.placeholder = "Uncategorized";
  subjectLabel.append(subjectInput);
  const actions = el("div", "modal-actions");
  const keep = el("button", "btn", "Keep suggested");
  keep.type = "button";
  keep.id = "titleKeep";
  const save = el("button", "btn primary", "Save and continue");
  save.type = "submit";
  save.id = "titleSave";
  actions.append(keep, save);
  form.append(titleLabel, chips, kindLabel, why, subjectLabel, actions);
  body.append(preview, form);
  modal.append(head, facts, body);
  drawCover(preview, book, suggested);
  // The cover follows the typed title once a frame at most, not once a key.
  let coverFrame = 0;
  input.addEventListener("input", () => {
    markChip(input.value.trim());
    if (coverFrame) return;
    coverFrame = requestAnimationFrame(() => {
      coverFrame = 0;
      drawCover(preview, book, input.value.trim());
    });
  });
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    if (!input.value.trim()) {
      input.focus();
      return;
    }
    finishDialog(input.value);
  });
  keep.addEventListener("click", () => finishDialog(pending?.suggested ?? ""));
  modal.addEventListener("keydown", (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    finishDialog(pending?.suggested ?? "");
  });
}

function markChip(text) {
  for (const chip of document.querySelectorAll("#titleChips .title-chip")) chip.classList.toggle("is-chosen", chip.dataset.title === text);
}

async function finishDialog(typed, superseded = false) {
  const state = pending;
  if (!state) return;
  pending = null;
  const { book, suggested, resolve } = state;
  const title = String(typed ?? "").trim() || suggested;
  const subject = ($("titleSubject")?.value ?? "").trim();
  const kind = $("importType")?.value || "study";
  hideDialog("titleOverlay");
  callGuarded(setBookType, book.id, kind, {});
  callGuarded(queueCloudSync);
  if (!superseded && (title !== String(book.title ?? "") || subject !== String(book.category ?? ""))) {
    try {
      await commands.saveBookMetadata({ bookId: book.id, title, category: subject, userTitle: title !== suggested });
      await library.reload();
      fire("toast", `Saved as “${title}”.`);
    } catch (error) {
      fire("toast", String(error));
    }
  }
  fire("renderLibraryBooks");
  fire("renderContinue");
  resolve();
}

// --- renaming from the open book ---------------------------------------------------------------

function stageBook() {
  const id = Number($("openBook")?.dataset.bookId);
  return bookOf(id);
}

export function startRename() {
  const book = stageBook();
  const row = $("detailTitleRow");
  if (!book || !row || $("detailRenameForm")) return;
  const form = el("form", "detail-rename");
  form.id = "detailRenameForm";
  const input = el("input");
  input.type = "text";
  input.id = "detailRenameInput";
  input.maxLength = 120;
  input.value = String(book.title ?? "");
  input.setAttribute("aria-label", "Book title");
  const hint = el("p", "secondary", "Enter to save · Esc to cancel");
  const cancel = el("button", "btn small ghost", "Cancel");
  cancel.type = "button";
  form.append(input, hint, cancel);
  hide(row);
  row.after(form);
  input.focus();
  input.select();
  const close = () => {
    form.remove();
    show(row);
  };
  cancel.addEventListener("click", close);
  input.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  });
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const title = input.value.trim();
    if (!title) {
      input.focus();
      return;
    }
    if (title === String(book.title ?? "")) {
      close();
      return;
    }
    try {
      await commands.saveBookMetadata({ bookId: book.id, title, category: book.category || "" });
    } catch (error) {
      fire("toast", String(error));
      return;
    }
    close();
    await library.reload();
    showRenamed(book.id, title);
    fire("toast", `Renamed to “${title}”.`);
  });
}

function showRenamed(bookId, title) {
  const book = bookOf(bookId) ?? { ...stageBook(), title };
  const heading = $("detailTitle");
  if (heading) {
    heading.textContent = title;
    heading.title = title;
  }
  const spineTitle = document.querySelector("#obSpine .spine-title, #obSpine .ob-spine-title");
  if (spineTitle) spineTitle.textContent = title;
  $("detailCover")?.replaceChildren(fire("makeCover", { ...book, title }));
  if ($("detailEditTitle")) $("detailEditTitle").value = title;
  if (bookId === studySession.bookId) {
    const reader = $("bookTitle");
    if (reader) reader.textContent = title;
  }
}

export function installBookTitles(lifetime) {
  provide("askBookTitle", askBookTitle);
  if ($("renameButton")) lifetime.listen($("renameButton"), "click", startRename);
  if ($("detailTitle")) lifetime.listen($("detailTitle"), "dblclick", startRename);
}

export function titleDialogOpen() {
  return pending !== null;
}
