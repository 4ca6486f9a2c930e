// Pinned pages: one pin per page with a label and a ribbon colour, stored
// per book; the pin toggle, the flat ribbons of the full-width page, the
// ribbons hanging from the book's top edge, the pin popover, the list of all
// bookmarks and the pinned list of the open book. Labels are the learner's
// text: they reach the page as text nodes only.
import {
  bookRibbonLayout,
  commitPinLabel,
  defaultPinLabel,
  flatRibbonPins,
  kPinLabelMax,
  kRibbonColors,
  nextPinColor,
  pinMatches,
  pinRecord,
  pinsSorted,
  ribbonColor,
} from "../../lib/pages.js";
import { innermostSection } from "../../lib/narration.js";
import { kKeyPrefix, readJson, removeKey, writeJson } from "../../lib/storage.js";
import { $, el, icon, show, pageState, provide, callGuarded, fire, openModal, accountDataKey } from "../base/base.js";
import { bookMode } from "./reader-layout.js";
import { pagesUi, pagesGoTo, bookPageCount } from "./page-turns.js";
import { updateStrip } from "./page-strip.js";
import { cutText } from "../../lib/text-cut.js";
import { sectionLabel } from "../../lib/library.js";
import { library, openBookStage, studySession } from "../models/models.js";

const kPlaying = new Set(["Narrating", "Resuming", "Ducked", "Listening", "Answering", "Paused(Narration)", "Generating"]);
const records = new Map();
let lifetime = null;
let flatSignature = null;
let bookSignature = null;

export function installPins(pageLifetime) {
  lifetime = pageLifetime;
  provide("renderBookRibbons", renderBookRibbons);
  const toggle = $("pinToggle");
  if (toggle) {
    lifetime.listen(toggle, "click", () => togglePin());
    lifetime.listen(toggle, "contextmenu", (event) => {
      const page = shownPage();
      if (!pinAt(studySession.bookId, page)) return;
      event.preventDefault();
      openPinPop(studySession.bookId, page, toggle);
    });
  }
  // A press outside the popover, the ribbons, the toggle and the pinned list closes it.
  lifetime.listen(document, "pointerdown", (event) => {
    if (!pagesUi.pop) return;
    const target = event.target;
    if (!(target instanceof Element)) return;
    if (target.closest("#pinPop, #ribbonTabs, #bookRibbons, #pinToggle, #pinnedList")) return;
    closePinPop(true);
  });
  lifetime.listen(document, "keydown", (event) => {
    if (event.key === "Escape" && pagesUi.pop) {
      event.preventDefault();
      closePinPop(true);
    }
  });
  lifetime.listen(window, "resize", () => renderBookRibbons());
}

function shownPage() {
  return pagesUi.shown || studySession.page || 0;
}

// --- the record -------------------------------------------------------------------

function storageKey(bookId) {
  return accountDataKey(`tessaline.pins.${bookId}`);
}

function fingerprint(bookId) {
  const book = library.books.find((b) => b.id === bookId);
  return book?.imported_at ?? null;
}

export function pinsLoad(bookId) {
  const fp = fingerprint(bookId);
  const cached = records.get(bookId);
  if (cached && (cached.fp === fp || fp === null)) return cached;
  if (cached && cached.fp === null) {
    cached.fp = fp;
    return cached;
  }
  const record = pinRecord(readJson(localStorage, storageKey(bookId), null), fp);
  records.set(bookId, record);
  return record;
}

function pinsSave(bookId) {
  writeJson(localStorage, storageKey(bookId), pinsLoad(bookId));
  flatSignature = null;
  bookSignature = null;
  renderPins();
  if (!$("psTray")?.classList.contains("hidden")) callGuarded(updateStrip);
  renderPinnedList(bookId);
}

export function pinsFor(bookId) {
  if (bookId === null || bookId === undefined) return [];
  return pinsSorted(pinsLoad(bookId).pins);
}

export function pinAt(bookId, page) {
  if (bookId === null || bookId === undefined) return null;
  return pinsLoad(bookId).pins.find((p) => p.page === page) ?? null;
}

export function addPin(bookId, page) {
  const existing = pinAt(bookId, page);
  if (existing) return existing;
  const record = pinsLoad(bookId);
  const text = pagesUi.texts?.get(page) ?? "";
  const pin = {
    page,
    label: defaultPinLabel(page, text, studySession.sections, sectionLabel),
    color: nextPinColor(record.pins),
    at: Date.now(),
  };
  record.pins.push(pin);
  pinsSave(bookId);
  return pin;
}

export function removePin(bookId, page) {
  const record = pinsLoad(bookId);
  const before = record.pins.length;
  record.pins = record.pins.filter((p) => p.page !== page);
  if (record.pins.length !== before) pinsSave(bookId);
}

export function pinsForget(bookId) {
  records.delete(bookId);
  removeKey(localStorage, storageKey(bookId));
}

// The stored pins changed under the page (a cloud value arrived): read them again.
export function pinsReread(bookId) {
  records.delete(bookId);
  flatSignature = null;
  bookSignature = null;
  renderPins();
}

// Every pins key of the current library scope.
export function pinsForgetAll() {
  records.clear();
  const scoped = accountDataKey(`${kKeyPrefix}pins.`);
  const keys = [];
  try {
    for (let i = 0; i < localStorage.length; i += 1) {
      const key = localStorage.key(i);
      if (key && key.startsWith(scoped)) keys.push(key);
    }
  } catch {
    return;
  }
  for (const key of keys) removeKey(localStorage, key);
}

// --- the toggle and the ribbons -----------------------------------------------------

function togglePin() {
  const bookId = studySession.bookId;
  const page = shownPage();
  if (bookId === null || bookId === undefined || !page) return;
  if (pinAt(bookId, page)) {
    removePin(bookId, page);
    fire("toast", `Unpinned page ${page}.`);
    return;
  }
  addPin(bookId, page);
  requestAnimationFrame(() => {
    const ribbon = document.querySelector(`#bookRibbons [data-page="${page}"], #ribbonTabs [data-page="${page}"]`) ?? $("pinToggle");
    openPinPop(bookId, page, ribbon);
  });
}

function renderToggle(bookId, page) {
  const toggle = $("pinToggle");
  if (!toggle) return;
  toggle.disabled = !page || bookId === null || bookId === undefined;
  const pin = page ? pinAt(bookId, page) : null;
  toggle.setAttribute("aria-pressed", String(Boolean(pin)));
  toggle.style.setProperty("--ribbon", pin ? ribbonColor(pin.color).color : "");
  if (pin) {
    toggle.title = `Pinned: ${pin.label} · click to unpin, right-click to edit`;
    toggle.setAttribute("aria-label", `Unpin page ${page}`);
  } else {
    toggle.title = page ? `Pin page ${page}` : "";
    toggle.setAttribute("aria-label", page ? `Pin page ${page}` : "Pin page");
  }
}

export function renderPins() {
  const bookId = studySession.bookId;
  const page = shownPage();
  renderToggle(bookId, page);
  renderFlatRibbons(bookId, page);
  renderBookRibbons();
}

function ribbonButton(className, pin, title) {
  const button = el("button", className);
  button.type = "button";
  button.dataset.page = String(pin.page);
  button.style.setProperty("--ribbon", ribbonColor(pin.color).color);
  if (title) {
    button.title = title;
    button.setAttribute("aria-label", title);
  }
  return button;
}

function renderFlatRibbons(bookId, page) {
  const host = $("ribbonTabs");
  if (!host) return;
  const pins = pinsFor(bookId);
  const signature = JSON.stringify([bookId, page, pins]);
  if (signature === flatSignature) return;
  flatSignature = signature;
  host.replaceChildren();
  const shown = flatRibbonPins(pins, page);
  host.classList.toggle("compact", pins.length > 9);
  for (const pin of shown) {
    const ribbon = ribbonButton("ribbon-tab", pin);
    ribbon.classList.toggle("current", pin.page === page);
    ribbon.append(el("span", "ribbon-page", `p. ${pin.page}`), el("span", "ribbon-label", pin.label));
    ribbon.addEventListener("click", () => pagesGoTo(pin.page));
    ribbon.addEventListener("contextmenu", (event) => {
      event.preventDefault();
      openPinPop(bookId, pin.page, ribbon);
    });
    const edit = el("span", "ribbon-edit");
    edit.title = "Edit label and colour";
    edit.setAttribute("role", "button");
    edit.addEventListener("click", (event) => {
      event.stopPropagation();
      openPinPop(bookId, pin.page, ribbon);
    });
    ribbon.append(edit);
    host.append(ribbon);
  }
  if (pins.length > shown.length) {
    const all = el("button", "btn small ribbon-all", `All ${pins.length} bookmarks`);
    all.type = "button";
    all.addEventListener("click", () => showAllBookPins(bookId));
    host.append(all);
  }
}

export function renderBookRibbons() {
  const host = $("bookRibbons");
  if (!host) return;
  const bookId = studySession.bookId;
  const layout = bookMode() ? "book" : "flat";
  const page = shownPage();
  const width = $("stage")?.clientWidth ?? 0;
  const pins = pinsFor(bookId);
  const signature = JSON.stringify([layout, bookId, page, width, pageState.bookUi.zoom, pins]);
  if (signature === bookSignature) return;
  bookSignature = signature;
  host.replaceChildren();
  if (layout !== "book" || !width || !pins.length) return;
  const { ribbons, hidden } = bookRibbonLayout(pins, { shown: page, pageCount: bookPageCount(bookId) ?? 0, width });
  for (const { pin, x, side } of ribbons) {
    if (side === "gutter" && pageState.bookUi.zoom) continue;
    const title = side === "gutter" ? `Bookmark on this page: ${pin.label}. Click to edit` : `Turn to page ${pin.page}: ${pin.label}`;
    const ribbon = ribbonButton(`book-ribbon ${side}`, pin, title);
    ribbon.style.left = `${x * 100}%`;
    ribbon.addEventListener("click", () => {
      if (side === "gutter") openPinPop(bookId, pin.page, ribbon);
      else pagesGoTo(pin.page);
    });
    ribbon.addEventListener("contextmenu", (event) => {
      event.preventDefault();
      openPinPop(bookId, pin.page, ribbon);
    });
    host.append(ribbon);
  }
  if (hidden > 0) {
    const all = el("button", "btn small book-ribbons-all", `All ${pins.length}`);
    all.type = "button";
    all.setAttribute("aria-label", `Search all ${pins.length} bookmarks`);
    all.addEventListener("click", () => showAllBookPins(bookId));
    host.append(all);
  }
}

// --- the popover ----------------------------------------------------------------------

export function openPinPop(bookId, page, anchor) {
  const pop = $("pinPop");
  const pin = pinAt(bookId, page);
  if (!pop || !pin) return;
  pagesUi.pop = { bookId, page, anchor };
  pop.replaceChildren();
  pop.setAttribute("role", "dialog");
  pop.setAttribute("aria-label", `Pinned · page ${page}`);
  const head = el("header", "pop-head");
  head.append(el("strong", null, `Pinned · page ${page}`));
  const close = el("button", "btn icon ghost");
  close.type = "button";
  close.setAttribute("aria-label", "Close");
  close.innerHTML = icon("x");
  close.addEventListener("click", () => closePinPop(true));
  head.append(close);
  const input = el("input", "pin-label");
  input.type = "text";
  input.maxLength = kPinLabelMax;
  input.value = pin.label;
  input.setAttribute("aria-label", "Label");
  input.addEventListener("input", () => {
    if (input.value.trim()) pin.label = cutText(input.value.trim(), kPinLabelMax);
  });
  input.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      closePinPop(true);
    }
  });
  const colors = el("div", "pin-colors");
  colors.setAttribute("role", "radiogroup");
  colors.setAttribute("aria-label", "Ribbon colour");
  for (const color of kRibbonColors) {
    const option = el("button", "pin-color");
    option.type = "button";
    option.setAttribute("role", "radio");
    option.setAttribute("aria-label", color.name);
    option.setAttribute("aria-checked", String(pin.color === color.id || (!kRibbonColors.some((c) => c.id === pin.color) && color.id === "marigold")));
    option.style.setProperty("--ribbon", color.color);
    option.addEventListener("click", () => {
      pin.color = color.id;
      for (const o of colors.children) o.setAttribute("aria-checked", String(o === option));
      pinsSave(bookId);
    });
    colors.append(option);
  }
  const actions = el("div", "pop-actions");
  const remove = el("button", "btn small ghost danger-text", "Remove pin");
  remove.type = "button";
  remove.addEventListener("click", () => {
    closePinPop(false);
    removePin(bookId, page);
    fire("toast", `Unpinned page ${page}.`);
  });
  const done = el("button", "btn small primary", "Done");
  done.type = "button";
  done.addEventListener("click", () => closePinPop(true));
  actions.append(remove, done);
  pop.append(head, input, colors, actions);
  show(pop);
  placePop(pop, anchor);
  lifetime.timeout(() => input.select(), 30);
}

function placePop(pop, anchor) {
  const box = anchor instanceof Element ? anchor.getBoundingClientRect() : { left: window.innerWidth / 2, right: window.innerWidth / 2, top: 80 };
  const width = pop.offsetWidth || 260;
  const height = pop.offsetHeight || 180;
  let left = box.right + 10;
  if (left + width > window.innerWidth - 10) left = box.left - 10 - width;
  left = Math.min(Math.max(10, left), window.innerWidth - width - 10);
  const top = Math.min(Math.max(10, box.top - 8), window.innerHeight - height - 10);
  pop.style.left = `${left}px`;
  pop.style.top = `${top}px`;
}

// Closes the popover; `commit` writes the typed label (trimmed, cut, or the
// default label when emptied).
export function closePinPop(commit = true) {
  const open = pagesUi.pop;
  show("pinPop", false);
  if (!open) return;
  pagesUi.pop = null;
  const pin = pinAt(open.bookId, open.page);
  if (!commit || !pin) return;
  const typed = $("pinPop")?.querySelector(".pin-label")?.value ?? pin.label;
  const fallback = defaultPinLabel(open.page, pagesUi.texts?.get(open.page) ?? "", studySession.sections, sectionLabel);
  pin.label = commitPinLabel(typed, fallback);
  pinsSave(open.bookId);
}

// --- all bookmarks and the open book's list ---------------------------------------------

export function showAllBookPins(bookId) {
  const { backdrop, panel: dialog, remove } = openModal({
    backdrop: "modal-backdrop pins-all",
    panel: "modal",
    label: "Bookmarks",
    dialogOn: "backdrop",
  });
  const search = el("input", "pins-search");
  search.type = "search";
  search.placeholder = "Search labels or page numbers";
  search.setAttribute("aria-label", "Search labels or page numbers");
  const list = el("div", "pins-list");
  const close = el("button", "btn", "Close");
  close.type = "button";
  close.addEventListener("click", remove);
  backdrop.addEventListener("click", (event) => event.target === backdrop && remove());
  const draw = () => {
    const matches = pinsFor(bookId).filter((pin) => pinMatches(pin, search.value));
    list.replaceChildren();
    if (!matches.length) list.append(el("p", "secondary", "No bookmarks match."));
    for (const pin of matches) {
      const item = el("button", "btn pins-item", `Page ${pin.page} · ${pin.label}`);
      item.type = "button";
      item.style.setProperty("--ribbon", ribbonColor(pin.color).color);
      item.addEventListener("click", () => {
        remove();
        pagesGoTo(pin.page);
      });
      list.append(item);
    }
  };
  search.addEventListener("input", draw);
  dialog.append(el("h2", null, "Bookmarks"), search, list, el("div", "modal-actions"));
  dialog.lastChild.append(close);
  draw();
  search.focus();
}

export function renderPinnedList(bookId = studySession.picked?.id ?? studySession.bookId) {
  const host = $("pinnedList");
  if (!host) return;
  const pins = bookId === null || bookId === undefined ? [] : pinsFor(bookId);
  host.replaceChildren();
  show(host, pins.length > 0);
  for (const pin of pins) {
    const item = el("button", "pinned-item");
    item.type = "button";
    item.title = `Open page ${pin.page} · right-click to edit`;
    item.style.setProperty("--ribbon", ribbonColor(pin.color).color);
    item.append(el("span", "pinned-ribbon"), el("span", "pinned-label", pin.label), el("span", "secondary", `p. ${pin.page}`));
    item.addEventListener("click", () => openPinnedPage(bookId, pin.page));
    item.addEventListener("contextmenu", (event) => {
      event.preventDefault();
      openPinPop(bookId, pin.page, item);
    });
    host.append(item);
  }
}

function openPinnedPage(bookId, page) {
  if (bookId === studySession.bookId && kPlaying.has(studySession.state)) {
    openBookStage.dismiss();
    fire("openVisualStudy");
    pagesGoTo(page);
    return;
  }
  const stage = $("detailOverlay");
  if (!stage || stage.classList.contains("hidden")) return;
  const section = innermostSection(studySession.sections, page);
  const end = section ? section.end_page : bookPageCount(bookId) || page;
  studySession.askToStudy(bookId, { startPage: page, endPage: end });
}
