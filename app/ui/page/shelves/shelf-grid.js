// "See all": one shelf as a searchable, sortable grid of covers. The grid is
// virtualised: only the rows in view and two either side exist, each cell
// placed absolutely; a paint is skipped when nothing deciding the cells
// changed. Progress for the "Progress" sort is read by eight workers.
import { cellPosition, gridBooks, gridCountText, gridLayout, gridRowWindow, progressPct, runWorkers } from "../../lib/shelf-grid.js";
import { $, el, setText, fire, closeShelfPops, commands } from "../base/base.js";
import { bookKind, openLibraryBook } from "../library/library.js";
import { donePctSync } from "../reader/reader.js";
import { shelfUi, shelfById, booksOnShelf } from "./shelf-view.js";

const kWorkers = 8;
const kProgressLimit = 600;
const kFocusDelayMs = 40;

let lifetime = null;
let loading = false;
let frame = 0;
let built = { key: "", list: null, cells: new Map() };

function ui() {
  return shelfUi;
}

function narrated(bookId) {
  const value = Number(donePctSync(bookId));
  return Number.isFinite(value) ? value : -1;
}

function pctOf(book) {
  return progressPct(narrated(book.id), ui().progress, book.id);
}

function markSort(sort) {
  for (const b of $("sgSort")?.querySelectorAll("[data-sort]") ?? []) {
    const on = b.dataset.sort === sort;
    b.classList.toggle("on", on);
    b.setAttribute("aria-pressed", String(on));
  }
}

function scrollTop() {
  const box = $("sgScroll");
  if (box) box.scrollTop = 0;
}

export function openShelfGrid(id) {
  if (!shelfById(id)) return;
  closeShelfPops();
  ui().grid = { shelf: id, q: "", sort: "recent", list: [] };
  const search = $("sgSearch");
  if (search) search.value = "";
  markSort("recent");
  scrollTop();
  fire("renderLibraryBooks");
  lifetime.timeout(() => $("sgSearch")?.focus({ preventScroll: true }), kFocusDelayMs);
}

export function closeShelfGrid() {
  const id = ui().grid?.shelf;
  ui().grid = null;
  fire("renderLibraryBooks");
  requestAnimationFrame(() => {
    const unit = [...document.querySelectorAll("#shelves .shelf-unit")].find((u) => u.dataset.shelfId === id);
    unit?.querySelector(".shelf-see-all")?.focus();
  });
}

export function renderShelfGrid() {
  const grid = ui().grid;
  if (!grid) return;
  const shelf = shelfById(grid.shelf);
  const all = booksOnShelf(grid.shelf);
  grid.list = gridBooks(all, { q: grid.q, sort: grid.sort, progressOf: pctOf });
  setText("sgTitle", shelf?.name ?? "");
  if (grid.sort === "progress") loadProgressFor(grid.list);
  setText("sgCount", gridCountText(grid.list.length, all.length, loading));
  paintGrid(true);
}

async function loadProgressFor(list) {
  if (loading) return;
  const todo = list.filter((b) => !ui().progress.has(b.id)).slice(0, kProgressLimit);
  if (!todo.length) return;
  loading = true;
  await runWorkers(todo, kWorkers, async (book) => {
    try {
      ui().progress.set(book.id, await commands.bookProgress({ bookId: book.id }));
    } catch {
      ui().progress.set(book.id, null);
    }
  });
  loading = false;
  if (ui().grid) renderShelfGrid();
}

function cell(book, index, layout) {
  const item = el("button", "sg-cell");
  item.type = "button";
  item.setAttribute("role", "listitem");
  item.dataset.bookId = String(book.id);
  item.draggable = true;
  const { x, y } = cellPosition(index, layout);
  item.style.transform = `translate(${x}px, ${y}px)`;
  const pct = pctOf(book);
  const pages = book.page_count ?? 0;
  const kind = bookKind(book);
  const category = book.category || (kind === "fiction" || kind === "comic" ? "Story" : "Uncategorized");
  item.append(fire("makeCover", book), el("span", "sg-title", book.title), el("span", "secondary sg-meta", `${category} · ${pages} pp`));
  if (pct >= 0) {
    const bar = el("span", "range-bar sg-bar");
    bar.title = `${pct}% done`;
    const fill = el("span");
    fill.style.width = pct + "%";
    bar.append(fill);
    item.append(bar);
  }
  item.setAttribute("aria-label", `${book.title}, ${pages} pages${pct >= 0 ? `, ${pct}% read` : ""}. Open book.`);
  item.addEventListener("click", () => openLibraryBook(book.id));
  return item;
}

export function paintGrid(force = false) {
  const grid = ui().grid;
  const box = $("sgScroll");
  const inner = $("sgInner");
  if (!grid || !box || !inner) return;
  const list = grid.list;
  const layout = gridLayout(box.clientWidth, list.length);
  inner.style.height = layout.height + "px";
  const view = box.clientHeight || window.innerHeight;
  const { first, end } = gridRowWindow(box.scrollTop, view, layout.rows);
  const key = `${layout.columns}|${first}|${end}|${list.length}|${grid.sort}|${grid.q}`;
  if (!force && inner.dataset.key === key) return;
  inner.dataset.key = key;
  if (!list.length) {
    inner.replaceChildren(
      el("p", "secondary sg-empty", grid.q.trim() ? `No books on this shelf match “${grid.q}”.` : "This shelf is empty."),
    );
    return;
  }
  // Cells of rows still in view are kept while the list and the columns stay.
  const listKey = `${layout.columns}|${list.length}|${grid.sort}|${grid.q}`;
  if (force || built.key !== listKey || built.list !== list) built = { key: listKey, list, cells: new Map() };
  const from = first * layout.columns;
  const stop = Math.min(list.length, end * layout.columns);
  const kept = [...built.cells.keys()].filter((i) => i >= from && i < stop);
  if (!kept.length) {
    built.cells = new Map();
    for (let i = from; i < stop; i += 1) built.cells.set(i, cell(list[i], i, layout));
    inner.replaceChildren(...built.cells.values());
    return;
  }
  for (const [i, node] of built.cells) {
    if (i < from || i >= stop) {
      node.remove();
      built.cells.delete(i);
    }
  }
  const low = Math.min(...kept);
  const high = Math.max(...kept);
  const before = [];
  for (let i = from; i < low; i += 1) before.push(cell(list[i], i, layout));
  inner.prepend(...before);
  for (let i = high + 1; i < stop; i += 1) inner.append(cell(list[i], i, layout));
  const cells = new Map();
  for (let i = from; i < stop; i += 1) cells.set(i, built.cells.get(i) ?? inner.children[i - from]);
  built.cells = cells;
}

export function installShelfGrid(pageLifetime) {
  lifetime = pageLifetime;
  const box = $("sgScroll");
  if (box) {
    lifetime.listen(box, "scroll", () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        paintGrid(false);
      });
    });
  }
  lifetime.listen(window, "resize", () => paintGrid(true));
  const search = $("sgSearch");
  if (search) {
    lifetime.listen(search, "input", () => {
      if (!ui().grid) return;
      ui().grid.q = search.value;
      scrollTop();
      renderShelfGrid();
    });
    lifetime.listen(search, "keydown", (event) => {
      if (event.key !== "Escape" || !ui().grid) return;
      event.preventDefault();
      event.stopPropagation();
      if (search.value) {
        search.value = "";
        ui().grid.q = "";
        renderShelfGrid();
      } else closeShelfGrid();
    });
  }
  const sort = $("sgSort");
  if (sort) {
    lifetime.listen(sort, "click", (event) => {
      const b = event.target instanceof Element ? event.target.closest("[data-sort]") : null;
      if (!b || !ui().grid) return;
      ui().grid.sort = b.dataset.sort;
      markSort(b.dataset.sort);
      scrollTop();
      renderShelfGrid();
    });
  }
  const back = $("sgBack");
  if (back) lifetime.listen(back, "click", () => closeShelfGrid());
}
