// Opening a book from the shelves: the spine the opening animation starts
// from, and interview material opening its practice.
import { $, extend, provided } from "../base/base.js";
import { bookKind, showLibraryTab } from "../library/library.js";
import { shelfUi } from "./shelf-view.js";
import { openInterviewForBook } from "../tools/tools.js";
import { closeShelfGrid } from "./shelf-grid.js";

// --- finding a spine for the opening animation -------------------------------------------

// A spine clipped by its row's scrolling is brought to the middle of the row.
function centreInRow(spine) {
  const row = spine.closest(".shelf-row");
  if (!row) return;
  const r = row.getBoundingClientRect();
  const s = spine.getBoundingClientRect();
  if (s.left < r.left || s.right > r.right) row.scrollLeft += s.left - r.left - (r.width - s.width) / 2;
}

// The spine an opening animation starts from: the library shown, a grid
// closed, the spine made visible and scrolled into view.
export function findSpine(bookId) {
  if ($("libraryPane")?.classList.contains("hidden")) showLibraryTab(false);
  if (shelfUi.grid) closeShelfGrid();
  const selector = `[data-book-id="${CSS.escape(String(bookId))}"]`;
  const spine =
    document.querySelector(`#shelves .shelf-row .spine${selector}`) ??
    document.querySelector(`#recentBooks .spine${selector}`) ??
    document.querySelector(`#libraryPane .spine${selector}`) ??
    document.querySelector(`.spine${selector}`);
  if (!spine) return null;
  for (let node = spine.parentElement; node && node !== document.body; node = node.parentElement) {
    if (node.id === "visualOverlay" || node.id === "detailOverlay") break;
    node.classList.remove("hidden");
  }
  centreInRow(spine);
  spine.scrollIntoView({ block: "nearest" });
  return spine;
}

// Interview material opens its practice; other books first bring a clipped
// spine into the middle of its row, so the opening starts from it.
export function extendOpenBookDetail() {
  if (!provided("openBookDetail")) return;
  extend("openBookDetail", "shelves", (inner, book, ...rest) => {
    if (book && bookKind(book) === "interview") return openInterviewForBook(book);
    const spine = book ? document.querySelector(`#shelves .shelf-row [data-book-id="${CSS.escape(String(book.id))}"]`) : null;
    if (spine) centreInRow(spine);
    return inner(book, ...rest);
  });
}
