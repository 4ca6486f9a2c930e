// The shelves view of the library: user-named shelves holding the books'
// spines, kept in local storage only. Here: the arrangement, the shelves
// drawn, creating, renaming and reordering shelves, and the sidebar list;
// the spines and their dragging, the spine tips, the themes, the import
// shelf choice and opening a book have modules of their own. It extends the
// library's `renderLibraryBooks`, `makeSpine` and `libraryListed` hooks.
import { booksOnShelf as shelfBooks, countText, kFullStorageMessage, kShelfSpineLimit, kShelvesKey, newShelfId, nextShelfName, parseShelfData, shelfById as findShelf, shelfIdOf, shelfSwapped, withoutMissingBooks } from "../../lib/shelves.js";
import { readJson, writeJson } from "../../lib/storage.js";
import {
  $,
  el,
  hide,
  icon,
  setText,
  show,
  pageState,
  extend,
  provide,
  replace,
  callGuarded,
  fire,
  longPress,
  openMiniForm,
  queueCloudSync,
  accountDataKey,
} from "../base/base.js";
import { installSpineMenus, openShelfMenu, openSpineMenu } from "./shelf-menus.js";
import { extendOpenBookDetail, findSpine } from "./shelf-book-opening.js";
import { installDragAndDrop, sizedSpine } from "./shelf-drag.js";
import { extendTitleDialog } from "./shelf-import-choice.js";
import { installSpineTips } from "./shelf-spine-tips.js";
import { applyShelfTheme, openThemePop, setShelfTheme } from "./shelf-themes.js";
import { showLibraryTab } from "../library/library.js";
import { renderShelfGrid, openShelfGrid } from "./shelf-grid.js";
import { orderConnectedShelfBooks } from "./connected.js";
import { library } from "../models/models.js";

const kShelfMenuWidth = 220;
// A cut title's spine thickens and stands taller, to this size at least,
// for a second line while its shelf row is less than half full.
const kTwoLineSpine = { w: 46, h: 232 };
const kHint = "Drag books between shelves. Right-click or long-press a book to rename or move it.";

export let lifetime = null;
export let shelfData = parseShelfData(null).data;
let loadedScope; // the storage scope the arrangement was read from
export const shelfUi = { drag: null, importTarget: null, grid: null, progress: new Map() };
const rowScroll = new Map();

export function scoped(key) {
  return accountDataKey(key);
}

export function reducedMotion() {
  return (
    document.documentElement.classList.contains("reduce-motion") ||
    document.body.classList.contains("reduce-motion") ||
    Boolean(window.matchMedia?.("(prefers-reduced-motion: reduce)").matches)
  );
}

export function books() {
  return library.books;
}

export function bookById(id) {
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

export function replaceData(next) {
  shelfData = next;
  shelvesSave();
}

export function shelfById(id) {
  return findShelf(shelfData, id);
}

export function shelfOf(book) {
  return shelfById(shelfIdOf(shelfData, book.id));
}

export function gather(list) {
  return orderConnectedShelfBooks(list);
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

export function renderShelves() {
  const host = $("shelves");
  if (!host) return;
  for (const row of host.querySelectorAll(".shelf-row")) rowScroll.set(row.dataset.shelfId, row.scrollLeft);
  host.replaceChildren();
  for (const shelf of shelfData.shelves) host.append(shelfUnit(shelf));
  const add = el("button", "btn shelf-add", "New shelf");
  add.type = "button";
  add.addEventListener("click", () => createShelf());
  host.append(add);
  for (const row of host.querySelectorAll(".shelf-row")) {
    roomForTitles(row);
    row.scrollLeft = rowScroll.get(row.dataset.shelfId) ?? 0;
  }
}

// A long title is not cut on a shelf that stands mostly empty: its spine
// takes a second line, as long as the row stays less than half full. The
// title is set in two lines of whole words, the second cut with an ellipsis.
export function roomForTitles(row) {
  const spines = [...row.querySelectorAll(":scope > .spine[data-book-id]")];
  let spare = row.clientWidth / 2 - spines.reduce((sum, spine) => sum + spine.offsetWidth, 0);
  for (const spine of spines) {
    const title = spine.querySelector(".spine-title");
    if (!title || title.children.length || title.scrollHeight <= title.clientHeight + 1) continue;
    const grow = Math.max(0, kTwoLineSpine.w - spine.offsetWidth);
    if (grow > spare) break;
    spare -= grow;
    if (grow) spine.style.width = kTwoLineSpine.w + "px";
    if (spine.offsetHeight < kTwoLineSpine.h) spine.style.height = kTwoLineSpine.h + "px";
    spine.classList.add("two-lines");
    setInTwoLines(title);
  }
}

let measure = null;

// The first line takes the words that fit the title's length; the rest go on the second.
function setInTwoLines(title) {
  const text = title.textContent;
  const style = getComputedStyle(title);
  measure ??= document.createElement("canvas").getContext("2d");
  measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  const room = title.clientHeight;
  let first = "";
  for (const word of text.split(/(?<=\s)/u)) {
    if (first && measure.measureText((first + word).trimEnd()).width > room) break;
    first += word;
  }
  if (first.length >= text.length) return;
  title.replaceChildren(el("span", "spine-line", first), el("span", "spine-line", text.slice(first.length)));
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

export function restore(snapshot) {
  shelfData = snapshot;
  shelvesSave();
  fire("renderLibraryBooks");
}

// Moves a book onto a shelf, before or after a target spine when `placement`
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

// --- installation -------------------------------------------------------------------

export function installShelves(pageLifetime) {
  lifetime = pageLifetime;
  lifetime.add(library.on("deleting", ({ id }) => forgetShelfEntries(id)));
  shelvesLoad();
  applyShelfTheme();
  extend("renderLibraryBooks", "shelves", (inner, ...args) => {
    inner(...args);
    renderShelfLayer();
  });
  extend("makeSpine", "shelves", sizedSpine);
  extend("libraryListed", "shelves", async (inner, ...args) => {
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

// A deleted book leaves every shelf it was on.
function forgetShelfEntries(id) {
  const key = scoped(kShelvesKey);
  const shelves = readJson(localStorage, key, null);
  if (!shelves || typeof shelves !== "object") return;
  if (shelves.assign && typeof shelves.assign === "object") delete shelves.assign[id];
  if (shelves.order && typeof shelves.order === "object") {
    for (const name of Object.keys(shelves.order)) {
      if (Array.isArray(shelves.order[name])) shelves.order[name] = shelves.order[name].filter((b) => Number(b) !== id);
    }
  }
  writeJson(localStorage, key, shelves);
  loadShelves();
}
