// Spines on the shelves: their size, dragging books and shelves, and moving
// a book onto a shelf with its animation and undo.
import { kConnectedMoveRefused, movedShelfData, shelfIdOf, shelfMovedBefore, spineSize } from "../../lib/shelves.js";
import { closeShelfPops, undoToast, fire } from "../base/base.js";
import { hideSpineTip } from "./shelf-spine-tips.js";
import { bookById, books, gather, lifetime, reducedMotion, replaceData, restore, shelfById, shelfData, shelfUi } from "./shelf-view.js";
import { connectedGroupIds } from "./connected.js";

const kSlideMs = 300;
const kDropMs = 480;
const kEase = "cubic-bezier(.2,.8,.2,1)";

// --- spines -------------------------------------------------------------------------

export function sizedSpine(inner, book) {
  const spine = inner(book);
  const size = spineSize(book);
  spine.style.width = size.width + "px";
  spine.style.height = size.height + "px";
  spine.draggable = true;
  return spine;
}

export function spineOf(target) {
  return target instanceof Element ? target.closest("[data-book-id][draggable='true']") : null;
}

function clearDropMarks() {
  for (const node of document.querySelectorAll(".drop-hot, .drop-before, .dragging")) {
    node.classList.remove("drop-hot", "drop-before", "dragging");
  }
  document.body.classList.remove("dragging-book");
}

export function installDragAndDrop() {
  lifetime.listen(document, "dragstart", (event) => {
    const grip = event.target instanceof Element ? event.target.closest(".shelf-grip") : null;
    if (grip) {
      const unit = grip.closest(".shelf-unit");
      shelfUi.drag = { shelf: unit.dataset.shelfId };
      event.dataTransfer.setData("text/x-shelf", unit.dataset.shelfId);
      event.dataTransfer.effectAllowed = "move";
      unit.classList.add("dragging");
      return;
    }
    const spine = spineOf(event.target);
    if (!spine) return;
    closeShelfPops();
    hideSpineTip();
    shelfUi.drag = { book: spine.dataset.bookId };
    event.dataTransfer.setData("text/x-book", spine.dataset.bookId);
    event.dataTransfer.effectAllowed = "move";
    const r = spine.getBoundingClientRect();
    event.dataTransfer.setDragImage?.(spine, event.clientX - r.left, event.clientY - r.top);
    requestAnimationFrame(() => {
      spine.classList.add("dragging");
      document.body.classList.add("dragging-book");
    });
  });
  lifetime.listen(document, "dragend", () => {
    shelfUi.drag = null;
    clearDropMarks();
  });
  lifetime.listen(document, "dragover", (event) => {
    const drag = shelfUi.drag;
    if (!drag || !(event.target instanceof Element)) return;
    const unit = event.target.closest(".shelf-unit");
    const navItem = event.target.closest(".shelf-nav-item");
    if (navItem && drag.book) {
      event.preventDefault();
      event.dataTransfer.dropEffect = "move";
      navItem.classList.add("drop-hot");
      return;
    }
    if (!unit) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "move";
    for (const other of document.querySelectorAll(".shelf-unit.drop-hot, .shelf-unit.drop-before, .shelf-nav-item.drop-hot")) {
      if (other !== unit) other.classList.remove("drop-hot", "drop-before");
    }
    unit.classList.add(drag.book ? "drop-hot" : "drop-before");
  });
  lifetime.listen(document, "drop", (event) => {
    const drag = shelfUi.drag;
    if (!drag || !(event.target instanceof Element)) return;
    const navItem = event.target.closest(".shelf-nav-item");
    const unit = event.target.closest(".shelf-unit");
    if (!navItem && !unit) return;
    event.preventDefault();
    shelfUi.drag = null;
    clearDropMarks();
    if (navItem && drag.book) {
      moveBookToShelf(drag.book, navItem.dataset.shelfId, false, null);
      return;
    }
    if (drag.shelf) {
      const next = shelfMovedBefore(shelfData, drag.shelf, unit.dataset.shelfId);
      if (next) {
        replaceData(next);
        fire("renderLibraryBooks");
      }
      return;
    }
    const target = event.target.closest(".shelf-row [data-book-id]");
    let placement = { x: event.clientX, y: event.clientY };
    if (target) {
      const r = target.getBoundingClientRect();
      placement = { ...placement, targetId: target.dataset.bookId, after: event.clientX >= r.left + r.width / 2 };
    }
    moveBookToShelf(drag.book, unit.dataset.shelfId, false, placement);
  });
}

function spinePositions() {
  const at = new Map();
  for (const spine of document.querySelectorAll("#shelves .shelf-row [data-book-id]")) {
    at.set(spine.dataset.bookId, spine.getBoundingClientRect());
  }
  return at;
}

function animateMove(before, movedId, placement) {
  if (reducedMotion()) return;
  requestAnimationFrame(() => {
    for (const spine of document.querySelectorAll("#shelves .shelf-row [data-book-id]")) {
      const id = spine.dataset.bookId;
      const now = spine.getBoundingClientRect();
      if (id === String(movedId)) {
        if (!placement || placement.x === undefined) continue;
        const dx = placement.x - (now.left + now.width / 2);
        const dy = placement.y - (now.top + now.height / 2);
        spine.animate(
          [{ transform: `translate(${dx}px, ${dy}px) rotate(-2deg)`, opacity: 0.8 }, { transform: "none", opacity: 1 }],
          { duration: kDropMs, easing: kEase },
        );
        continue;
      }
      const old = before.get(id);
      if (!old) continue;
      const dx = old.left - now.left;
      const dy = old.top - now.top;
      if (dx || dy) spine.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: "none" }], { duration: kSlideMs, easing: kEase });
    }
  });
}

// names one; true when it moved.
export function moveBookToShelf(bookId, shelfId, quiet = false, placement = null) {
  const book = bookById(bookId);
  const shelf = shelfById(shelfId);
  if (!book || !shelf) return false;
  const from = shelfIdOf(shelfData, book.id);
  const group = connectedGroupIds(book);
  if (from !== shelfId && Array.isArray(group) && group.length >= 2) {
    fire("toast", kConnectedMoveRefused);
    return false;
  }
  const snapshot = structuredClone(shelfData);
  const before = spinePositions();
  const next = movedShelfData(shelfData, books(), book.id, shelfId, {
    targetId: placement?.targetId ?? null,
    after: Boolean(placement?.after),
    gather,
  });
  if (!next) return false;
  replaceData(next);
  fire("renderLibraryBooks");
  animateMove(before, book.id, placement);
  if (!quiet) {
    undoToast(from === shelfId ? `Reordered “${book.title}”.` : `Moved “${book.title}” to ${shelf.name}.`, () => restore(snapshot));
  }
  return true;
}
