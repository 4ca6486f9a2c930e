// The shelves' two dialogs: deleting a shelf (keeping its books, or removing
// them from the library with two presses) and arranging the books onto
// subject shelves.
import { appliedArrangement, arrangeGroups, countText, shelfRemoved } from "../../lib/shelves.js";
import { $, el, pageState, closeOnEscape, hideDialog, modalDialogElement, showDialog, undoToast, fire } from "../base/base.js";
import { bookKind, loadHistory } from "../library/library.js";
import { shelvesData, shelfUi, shelfById, booksOnShelf, replaceShelfData } from "./shelf-view.js";
import { library } from "../models/models.js";

let lifetime = null;
let deletion = null; // { id, confirming, busy }

function data() {
  return shelvesData();
}

function button(text, className, run) {
  const b = el("button", className, text);
  b.type = "button";
  b.addEventListener("click", run);
  return b;
}

function booksText(n) {
  return countText(n, "book", "books");
}

function afterShelfRemoved(id) {
  if (shelfUi.grid?.shelf === id) shelfUi.grid = null;
  fire("renderLibraryBooks");
}

export function deleteShelfDialog(id) {
  const dialog = $("deleteShelfDialog");
  const shelf = shelfById(id);
  if (!dialog || !shelf || dialog.open) return;
  deletion = { id, confirming: false, busy: false };
  const list = booksOnShelf(id);
  const n = list.length;
  const description = el(
    "p",
    "secondary",
    n
      ? `This shelf contains ${booksText(n)}. You can move them to another shelf or delete them from the library with their notes and progress. Original files remain on your computer.`
      : "This shelf is empty. You can remove it from your library.",
  );
  const error = el("p", "error-line hidden");
  error.setAttribute("role", "alert");
  const cancel = button("Cancel", "btn", () => closeDeleteShelf());
  const actions = el("div", "modal-actions");
  actions.append(cancel);
  const keep = button(n ? "Delete shelf, keep books" : "Delete shelf", n ? "btn" : "btn danger", () => keepBooks(id));
  if (n) {
    const remove = button("Delete shelf and books…", "btn danger", () => {
      if (!deletion.confirming) {
        deletion.confirming = true;
        description.textContent = `Permanently delete ${booksText(n)} and their saved notes, progress and history, then delete this shelf? The original files stay on your computer.`;
        remove.textContent = "Yes, delete books and shelf";
        keep.classList.add("hidden");
        return;
      }
      removeBooks(id, [cancel, remove, keep], error);
    });
    actions.append(remove, keep);
  } else actions.append(keep);
  dialog.replaceChildren(el("h2", null, shelf.name), description, error, actions);
  dialog.setAttribute("aria-label", shelf.name);
  showDialog(dialog);
  cancel.focus();
}

function closeDeleteShelf() {
  if (deletion?.busy) return;
  hideDialog("deleteShelfDialog");
  deletion = null;
}

function keepBooks(id) {
  const shelf = shelfById(id);
  if (!shelf) return;
  const n = booksOnShelf(id).length;
  const snapshot = structuredClone(data());
  replaceShelfData(shelfRemoved(data(), id));
  closeDeleteShelf();
  afterShelfRemoved(id);
  const first = data().shelves[0].name;
  const message = n
    ? `Deleted “${shelf.name}”. ${n} ${n === 1 ? "book moved" : "books moved"} to ${first}.`
    : `Deleted “${shelf.name}”.`;
  undoToast(message, () => {
    replaceShelfData(snapshot);
    fire("renderLibraryBooks");
  });
}

async function removeBooks(id, buttons, error) {
  deletion.busy = true;
  for (const b of buttons) b.disabled = true;
  const list = booksOnShelf(id);
  let done = 0;
  try {
    for (const book of list) {
      await fire("removeLibraryBook", book);
      done += 1;
      const next = structuredClone(data());
      delete next.assign[String(book.id)];
      replaceShelfData(next);
    }
  } catch (failure) {
    deletion.busy = false;
    for (const b of buttons) b.disabled = false;
    await library.reload();
    await loadHistory();
    error.textContent = `${done} ${done === 1 ? "book was" : "books were"} deleted before an error: ${String(failure)}`;
    error.classList.remove("hidden");
    return;
  }
  replaceShelfData(shelfRemoved(data(), id));
  deletion.busy = false;
  closeDeleteShelf();
  if (shelfUi.grid?.shelf === id) shelfUi.grid = null;
  await library.reload();
  await loadHistory();
  fire("toast", `Deleted the shelf and ${booksText(done)}.`);
}

// --- automatic arrangement -------------------------------------------------------------

export function openAutoArrange(trigger = document.activeElement) {
  const books = library.books;
  if (!books.length) {
    fire("toast", "Import a book first.");
    return;
  }
  const { groups, left } = arrangeGroups(data(), books, (book) => {
    const kind = bookKind(book);
    return kind === "fiction" || kind === "comic" ? "story" : kind;
  });
  const placed = groups.reduce((sum, g) => sum + g.books.length, 0);
  const dialog = modalDialogElement({ className: "modal shelf-arrange", label: "Auto-arrange your shelves" });
  dialog.append(
    el("h2", null, "Auto-arrange your shelves"),
    el(
      "p",
      "secondary",
      groups.length
        ? `We grouped ${placed} of ${books.length} books by subject, using each book’s category and title. Nothing changes until you apply it, and you can undo it.`
        : "We couldn’t tell the subjects of these books. Add a category to a book (or rename it) and try again.",
    ),
  );
  const checks = [];
  const list = el("ul", "shelf-arrange-list");
  for (const group of groups) {
    const row = el("li", "shelf-arrange-row");
    const label = el("label");
    const box = el("input");
    box.type = "checkbox";
    box.checked = true;
    checks.push([box, group]);
    const swatch = el("span", "shelf-arrange-swatch");
    swatch.style.background = fire("bookColors", group.books[0]).c1;
    const titles = group.books.slice(0, 3).map((b) => b.title).join(", ") + (group.books.length > 3 ? ", …" : "");
    const detail = `${booksText(group.books.length)} · ${group.shelfId ? "existing shelf" : "new shelf"}`;
    label.append(box, swatch, el("strong", null, group.name), el("span", "secondary", detail), el("span", "secondary", titles));
    row.append(label);
    list.append(row);
  }
  dialog.append(list);
  if (left.length) {
    dialog.append(
      el(
        "p",
        "secondary",
        left.length === 1 ? "1 book stays where it is: no subject found." : `${left.length} books stay where they are: no subject found.`,
      ),
    );
  }
  const close = () => {
    hideDialog(dialog);
    dialog.remove();
    trigger?.focus?.();
  };
  const apply = button("Apply", "btn primary", () => {
    const chosen = checks.filter(([box]) => box.checked).map(([, group]) => group);
    const snapshot = structuredClone(data());
    const { data: next, moved } = appliedArrangement(data(), books, chosen);
    replaceShelfData(next);
    close();
    fire("renderLibraryBooks");
    const k = chosen.length;
    undoToast(`Arranged ${booksText(moved)} into ${k} ${k === 1 ? "shelf" : "shelves"}.`, () => {
      replaceShelfData(snapshot);
      fire("renderLibraryBooks");
    });
  });
  apply.disabled = !groups.length;
  const actions = el("div", "modal-actions");
  actions.append(button("Cancel", "btn", close), apply);
  dialog.append(actions);
  dialog.addEventListener("cancel", (event) => {
    event.preventDefault();
    close();
  });
  dialog.addEventListener("click", (event) => {
    if (event.target === dialog) close();
  });
  showDialog(dialog);
}

export function installShelfDialogs(pageLifetime) {
  lifetime = pageLifetime;
  closeOnEscape(lifetime, "deleteShelfDialog", () => closeDeleteShelf());
  const arrange = $("libraryAutoArrange");
  if (arrange) lifetime.listen(arrange, "click", () => openAutoArrange(arrange));
}
