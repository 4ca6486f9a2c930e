// Book looks in the page: every spine, cover and open book wears the book's
// frozen style and material; the library default and the per-book look
// picker change them; the reader's bookmark ribbons hang and swing as cloth;
// the sub-page state resets whenever a page is shown or the layout changes;
// and the state pill shows friendlier words for a few states.
import {
  BOOK_STYLES,
  BOOK_SWATCHES,
  BookLooks,
  isLightHex,
  kBookStyles,
  kLeatherBands,
  kStyleSegmentLabels,
  kSwatchIndex,
  leanIndex,
  lookColors,
  publisherLine,
  shade,
  spineBox,
  spineVars,
  statePillWord,
} from "../lib/book-look.js";
import { clothAdvance, clothShape, clothState, pointerKick, turnKick } from "../lib/cloth.js";
import { hashStr } from "../lib/library.js";
import { eventVariant } from "../lib/ui-events.js";
import { $, el } from "./dom.js";
import { extend, provided, callGuarded, fireGuarded } from "./hooks.js";
import { accountDataKey } from "./boot.js";
import { pfPlaceEdges } from "./captions.js";
import { placeOverlays } from "./page-turns.js";
import { bookShownPage, bookMode } from "./reader.js";
import { closeShelfPops } from "./shelf-pops.js";
import { spineSize } from "../lib/shelves.js";
import { queueCloudSync } from "./cloud-sync.js";
import { bookType } from "./book-types.js";

const kReflowMs = 120;
const kPickerW = 470;
const kPickerH = 340;
const kPickerMargin = 12;
const kSvgNs = "http://www.w3.org/2000/svg";

let lifetime = null;
let looks = null;
let cancelReflow = null;
const cloth = { states: new Map(), frame: 0, last: 0, lastPage: 0 };
export const readUi = { sub: { page: 0, idx: 0, count: 1, texts: [] } };

function bookKind(book) {
  const kind = bookType;
  return kind ? kind(book) : "study";
}

function reducedMotion() {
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
  fireGuarded("renderLibraryBooks");
  fireGuarded("renderContinue");
  syncBookStyleControls();
}

function spineSizeOf(book) {
  const size = spineSize ? spineSize(book) : null;
  const w = Number(size?.width ?? size?.w);
  const h = Number(size?.height ?? size?.h);
  if (w > 0 && h > 0) return { w, h };
  // Without the shelves' sizes: thickness from the page count, height from the title.
  const pages = Number(book?.page_count) || 100;
  return { w: Math.round(Math.min(56, Math.max(24, 22 + pages / 14))), h: 196 + (hashStr(String(book?.title ?? "")) % 44) };
}

function decoration(className) {
  const node = el("span", className);
  node.setAttribute("aria-hidden", "true");
  return node;
}

export function applySpineLook(spine, book, look, { size = spineSizeOf(book), publisher = true } = {}) {
  if (!spine || !look) return spine;
  for (const name of [...spine.classList]) if (/^(st-|foil-)/u.test(name)) spine.classList.remove(name);
  spine.classList.remove("light");
  spine.classList.add("rb", "st-" + look.style, "foil-" + look.foil);
  if (isLightHex(look.c)) spine.classList.add("light");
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

// --- the look picker ---------------------------------------------------------------------

export function openLookPicker(book, anchor, x, y) {
  if (!book) return;
  closeLookPicker(false);
  const pop = el("div", "popover look-picker");
  pop.id = "lookPicker";
  pop.setAttribute("role", "dialog");
  pop.setAttribute("aria-label", `Style and colour for ${book.title ?? ""}`);
  const picker = { book, anchor, pop, hovered: null };
  lookPickerState.current = picker;
  const left = Math.max(kPickerMargin, Math.min(Number(x) || 0, window.innerWidth - kPickerW - kPickerMargin));
  const top = Math.max(kPickerMargin, Math.min(Number(y) || 0, window.innerHeight - kPickerH - kPickerMargin));
  pop.style.left = left + "px";
  pop.style.top = top + "px";
  document.body.append(pop);
  renderPicker(picker);
  lifetime.timeout(() => pop.querySelector('[role="radio"][aria-checked="true"]')?.focus(), 30);
}

export const lookPickerState = { current: null };

function renderPicker(picker) {
  const { book, pop } = picker;
  const look = bookLook(book);
  pop.replaceChildren();
  const head = el("header", "pop-head");
  const titles = el("div");
  titles.append(el("strong", null, "Style & colour"), el("p", "secondary look-title", book.title ?? ""));
  head.append(titles);
  const preview = el("span", "spine look-preview");
  preview.setAttribute("aria-hidden", "true");
  preview.append(el("span", "spine-title", book.title ?? ""));
  applySpineLook(preview, book, look);
  const body = el("div", "look-body");
  const right = el("div", "look-controls");
  const styles = el("div", "look-styles");
  styles.setAttribute("role", "radiogroup");
  styles.setAttribute("aria-label", "Book style");
  for (const id of kBookStyles) {
    const choice = el("button", "look-style", BOOK_STYLES.find((s) => s.id === id).label);
    choice.type = "button";
    choice.setAttribute("role", "radio");
    choice.setAttribute("aria-checked", String(id === look.style));
    choice.tabIndex = id === look.style ? 0 : -1;
    choice.addEventListener("click", () => {
      looks.chooseStyle(book, id);
      callGuarded(queueCloudSync);
      changed(picker);
    });
    styles.append(choice);
  }
  const chips = el("div", "look-chips");
  const name = el("p", "look-name");
  const showName = () => {
    name.textContent = picker.hovered ?? look.name + (look.user ? "" : " · automatic");
  };
  for (const entry of BOOK_SWATCHES[look.style]) {
    const chip = el("button", `look-chip rb st-${look.style} foil-${entry.foil}`);
    chip.type = "button";
    chip.title = entry.name;
    chip.setAttribute("aria-label", entry.name);
    chip.setAttribute("aria-pressed", String(entry.id === look.swatch));
    chip.style.setProperty("--bc", entry.c);
    chip.style.setProperty("--bc-hi", shade(entry.c, 0.16));
    chip.style.setProperty("--bc-lo", shade(entry.c, -0.45));
    if (isLightHex(entry.c)) chip.classList.add("light");
    chip.append(decoration("rb-deco rb-mat"));
    chip.addEventListener("pointerenter", () => {
      picker.hovered = entry.name;
      showName();
    });
    chip.addEventListener("pointerleave", () => {
      picker.hovered = null;
      showName();
    });
    chip.addEventListener("click", () => {
      setBookLook(book.id, { style: look.style, swatch: entry.id });
      changed(picker);
    });
    chips.append(chip);
  }
  showName();
  const actions = el("div", "look-actions");
  const automatic = el("button", "btn small ghost", "Back to automatic");
  automatic.type = "button";
  automatic.addEventListener("click", () => {
    setBookLook(book.id, { automatic: true });
    changed(picker);
  });
  const done = el("button", "btn small primary", "Done");
  done.type = "button";
  done.addEventListener("click", () => closeLookPicker(false));
  actions.append(automatic, done);
  right.append(styles, chips, name, actions);
  body.append(preview, right);
  pop.append(head, body);
}

function changed(picker) {
  renderPicker(picker);
  fireGuarded("renderLibraryBooks");
  fireGuarded("renderContinue");
  picker.pop.querySelector('[role="radio"][aria-checked="true"]')?.focus();
}

export function closeLookPicker(returnFocus) {
  const picker = lookPickerState.current;
  if (!picker) return;
  lookPickerState.current = null;
  picker.pop.remove();
  if (returnFocus) {
    const spine =
      (picker.anchor && picker.anchor.isConnected ? picker.anchor : null) ??
      document.querySelector(`.spine[data-book-id="${CSS.escape(String(picker.book.id))}"]`);
    spine?.focus();
  }
}

// The book menu gains "Style & colour…" after its second item.
function wrapSpineMenu() {
  if (!provided("openSpineMenu")) return;
  extend("openSpineMenu", "book looks", (inner, book, ...args) => {
    const result = inner(book, ...args);
    const menus = document.querySelectorAll(".shelf-menu[role='menu']:not(.hidden)");
    const menu = result instanceof Element ? result : menus[menus.length - 1];
    if (!menu || menu.querySelector("[data-look-picker]")) return result;
    const numbers = args.filter((a) => typeof a === "number");
    const anchor = args.find((a) => a instanceof Element) ?? null;
    const item = el("button", "shelf-menu-item");
    item.type = "button";
    item.setAttribute("role", "menuitem");
    item.dataset.lookPicker = "1";
    item.append(el("span", "shelf-menu-icon dot"), el("span", "shelf-menu-label", "Style & colour…"));
    item.addEventListener("click", () => {
      const box = anchor?.getBoundingClientRect();
      if (closeShelfPops) callGuarded(closeShelfPops);
      else menu.remove();
      openLookPicker(book, anchor, numbers[0] ?? box?.left ?? 0, numbers[1] ?? box?.top ?? 0);
    });
    const items = menu.querySelectorAll("[role='menuitem']");
    if (items.length >= 2) items[1].after(item);
    else menu.append(item);
    return result;
  });
}

// --- cloth ribbons ------------------------------------------------------------------------

function ribbonKey(ribbon) {
  return (ribbon.classList.contains("in-gutter") ? "g" : "t") + (ribbon.dataset.page ?? "");
}

// Gives every ribbon its physics state and its cloth drawing.
export function clothAttach() {
  const host = $("bookRibbons");
  const present = new Set();
  for (const ribbon of host ? host.querySelectorAll(".book-ribbon") : []) {
    const gutter = ribbon.classList.contains("gutter");
    ribbon.classList.add("bk-rib");
    ribbon.classList.toggle("in-gutter", gutter);
    const id = ribbonKey(ribbon);
    present.add(id);
    let state = cloth.states.get(id);
    const fresh = clothState(gutter);
    if (!state || state.n !== fresh.n) {
      state = fresh;
      cloth.states.set(id, state);
    }
    state.element = ribbon;
    if (!ribbon.dataset.cloth) {
      ribbon.dataset.cloth = "1";
      ribbon.addEventListener("pointerenter", () => {
        if (reducedMotion()) return;
        pointerKick(state);
        clothRun();
      });
    }
    clothPaint(state);
  }
  for (const id of [...cloth.states.keys()]) if (!present.has(id)) cloth.states.delete(id);
}

let gradientCount = 0;

function svgNode(tag, attrs) {
  const node = document.createElementNS(kSvgNs, tag);
  for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, String(value));
  return node;
}

function clothPaint(state) {
  const ribbon = state.element;
  if (!ribbon || !ribbon.isConnected) return;
  const W = ribbon.offsetWidth || 14;
  const H = ribbon.offsetHeight || 46;
  let svg = ribbon.querySelector(":scope > svg.rib-cloth");
  if (!svg) {
    gradientCount += 1;
    const gid = "ribFold" + gradientCount;
    svg = svgNode("svg", { class: "rib-cloth", "aria-hidden": "true", focusable: "false", overflow: "visible" });
    const defs = svgNode("defs", {});
    const gradient = svgNode("linearGradient", { id: gid, x1: 0, x2: 1, y1: 0, y2: 0 });
    for (const [offset, colour, opacity] of [
      [0, "#000", 0.22],
      [0.3, "#000", 0],
      [0.5, "#fff", 0.22],
      [0.72, "#fff", 0],
      [1, "#000", 0.22],
    ]) {
      gradient.append(svgNode("stop", { offset, "stop-color": colour, "stop-opacity": opacity }));
    }
    defs.append(gradient);
    svg.append(defs, svgNode("path", { class: "rib-base" }), svgNode("path", { class: "rib-fold", fill: `url(#${gid})` }), svgNode("g", { class: "rib-bends" }));
    ribbon.append(svg);
  }
  svg.setAttribute("viewBox", `0 0 ${W} ${H}`);
  svg.setAttribute("width", String(W));
  svg.setAttribute("height", String(H));
  const shape = clothShape(state, W, H);
  svg.querySelector(".rib-base").setAttribute("d", shape.outline);
  svg.querySelector(".rib-fold").setAttribute("d", shape.outline);
  const bends = svg.querySelector(".rib-bends");
  bends.replaceChildren(
    ...shape.bends.map((b) => svgNode("path", { d: b.d, fill: b.dark ? "#000" : "#fff", "fill-opacity": b.opacity.toFixed(3) })),
  );
}

export function clothKick(direction, strength) {
  if (reducedMotion()) return;
  for (const state of cloth.states.values()) turnKick(state, direction, strength);
  clothRun();
}

function clothRun() {
  if (cloth.frame) return;
  cloth.last = performance.now();
  cloth.frame = requestAnimationFrame(clothLoop);
}

export function clothLoop(now) {
  cloth.frame = 0;
  const seconds = (now - cloth.last) / 1000;
  cloth.last = now;
  const states = [...cloth.states.values()];
  const moving = clothAdvance(states, seconds);
  for (const state of states) clothPaint(state);
  if (moving) cloth.frame = requestAnimationFrame(clothLoop);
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
