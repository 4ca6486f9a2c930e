// Book looks in the page: every spine, cover and open book wears the book's
// frozen style and material; the library default and the per-book look
// picker change them; the sub-page state resets whenever a page is shown or
// the layout changes; and the state pill shows friendlier words for a few
// states. The look picker and the cloth ribbons have modules of their own.
import {
  BOOK_STYLES,
  BOOK_SWATCHES,
  BookLooks,
  coverVars,
  isLightHex,
  kLeatherBands,
  kStyleSegmentLabels,
  kSwatchIndex,
  leanIndex,
  lookColors,
  publisherLine,
  shade,
  spineBox,
  spinePrint,
  spineVars,
  statePillWord,
} from "../../lib/book-look.js";
import { hashStr } from "../../lib/library.js";
import { eventVariant } from "../../lib/ui-events.js";
import { $, el, extend, callGuarded, fireGuarded, accountDataKey, queueCloudSync } from "../base/base.js";
import { closeLookPicker, lookPickerState, wrapSpineMenu } from "./book-look-picker.js";
import { cloth, clothAttach, clothKick, clothPaint } from "./cloth-ribbons.js";
import { pfPlaceEdges, placeOverlays, bookShownPage, bookMode } from "../reader/reader.js";
import { spineSize } from "../../lib/shelves.js";
import { bookType, library } from "../models/models.js";

const kReflowMs = 120;

export let lifetime = null;
export let looks = null;
let cancelReflow = null;
export const readUi = { sub: { page: 0, idx: 0, count: 1, texts: [] } };

function bookKind(book) {
  return bookType(book);
}

export function reducedMotion() {
  return document.documentElement.classList.contains("reduce-motion") || document.body.classList.contains("reduce-motion");
}


// --- the look of one book -----------------------------------------------------------

export function bookLook(book) {
  return looks.bookLook(book);
}

export function setBookLook(id, look) {
  looks.setBookLook(id, look);
  callGuarded(queueCloudSync);
}

export function setLibraryBookStyle(style) {
  looks.setLibraryBookStyle(style);
  callGuarded(queueCloudSync);
  library.restyled();
  syncBookStyleControls();
}

function spineSizeOf(book) {
  const size = spineSize(book);
  const w = Number(size?.width ?? size?.w);
  const h = Number(size?.height ?? size?.h);
  if (w > 0 && h > 0) return { w, h };
  // Without the shelves' sizes: thickness from the page count, height from the title.
  const pages = Number(book?.page_count) || 100;
  return { w: Math.round(Math.min(56, Math.max(24, 22 + pages / 14))), h: 196 + (hashStr(String(book?.title ?? "")) % 44) };
}

export function decoration(className) {
  const node = el("span", className);
  node.setAttribute("aria-hidden", "true");
  return node;
}

export function applySpineLook(spine, book, look, { size = spineSizeOf(book), publisher = true } = {}) {
  if (!spine || !look) return spine;
  for (const name of [...spine.classList]) if (/^(st-|foil-)/u.test(name)) spine.classList.remove(name);
  spine.classList.remove("light", "print-dark");
  spine.classList.add("rb", "st-" + look.style, "foil-" + look.foil);
  if (isLightHex(look.c)) spine.classList.add("light");
  if (spinePrint(look).dark) spine.classList.add("print-dark");
  for (const [name, value] of Object.entries(spineVars(book, look))) spine.style.setProperty(name, value);
  const box = spineBox(look.style, size.w, size.h);
  spine.style.width = box.w + "px";
  spine.style.height = box.h + "px";
  for (const old of spine.querySelectorAll(":scope > .rb-deco")) old.remove();
  const layers = [decoration("rb-deco rb-mat"), decoration("rb-deco rb-top"), decoration("rb-deco rb-cast")];
  if (look.style !== "paperback") layers.push(decoration("rb-deco rb-head"), decoration("rb-deco rb-tail"));
  if (look.style === "leather") {
    for (const at of kLeatherBands) {
      const band = decoration("rb-deco rb-band");
      band.style.top = at + "%";
      layers.push(band);
    }
  }
  layers.push(decoration("rb-deco rb-rule rb-rule-top"), decoration("rb-deco rb-rule rb-rule-bottom"));
  if (look.style === "paperback" && publisher) {
    const line = decoration("rb-deco rb-pub");
    line.textContent = publisherLine(book, bookKind(book));
    layers.push(line);
  }
  spine.prepend(...layers.slice(0, 1));
  spine.append(...layers.slice(1));
  return spine;
}

function materialLayer(node) {
  if (!node.querySelector(":scope > .rb-mat")) node.prepend(decoration("rb-deco rb-mat"));
}

// Every shelf row of six or more styled spines has one leaning book.
export function deNeighbourRow() {
  const rows = document.querySelectorAll("#libraryPane .shelf, #libraryPane [data-shelf-id]");
  for (const row of rows) {
    const spines = [...row.querySelectorAll(":scope > .spine.rb[data-book-id], :scope .shelf-books > .spine.rb[data-book-id]")];
    const shelfId = row.dataset.shelfId ?? row.closest("[data-shelf-id]")?.dataset.shelfId ?? row.id ?? "default";
    const lean = leanIndex(shelfId, spines.length);
    spines.forEach((spine, i) => spine.classList.toggle("lean-r", i === lean));
  }
}

// --- the library default ---------------------------------------------------------------

export function syncBookStyleControls() {
  const current = looks.libraryBookStyle();
  const seg = $("bookStyleSeg");
  if (seg) {
    if (!seg.children.length) {
      for (const style of BOOK_STYLES) {
        const button = el("button", "seg", kStyleSegmentLabels[style.id]);
        button.type = "button";
        button.dataset.bookStyle = style.id;
        button.title = style.hint;
        seg.append(button);
      }
    }
    for (const button of seg.querySelectorAll("[data-book-style]")) {
      button.setAttribute("aria-pressed", String(button.dataset.bookStyle === current));
    }
  }
  for (const item of document.querySelectorAll(".book-style-list [data-book-style]")) {
    item.setAttribute("aria-checked", String(item.dataset.bookStyle === current));
  }
}

function styleSample(style) {
  const id = BOOK_SWATCHES[style]?.[0]?.id ?? "navy";
  const entry = kSwatchIndex.get(id);
  const sample = decoration(`rb-sample rb st-${style} foil-${entry.foil}`);
  sample.style.setProperty("--bc", entry.c);
  sample.style.setProperty("--bc-hi", shade(entry.c, 0.16));
  sample.style.setProperty("--bc-lo", shade(entry.c, -0.45));
  sample.append(decoration("rb-deco rb-mat"));
  return sample;
}

// The "Book style" list of the shelf-theme popover.
export function appendBookStyleList(popover) {
  if (!popover || popover.querySelector(".book-style-list")) return;
  const list = el("div", "book-style-list");
  list.setAttribute("role", "radiogroup");
  list.setAttribute("aria-label", "Book style");
  list.append(el("p", "eyebrow", "Book style"));
  for (const style of BOOK_STYLES) {
    const item = el("button", "book-style-item");
    item.type = "button";
    item.setAttribute("role", "radio");
    item.dataset.bookStyle = style.id;
    item.title = style.hint;
    item.append(styleSample(style.id === "mixed" ? "classic" : style.id), el("span", null, style.label));
    list.append(item);
  }
  popover.append(list);
  syncBookStyleControls();
}

// --- sub-page state and reflow ------------------------------------------------------------

// A page is always shown as one part: the state starts over on every show.
export function subPaginate(page) {
  const number = Number(page) || 0;
  const source = $("visualSource");
  if (source) {
    for (const part of source.querySelectorAll("[data-sub-hidden]")) {
      part.removeAttribute("data-sub-hidden");
      part.classList.remove("hidden");
    }
    source.removeAttribute("data-split");
    source.dataset.folio = String(number);
    source.closest(".page-frame")?.setAttribute("data-folio", String(number));
    const label = source.querySelector(".source-page-label");
    if (label && label.dataset.originalText) label.textContent = label.dataset.originalText;
  }
  readUi.sub = { page: number, idx: 0, count: 1, texts: [] };
  return readUi.sub;
}

export function subRepaginate() {
  return subPaginate(bookShownPage() ?? readUi.sub.page);
}

export function reflowSoon() {
  cancelReflow?.();
  cancelReflow = lifetime.timeout(() => {
    cancelReflow = null;
    const reader = $("visualOverlay");
    if (!reader || reader.classList.contains("hidden") || !bookMode()) return;
    subRepaginate();
    fireGuarded("renderNotes");
    callGuarded(placeOverlays);
    callGuarded(pfPlaceEdges);
    fireGuarded("renderBookRibbons");
  }, kReflowMs);
}

// --- install --------------------------------------------------------------------------------

function wrapLayers() {
  extend("bookColors", "book looks", (inner, book, ...args) => {
    if (book && book.id !== undefined && book.id !== null) {
      const look = bookLook(book);
      if (look) return lookColors(look);
    }
    return inner(book, ...args);
  });
  extend("makeSpine", "book looks", (inner, book, ...args) => {
    const spine = inner(book, ...args);
    if (book && book.id !== undefined && book.id !== null) applySpineLook(spine, book, bookLook(book));
    return spine;
  });
  extend("makeCover", "book looks", (inner, book, ...args) => {
    const cover = inner(book, ...args);
    if (book && book.id !== undefined && book.id !== null) {
      const look = bookLook(book);
      cover.classList.add("rb-cover", "st-" + look.style);
      cover.classList.toggle("light", isLightHex(look.c));
      cover.style.setProperty("--bc", look.c);
      for (const [name, value] of Object.entries(coverVars(look))) cover.style.setProperty(name, value);
      materialLayer(cover);
    }
    return cover;
  });
  extend("renderLibraryBooks", "book looks", (inner, ...args) => {
    const result = inner?.(...args);
    Promise.resolve(result).then(() => deNeighbourRow());
    return result;
  });
  extend("renderBookRibbons", "book looks", (inner, ...args) => {
    const result = inner?.(...args);
    clothAttach();
    return result;
  });
  extend("afterPageChange", "book looks", (inner, ...args) => {
    const result = inner?.(...args);
    const shown = Number(bookShownPage()) || 0;
    if (shown && cloth.lastPage && shown !== cloth.lastPage) clothKick(shown > cloth.lastPage ? 1 : -1, 1);
    cloth.lastPage = shown;
    return result;
  });
  extend("bookPrune", "book looks", (inner, page, ...args) => {
    const kept = inner ? inner(page, ...args) : page;
    subPaginate(kept);
    return kept;
  });
  extend("openVisualStudy", "book looks", (inner, ...args) => {
    const result = inner?.(...args);
    requestAnimationFrame(() => {
      cloth.lastPage = Number(bookShownPage()) || 0;
      clothKick(1, 1.4);
    });
    return result;
  });
  extend("showEvent", "book looks", (inner, event, ...args) => {
    const result = inner?.(event, ...args);
    const { name, value } = eventVariant(event);
    const word = name === "State" ? statePillWord(value) : null;
    if (word) {
      const pill = $("statePill");
      if (pill) pill.textContent = word;
    }
    return result;
  });
}

export function installBookLooks(pageLifetime) {
  lifetime = pageLifetime;
  looks = new BookLooks({ storage: localStorage, key: (name) => accountDataKey(name), kindOf: bookKind });
  wrapLayers();
  wrapSpineMenu();
  const seg = $("bookStyleSeg");
  if (seg) {
    lifetime.listen(seg, "click", (event) => {
      const button = event.target instanceof Element ? event.target.closest("[data-book-style]") : null;
      if (button) setLibraryBookStyle(button.dataset.bookStyle);
    });
  }
  lifetime.listen(document, "click", (event) => {
    const item = event.target instanceof Element ? event.target.closest(".book-style-list [data-book-style]") : null;
    if (item) setLibraryBookStyle(item.dataset.bookStyle);
  });
  lifetime.listen(document, "pointerdown", (event) => {
    const picker = lookPickerState.current;
    if (picker && event.target instanceof Node && !picker.pop.contains(event.target)) closeLookPicker(false);
  });
  lifetime.listen(
    window,
    "keydown",
    (event) => {
      if (event.key !== "Escape" || !lookPickerState.current) return;
      event.preventDefault();
      event.stopPropagation();
      closeLookPicker(true);
    },
    true,
  );
  lifetime.listen(window, "resize", () => {
    for (const state of cloth.states.values()) clothPaint(state);
  });
  lifetime.add(() => {
    if (cloth.frame) cancelAnimationFrame(cloth.frame);
  });
  // The shelf-theme popover gets the library default's list whenever it appears.
  const observer = new MutationObserver(() => {
    const popover = document.querySelector("#shelfThemePop:not(.hidden), .shelf-theme-pop:not(.hidden)");
    if (popover) appendBookStyleList(popover);
  });
  observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["class"] });
  lifetime.add(() => observer.disconnect());
  syncBookStyleControls();
}

export function libraryBookStyle() {
  return looks.libraryBookStyle();
}

export function bookLookOverride(id) {
  return looks.bookLookOverride(id);
}

export function dropBookLook(id) {
  return looks.forget(id);
}
