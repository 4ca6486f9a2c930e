// The shelves view of the library: user-named shelves holding the books'
// spines, kept in local storage only. Drag and drop of books and shelves,
// the book and shelf menus, creating, renaming and reordering shelves, the
// sidebar list, the shelf themes and the import shelf choice. It extends the
// library's `renderLibraryBooks`, `makeSpine` and `loadRecent` hooks.
import {
  booksOnShelf as shelfBooks,
  countText,
  kConnectedMoveRefused,
  kFullStorageMessage,
  kShelfSpineLimit,
  kShelfThemeKey,
  kShelfThemes,
  kShelvesKey,
  movedShelfData,
  newShelfId,
  nextShelfName,
  parseShelfData,
  shelfById as findShelf,
  shelfIdOf,
  shelfMovedBefore,
  shelfSwapped,
  spineSize,
  withoutMissingBooks,
} from "../lib/shelves.js";
import { readJson, readText, writeJson, writeText } from "../lib/storage.js";
import { $, el, hide, icon, setText, show } from "./dom.js";
import { pageState } from "./shared-state.js";
import { extend, provide, provided, replace, callGuarded, fire } from "./hooks.js";
import { bookKind, showLibraryTab } from "./library.js";
import { closeShelfPops, longPress, openMiniForm, openPop, undoToast } from "./shelf-pops.js";
import { installSpineMenus, openShelfMenu, openSpineMenu } from "./shelf-menus.js";
import { openInterviewForBook } from "./interview.js";
import { appendBookStyleList } from "./book-looks.js";
import { renderShelfGrid, openShelfGrid, closeShelfGrid } from "./shelf-grid.js";
import { orderConnectedShelfBooks, connectedGroupIds } from "./connected.js";
import { queueCloudSync } from "./cloud-sync.js";
import { accountDataKey } from "./boot.js";

const kSlideMs = 300;
const kDropMs = 480;
const kEase = "cubic-bezier(.2,.8,.2,1)";
const kShelfMenuWidth = 220;
const kHint = "Drag books between shelves. Right-click or long-press a book to rename or move it.";

let lifetime = null;
let shelfData = parseShelfData(null).data;
let loadedScope; // the storage scope the arrangement was read from
export const shelfUi = { drag: null, importTarget: null, grid: null, progress: new Map() };
const rowScroll = new Map();

function scoped(key) {
  return accountDataKey(key);
}

function reducedMotion() {
  return (
    document.documentElement.classList.contains("reduce-motion") ||
    document.body.classList.contains("reduce-motion") ||
    Boolean(window.matchMedia?.("(prefers-reduced-motion: reduce)").matches)
  );
}

function books() {
  return pageState.recentBooksCache;
}

function bookById(id) {
  return books().find((b) => String(b.id) === String(id)) ?? null;
}

// --- the data -----------------------------------------------------------------------

export function shelvesData() {
  return shelfData;
}

export function shelvesLoad() {
  loadedScope = pageState.activeLibraryScope;
  const { data, cleaned } = parseShelfData(readJson(localStorage, scoped(kShelvesKey), null));
  shelfData = data;
  if (cleaned && writeJson(localStorage, scoped(kShelvesKey), data)) callGuarded(queueCloudSync);
  return shelfData;
}

export function shelvesSave() {
  const ok = writeJson(localStorage, scoped(kShelvesKey), shelfData);
  if (!ok) fire("toast", kFullStorageMessage);
  return ok;
}

function replaceData(next) {
  shelfData = next;
  shelvesSave();
}

export function shelfById(id) {
  return findShelf(shelfData, id);
}

export function shelfOf(book) {
  return shelfById(shelfIdOf(shelfData, book.id));
}

function gather(list) {
  const order = orderConnectedShelfBooks;
  return order ? order(list) : list;
}

export function booksOnShelf(id) {
  return shelfBooks(shelfData, books(), id, gather);
}

// --- the view -----------------------------------------------------------------------

function shelfMode() {
  const query = $("librarySearch")?.value ?? "";
  const category = $("libraryCategory")?.value ?? "";
  return books().length > 0 && query.trim() === "" && category === "";
}

// The library's scope is known only after the start-up gates.
function loadForScope() {
  if (pageState.activeLibraryScope !== loadedScope) shelvesLoad();
}

function renderShelfLayer() {
  loadForScope();
  renderShelfNav();
  const host = $("shelves");
  show("shelfTools", shelfMode() && !shelfUi.grid);
  if (!books().length) {
    hide(host);
    hide("shelfGrid");
    show("recentBooks");
    return;
  }
  setText("libraryHint", kHint);
  if (!shelfMode()) {
    hide(host);
    hide("shelfGrid");
    show("recentBooks");
    if (($("librarySearch")?.value ?? "").trim()) setText("shelfTitle", "Search results · all shelves");
    return;
  }
  hide("recentBooks");
  hide("shelfHead");
  hide("libraryMore");
  if (shelfUi.grid && shelfById(shelfUi.grid.shelf)) {
    hide(host);
    show("shelfGrid");
    callGuarded(renderShelfGrid);
    return;
  }
  shelfUi.grid = null;
  show("shelfTools");
  hide("shelfGrid");
  show(host);
  renderShelves();
}

// --- spine tips -----------------------------------------------------------------------

const kTipGap = 22;
const kTipMargin = 8;

function tipNode() {
  let tip = $("spineTip");
  if (!tip) {
    tip = el("div", "spine-tip hidden");
    tip.id = "spineTip";
    tip.setAttribute("role", "tooltip");
    document.body.append(tip);
  }
  return tip;
}

export function hideSpineTip() {
  $("spineTip")?.classList.add("hidden");
}

function showSpineTip(spine) {
  if (shelfUi.drag) return;
  const card = spine.querySelector(".spine-card");
  if (!card) return;
  const tip = tipNode();
  tip.replaceChildren(...[...card.childNodes].map((n) => n.cloneNode(true)));
  tip.classList.remove("hidden");
  const s = spine.getBoundingClientRect();
  const t = tip.getBoundingClientRect();
  const left = Math.max(kTipMargin, Math.min(s.left + s.width / 2 - t.width / 2, window.innerWidth - t.width - kTipMargin));
  const top = Math.max(kTipMargin, s.top - kTipGap - t.height);
  tip.style.left = Math.round(left) + "px";
  tip.style.top = Math.round(top) + "px";
}

function installSpineTips() {
  const onEnter = (event) => {
    const spine = event.target instanceof Element ? event.target.closest("#shelves .shelf-row .spine[data-book-id]") : null;
    if (spine) showSpineTip(spine);
  };
  const onLeave = (event) => {
    const spine = event.target instanceof Element ? event.target.closest("#shelves .spine[data-book-id]") : null;
    if (spine && !(event.relatedTarget instanceof Node && spine.contains(event.relatedTarget))) hideSpineTip();
  };
  lifetime.listen(document, "mouseover", onEnter);
  lifetime.listen(document, "focusin", onEnter);
  lifetime.listen(document, "mouseout", onLeave);
  lifetime.listen(document, "focusout", onLeave);
  lifetime.listen(document, "scroll", hideSpineTip, true);
  lifetime.listen(document, "pointerdown", hideSpineTip, true);
}

export function renderShelves() {
  const host = $("shelves");
  if (!host) return;
  for (const row of host.querySelectorAll(".shelf-row")) rowScroll.set(row.dataset.shelfId, row.scrollLeft);
  host.replaceChildren();
  for (const shelf of shelfData.shelves) host.append(shelfUnit(shelf));
  const add = el("button", "btn shelf-add", "Add a shelf");
  add.type = "button";
  add.addEventListener("click", () => createShelf());
  host.append(add);
  for (const row of host.querySelectorAll(".shelf-row")) row.scrollLeft = rowScroll.get(row.dataset.shelfId) ?? 0;
}

function shelfUnit(shelf) {
  const list = booksOnShelf(shelf.id);
  const n = list.length;
  const unit = el("section", "shelf-unit");
  unit.dataset.shelfId = shelf.id;
  unit.setAttribute("aria-label", `${shelf.name}, ${countText(n)}`);

  const head = el("header", "shelf-unit-head");
  const grip = el("button", "shelf-grip");
  grip.type = "button";
  grip.draggable = true;
  grip.title = "Drag to reorder shelves";
  grip.setAttribute("aria-label", `Reorder ${shelf.name}`);
  grip.innerHTML = icon("grip");
  const name = el("h3", "shelf-name", shelf.name);
  name.title = "Double-click to rename";
  name.addEventListener("dblclick", () => renameShelf(shelf.id, name));
  head.append(grip, name, el("span", "secondary shelf-count", countText(n)));
  if (n > 0) {
    const all = el("button", "btn ghost small shelf-see-all", n > kShelfSpineLimit ? `See all (${n})` : "Open as grid");
    all.type = "button";
    all.addEventListener("click", () => openShelfGrid(shelf.id));
    head.append(all);
  }
  const more = el("button", "btn ghost small shelf-more");
  more.type = "button";
  more.innerHTML = icon("more");
  more.setAttribute("aria-label", `Shelf options for ${shelf.name}`);
  more.addEventListener("click", () => {
    const r = more.getBoundingClientRect();
    openShelfMenu(shelf.id, r.right, r.bottom, more);
  });
  head.append(more);
  head.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    openShelfMenu(shelf.id, event.clientX + kShelfMenuWidth, event.clientY, more);
  });
  longPress(head, (x, y) => openShelfMenu(shelf.id, x + kShelfMenuWidth, y, more));

  const row = el("div", "shelf-row");
  row.setAttribute("role", "list");
  row.dataset.shelfId = shelf.id;
  row.append(el("span", "bookend bronze"));
  for (const book of list.slice(0, kShelfSpineLimit)) row.append(fire("makeSpine", book));
  if (n > kShelfSpineLimit) {
    const tile = el("button", "shelf-overflow");
    tile.type = "button";
    tile.append(el("strong", null, `+${n - kShelfSpineLimit}`), el("span", null, "See all"));
    tile.addEventListener("click", () => openShelfGrid(shelf.id));
    row.append(tile);
  }
  const ghost = el("button", "spine ghost-spine", "+");
  ghost.type = "button";
  ghost.title = `Import onto ${shelf.name}`;
  ghost.setAttribute("aria-label", `Import a book onto ${shelf.name}`);
  ghost.addEventListener("click", () => {
    shelfUi.importTarget = shelf.id;
    $("importButton")?.click();
  });
  row.append(ghost, el("span", "bookend bronze"));
  if (!n) {
    row.append(
      el(
        "p",
        "shelf-empty-note",
        shelfData.shelves.length === 1 ? "Books you import land here." : "Drag books here, or import straight onto this shelf.",
      ),
    );
  }
  const box = el("div", "shelf-case");
  box.append(row, el("div", "shelf-plank"));
  unit.append(head, box);
  return unit;
}

// --- spines -------------------------------------------------------------------------

function sizedSpine(inner, book) {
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

function installDragAndDrop() {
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

function restore(snapshot) {
  shelfData = snapshot;
  shelvesSave();
  fire("renderLibraryBooks");
}

// Moves a book onto a shelf, before or after a target spine when `placement`
// names one; true when it moved.
export function moveBookToShelf(bookId, shelfId, quiet = false, placement = null) {
  const book = bookById(bookId);
  const shelf = shelfById(shelfId);
  if (!book || !shelf) return false;
  const from = shelfIdOf(shelfData, book.id);
  const group = connectedGroupIds ? connectedGroupIds(book) : [book.id];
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

// --- creating, renaming and reordering shelves ----------------------------------------

function unitOf(id) {
  return [...document.querySelectorAll("#shelves .shelf-unit")].find((u) => u.dataset.shelfId === id) ?? null;
}

// Appends a new shelf (with `bookId` assigned to it when given) and opens
// its name for editing. Returns the shelf.
export function createShelf(bookId = null) {
  const shelf = { id: newShelfId(), name: nextShelfName(shelfData.shelves) };
  const assign = bookId === null ? shelfData.assign : { ...shelfData.assign, [String(bookId)]: shelf.id };
  replaceData({ ...shelfData, shelves: [...shelfData.shelves, shelf], assign });
  shelfUi.grid = null;
  if ($("libraryPane")?.classList.contains("hidden")) showLibraryTab(false);
  fire("renderLibraryBooks");
  const unit = unitOf(shelf.id);
  unit?.scrollIntoView({ block: "center", behavior: reducedMotion() ? "auto" : "smooth" });
  openMiniForm({
    anchor: unit?.querySelector(".shelf-name") ?? null,
    title: "Name your shelf",
    value: shelf.name,
    placeholder: "e.g. Biology, Law school, Novels",
    confirm: "Create",
    onSave: (name) => {
      setShelfName(shelf.id, name);
      fire("toast", `Shelf “${name}” created.`);
    },
  });
  return shelf;
}

function setShelfName(id, name) {
  replaceData({ ...shelfData, shelves: shelfData.shelves.map((s) => (s.id === id ? { ...s, name } : s)) });
  fire("renderLibraryBooks");
}

export function renameShelf(id, anchor) {
  const shelf = shelfById(id);
  if (!shelf) return;
  openMiniForm({
    anchor: anchor ?? unitOf(id)?.querySelector(".shelf-name"),
    title: "Rename shelf",
    value: shelf.name,
    placeholder: "e.g. Biology, Law school, Novels",
    confirm: "Save",
    onSave: (name) => {
      setShelfName(id, name);
      fire("toast", `Shelf renamed to “${name}”.`);
    },
  });
}

export function moveShelf(id, step) {
  const next = shelfSwapped(shelfData, id, step);
  if (!next) return;
  replaceData(next);
  fire("renderLibraryBooks");
  unitOf(id)?.querySelector(".shelf-more")?.focus();
}

export function replaceShelfData(next) {
  replaceData(next);
}

// --- the sidebar --------------------------------------------------------------------

export function renderShelfNav() {
  const list = $("collectionNav");
  if (!list) return;
  const heading = list.previousElementSibling;
  if (heading?.classList.contains("side-heading")) heading.textContent = "Shelves";
  list.replaceChildren();
  if (!books().length) {
    list.append(el("li", "secondary shelf-nav-empty", "Your shelves appear here once you add a book."));
    return;
  }
  for (const shelf of shelfData.shelves) {
    const item = el("li");
    const button = el("button", "shelf-nav-item");
    button.type = "button";
    button.dataset.shelfId = shelf.id;
    if (shelfUi.grid?.shelf === shelf.id) button.classList.add("active");
    const dot = el("span", "shelf-nav-dot");
    dot.style.background = fire("bookColors", { category: shelf.name, title: "" }).c1;
    button.append(dot, el("span", "shelf-nav-name", shelf.name), el("span", "count", String(booksOnShelf(shelf.id).length)));
    button.addEventListener("click", () => showShelf(shelf.id));
    button.addEventListener("contextmenu", (event) => {
      event.preventDefault();
      event.stopPropagation();
      openShelfMenu(shelf.id, event.clientX + kShelfMenuWidth, event.clientY, button);
    });
    longPress(button, (x, y) => openShelfMenu(shelf.id, x + kShelfMenuWidth, y, button));
    item.append(button);
    list.append(item);
  }
  const add = el("button", "shelf-nav-item shelf-nav-new", "New shelf");
  add.type = "button";
  add.addEventListener("click", () => createShelf());
  const item = el("li");
  item.append(add);
  list.append(item);
}

function showShelf(id) {
  showLibraryTab(false);
  const search = $("librarySearch");
  if (search) search.value = "";
  shelfUi.grid = null;
  fire("renderLibraryBooks");
  unitOf(id)?.scrollIntoView({ block: "start", behavior: reducedMotion() ? "auto" : "smooth" });
}

// --- themes -------------------------------------------------------------------------

export function shelfTheme() {
  const stored = readText(localStorage, scoped(kShelfThemeKey), "oak");
  return kShelfThemes.some((t) => t.id === stored) ? stored : "oak";
}

export function applyShelfTheme(id = shelfTheme()) {
  for (const theme of kShelfThemes) document.body.classList.toggle(`shelf-${theme.id}`, theme.id === id);
  const seg = $("shelfThemeSeg");
  if (seg) for (const b of seg.querySelectorAll("[data-theme]")) b.setAttribute("aria-pressed", String(b.dataset.theme === id));
}

export function setShelfTheme(id) {
  if (!kShelfThemes.some((t) => t.id === id)) return;
  writeText(localStorage, scoped(kShelfThemeKey), id);
  applyShelfTheme(id);
  callGuarded(queueCloudSync);
}

function openThemePop(button) {
  const pop = el("div", "shelf-theme-pop");
  const group = el("div", "shelf-theme-list");
  group.setAttribute("role", "radiogroup");
  group.setAttribute("aria-label", "Shelf theme");
  const current = shelfTheme();
  for (const theme of kShelfThemes) {
    const item = el("button", "shelf-theme-item");
    item.type = "button";
    item.setAttribute("role", "radio");
    item.setAttribute("aria-checked", String(theme.id === current));
    item.dataset.theme = theme.id;
    item.append(el("span", `shelf-theme-swatch swatch-${theme.id}`), el("span", null, theme.label));
    item.addEventListener("click", () => {
      setShelfTheme(theme.id);
      for (const other of group.children) other.setAttribute("aria-checked", String(other === item));
    });
    group.append(item);
  }
  pop.append(group);
  pop.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      closeShelfPops(true);
    }
  });
  const r = button.getBoundingClientRect();
  button.setAttribute("aria-expanded", "true");
  openPop(pop, r.left, r.bottom + 6, button, () => button.setAttribute("aria-expanded", "false"));
  callGuarded(appendBookStyleList, pop);
  group.querySelector("[aria-checked='true']")?.focus();
}

// --- the import shelf choice ----------------------------------------------------------

const kNewShelfOption = "__new__";

// Fills the import dialog's "Put it on shelf" select for a new book.
export function fillImportShelf(book) {
  const select = $("importShelf");
  if (!select) return;
  select.replaceChildren();
  const first = el("option", null, `Default: ${shelfData.shelves[0].name}`);
  first.value = "";
  select.append(first);
  for (const shelf of shelfData.shelves) {
    const option = el("option", null, shelf.name);
    option.value = shelf.id;
    select.append(option);
  }
  const add = el("option", null, "＋ New shelf…");
  add.value = kNewShelfOption;
  select.append(add);
  const assigned = book ? shelfData.assign[String(book.id)] : null;
  const start = shelfUi.importTarget && shelfById(shelfUi.importTarget) ? shelfUi.importTarget : assigned && shelfById(assigned) ? assigned : "";
  select.value = start;
  select.dataset.previous = start;
  select.onchange = () => {
    if (select.value !== kNewShelfOption) {
      select.dataset.previous = select.value;
      return;
    }
    select.value = select.dataset.previous ?? "";
    openMiniForm({
      anchor: select,
      title: "New shelf",
      value: $("titleSubject")?.value ?? "",
      placeholder: "e.g. Law school, Novels",
      confirm: "Create",
      onSave: (name) => {
        const shelf = { id: newShelfId(), name };
        replaceData({ ...shelfData, shelves: [...shelfData.shelves, shelf] });
        const option = el("option", null, name);
        option.value = shelf.id;
        select.insertBefore(option, select.lastElementChild);
        select.value = shelf.id;
        select.dataset.previous = shelf.id;
        renderShelfNav();
      },
    });
  };
}

// Puts the imported book on the shelf chosen in the import dialog.
export function finishImportShelf(bookId) {
  const chosen = $("importShelf")?.value ?? "";
  const shelf = chosen && shelfById(chosen) ? chosen : shelfUi.importTarget && shelfById(shelfUi.importTarget) ? shelfUi.importTarget : shelfData.shelves[0].id;
  shelfUi.importTarget = null;
  replaceData({ ...shelfData, assign: { ...shelfData.assign, [String(bookId)]: shelf } });
  fire("renderLibraryBooks");
}

// The title dialog of an import gains the shelf choice once it shows; when it
// is finished the book goes onto the chosen shelf.
function extendTitleDialog() {
  if (!provided("askBookTitle")) return;
  const overlay = $("titleOverlay");
  if (overlay) {
    const observer = new MutationObserver(() => {
      if (overlay.classList.contains("hidden") || $("importShelf")) return;
      const modal = overlay.querySelector(".modal");
      if (!modal) return;
      const label = el("label", "field import-shelf");
      label.append(el("span", "eyebrow", "Put it on shelf"));
      const select = el("select");
      select.id = "importShelf";
      label.append(select);
      // The actions sit inside the dialog's form: the field goes just above them.
      const actions = modal.querySelector(".modal-actions");
      if (actions) actions.before(label);
      else modal.append(label);
      fillImportShelf(books().find((b) => b.id === pageState.currentBook) ?? null);
    });
    observer.observe(overlay, { attributes: true, attributeFilter: ["class"] });
    lifetime.add(() => observer.disconnect());
  }
  extend("askBookTitle", "shelves", async (inner, bookId, ...rest) => {
    await inner(bookId, ...rest);
    finishImportShelf(bookId);
  });
}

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
function extendOpenBookDetail() {
  if (!provided("openBookDetail")) return;
  extend("openBookDetail", "shelves", (inner, book, ...rest) => {
    if (book && bookKind(book) === "interview" && openInterviewForBook) return openInterviewForBook(book);
    const spine = book ? document.querySelector(`#shelves .shelf-row [data-book-id="${CSS.escape(String(book.id))}"]`) : null;
    if (spine) centreInRow(spine);
    return inner(book, ...rest);
  });
}

// --- installation -------------------------------------------------------------------

export function installShelves(pageLifetime) {
  lifetime = pageLifetime;
  shelvesLoad();
  applyShelfTheme();
  extend("renderLibraryBooks", "shelves", (inner, ...args) => {
    inner(...args);
    renderShelfLayer();
  });
  extend("makeSpine", "shelves", sizedSpine);
  extend("loadRecent", "shelves", async (inner, ...args) => {
    const result = await inner(...args);
    loadForScope();
    const { data, changed } = withoutMissingBooks(shelfData, books());
    if (changed) {
      shelfData = data;
      if (books().length) shelvesSave();
      fire("renderLibraryBooks");
    }
    return result;
  });
  provide("openSpineMenu", openSpineMenu);
  replace("findSpine", "shelves", findSpine);
  installDragAndDrop();
  installSpineMenus(lifetime);
  installSpineTips();
  extendTitleDialog();
  extendOpenBookDetail();
  const themeButton = $("shelfThemeBtn");
  if (themeButton) lifetime.listen(themeButton, "click", () => openThemePop(themeButton));
  const seg = $("shelfThemeSeg");
  if (seg) {
    lifetime.listen(seg, "click", (event) => {
      const b = event.target instanceof Element ? event.target.closest("[data-theme]") : null;
      if (b) setShelfTheme(b.dataset.theme);
    });
  }
  const newShelf = $("libraryNewShelf");
  if (newShelf) lifetime.listen(newShelf, "click", () => createShelf());
  renderShelfNav();
}

export function loadShelves() {
  shelvesLoad();
  fire("renderLibraryBooks");
}
