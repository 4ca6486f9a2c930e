// The book and shelf menus of the shelves: a book's menu (open, rename,
// delete, study styles, connections, kind, move to shelf) on a right-click
// or a long press of its spine or grid cell, and a shelf's menu.
import { countText, shelfIdOf } from "../../lib/shelves.js";
import { writeText } from "../../lib/storage.js";
import { setText, pageState, openMenu, openMiniForm, swallowNextClick, queueCloudSync, syncBookImmediately, fire, callGuarded, accountDataKey, commands } from "../base/base.js";
import { bookKind, openLibraryBook, deleteStudy } from "../library/library.js";
import { booksOnShelf, createShelf, moveShelf, renameShelf, shelfById, shelvesData } from "./shelf-view.js";
import { moveBookToShelf, spineOf } from "./shelf-drag.js";
import { chooseRelatedStudyBooks, connectedRemovalItems } from "./connected.js";
import { showBookAssessmentHistory, openInterviewForBook } from "../tools/tools.js";
import { showSectionChooser } from "../study/study.js";
import { deleteShelfDialog } from "./shelf-dialogs.js";
import { openShelfGrid } from "./shelf-grid.js";
import { library, setBookType, studySession } from "../models/models.js";

const kShelfMenuWidth = 220;
const kLongPressMs = 520;
const kLongPressSlop = 8;
const kStudyModes = [
  ["brief", "Learn naturally · Recommended"],
  ["detailed", "Detailed · understand why"],
  ["analogy", "Story analogy · with breakdown"],
  ["revision", "Revision · exam essentials"],
  ["quiz", "Quiz me"],
];
const kStoryModes = [
  ["story", "Storytelling mode"],
  ["page", "Page by page"],
];

function scoped(key) {
  return accountDataKey(key);
}

function bookById(id) {
  return library.books.find((b) => String(b.id) === String(id)) ?? null;
}

function isStory(book) {
  const kind = bookKind(book);
  return kind === "fiction" || kind === "story" || kind === "comic";
}

export function openShelfMenu(id, x, y, returnFocus) {
  const shelf = shelfById(id);
  if (!shelf) return;
  const n = booksOnShelf(id).length;
  const at = shelvesData().shelves.findIndex((s) => s.id === id);
  openMenu(
    [
      { heading: `${shelf.name} · ${countText(n)}` },
      { label: "Rename shelf…", icon: "edit", run: () => renameShelf(id) },
      { label: "Move shelf up", disabled: at === 0, run: () => moveShelf(id, -1) },
      { label: "Move shelf down", disabled: at === shelvesData().shelves.length - 1, run: () => moveShelf(id, 1) },
      { label: "Open as grid", icon: "books", disabled: n === 0, run: () => openShelfGrid(id) },
      { separator: true },
      { label: "Delete shelf…", danger: true, small: "Choose what happens to its books", run: () => deleteShelfDialog(id) },
    ],
    x - kShelfMenuWidth,
    y + 6,
    `Options for ${shelf.name}`,
    returnFocus,
  );
}

async function runMenuMode(book, mode) {
  const style = mode === "page" ? "detailed" : mode;
  let paused = false;
  const busy = ["Narrating", "Resuming", "Ducked", "Listening", "Answering"];
  if (studySession.bookId !== null && busy.includes(studySession.state)) {
    try {
      await commands.pause();
      paused = true;
    } catch (error) {
      fire("toast", String(error));
      return;
    }
  }
  pageState.requestedLibraryMode = { bookId: book.id, mode: style, pausedPrevious: paused };
  writeText(localStorage, scoped(`tessaline.ui-mode.${book.id}`), style);
  callGuarded(queueCloudSync);
  try {
    studySession.pick(book);
    await showSectionChooser(book.id, false);
  } catch (error) {
    pageState.requestedLibraryMode = null;
    // Narration that cannot resume stays paused, as the player shows.
    if (paused) commands.resume().catch(() => {});
    fire("toast", String(error));
  }
}

function renameBook(book, anchor) {
  openMiniForm({
    anchor,
    title: "Rename book",
    value: book.title,
    placeholder: "Book title",
    confirm: "Rename",
    onSave: async (title) => {
      if (title === book.title) return undefined;
      try {
        await commands.saveBookMetadata({ bookId: book.id, title, category: book.category ?? "" });
      } catch (error) {
        fire("toast", String(error));
        return false;
      }
      await library.reload();
      if (studySession.bookId === book.id) setText("bookTitle", title);
      fire("toast", `Renamed to “${title}”.`);
      return undefined;
    },
  });
}

function setKind(book, kind) {
  setBookType(book.id, kind, { user: true });
  fire("renderLibraryBooks");
  fire("toast", kind === "study" ? `“${book.title}” will use study modes.` : `“${book.title}” will use Storytelling modes.`);
}

export function openSpineMenu(book, anchor, x, y) {
  const kind = bookKind(book);
  const story = isStory(book);
  const items = [
    { label: "Open", icon: "books", run: () => openLibraryBook(book.id) },
    {
      label: "Sync to cloud now",
      icon: "upload",
      run: () => {
        callGuarded(syncBookImmediately, book.id);
        fire("toast", `Syncing “${book.title}” to cloud…`);
      },
    },
  ];
  items.push(
    { label: "Rename…", icon: "edit", run: () => renameBook(book, anchor) },
    { label: "Delete book…", danger: true, run: () => deleteStudy(book) },
    { label: "Quiz and interview history", icon: "clock", run: () => showBookAssessmentHistory(book) },
    { separator: true },
    { heading: story ? "Read this novel / story" : kind === "interview" ? "Interview material" : "Study this book" },
  );
  if (story) for (const [mode, label] of kStoryModes) items.push({ label, run: () => runMenuMode(book, mode) });
  else if (kind !== "interview") for (const [mode, label] of kStudyModes) items.push({ label, run: () => runMenuMode(book, mode) });
  if (!story) items.push({ label: "Interview practice", run: () => openInterviewForBook(book) });
  if (!story && kind !== "interview") {
    items.push({ label: "Choose add-on books…", icon: "books", run: () => chooseRelatedStudyBooks(book) });
    for (const item of callGuarded(connectedRemovalItems, book) ?? []) items.push(item);
  }
  if (story) items.push({ label: "Treat as a study book", run: () => setKind(book, "study") });
  else if (kind !== "interview") items.push({ label: "Treat as a story / novel", run: () => setKind(book, "fiction") });
  const here = shelfIdOf(shelvesData(), book.id);
  items.push({ separator: true }, { heading: "Move to shelf" });
  for (const shelf of shelvesData().shelves) {
    items.push({ label: shelf.name, on: shelf.id === here, disabled: shelf.id === here, run: () => moveBookToShelf(book.id, shelf.id) });
  }
  items.push({
    label: "New shelf…",
    icon: "plus",
    run: () => createShelf(book.id),
  });
  const r = anchor?.getBoundingClientRect?.();
  openMenu(items, x ?? r?.left ?? 0, y ?? r?.bottom ?? 0, `Options for ${book.title}`, anchor);
}

export function installSpineMenus(lifetime) {
  lifetime.listen(document, "contextmenu", (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const spine = target?.closest("[data-book-id][draggable='true']");
    if (spine && bookById(spine.dataset.bookId)) {
      event.preventDefault();
      fire("openSpineMenu", bookById(spine.dataset.bookId), spine, event.clientX, event.clientY);
      return;
    }
    // The web view's own menu only where text is edited.
    if (target?.closest("input, textarea, [contenteditable='true'], [contenteditable='']")) return;
    event.preventDefault();
  });
  let pressTimer = 0;
  let press = null;
  lifetime.listen(document, "pointerdown", (event) => {
    if (event.pointerType !== "touch" && event.pointerType !== "pen") return;
    const spine = spineOf(event.target);
    if (!spine) return;
    press = { x: event.clientX, y: event.clientY };
    pressTimer = setTimeout(() => {
      const book = bookById(spine.dataset.bookId);
      if (book && press) {
        swallowNextClick();
        fire("openSpineMenu", book, spine, press.x, press.y);
      }
      press = null;
    }, kLongPressMs);
  });
  lifetime.listen(document, "pointermove", (event) => {
    if (press && Math.hypot(event.clientX - press.x, event.clientY - press.y) > kLongPressSlop) {
      clearTimeout(pressTimer);
      press = null;
    }
  });
  for (const type of ["pointerup", "pointercancel"]) {
    lifetime.listen(document, type, () => {
      clearTimeout(pressTimer);
      press = null;
    });
  }
}
