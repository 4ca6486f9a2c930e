// The reader's layout: the two-page book or the full-width page, the book's
// measured bottom margin, page zoom, the notes panel, focus mode and the
// calm that hides the controls while narration runs.
import { bookBottomTarget } from "../../lib/captions.js";
import { readText, writeText } from "../../lib/storage.js";
import { $, hide, setText, show, pageState, callGuarded, fireGuarded, fire, accountDataKey } from "../base/base.js";
import { shownPage, updateVisualStudy } from "./reader-narration.js";
import { lifetime, readerShown, scrollAnchorIntoView } from "./reader-view.js";
import { measureBookBottom as measureBookBottomFromReader } from "./reader-layout.js";
import { pfPlaceEdges } from "./captions.js";
import { pagesUi, placeOverlays } from "./page-turns.js";
import { library, readerFollow, studySession } from "../models/models.js";

const kHeaderPx = 74;
const kMinBookBottom = 198;
const kCalmMs = 4000;
const kFocusTipMs = 2600;
const kFocusPeekMs = 2200;
// A page is at least this wide while the window has room: a page kept to
// its portrait shape under the captions would wrap the notes a few words a
// line. Below the cramped size the small-window hint offers the full-width
// page.
const kReadableWidth = 400;
const kCrampedWidth = 340;
const kCrampedHeight = 320;

let cancelCalm = null;
let cancelPeek = null;

// --- layout ---------------------------------------------------------------------------

export function readerLayout() {
  return readText(localStorage, accountDataKey("tessaline.reader-layout.v2"), "") === "flat" ? "flat" : "book";
}

export function bookMode() {
  return Boolean($("visualOverlay")?.classList.contains("book-mode"));
}

export function holdsLeftPage() {
  return Boolean(pagesUi.browsing);
}

export function bookShownPage() {
  const browsed = pagesUi.browsing ? Number(pagesUi.shown) || 0 : 0;
  return browsed || shownPage || studySession.page || 0;
}

export function bookGeo(bottom = storedBookBottom()) {
  const top = kHeaderPx;
  const height = Math.max(200, Math.round(window.innerHeight - top - Math.max(kMinBookBottom, bottom) - 22));
  const width = Math.round(Math.max(220, Math.min((window.innerWidth - 120) / 2, Math.max(height * 0.88, kReadableWidth))));
  const left = Math.round((window.innerWidth - 2 * width) / 2);
  return { top, width, height, left };
}

function storedBookBottom() {
  const stored = Number(readText(localStorage, "tessaline.bk-bottom", ""));
  return Math.max(kMinBookBottom, Number.isFinite(stored) && stored > 0 ? stored : kMinBookBottom);
}

export function applyBookGeo() {
  const reader = $("visualOverlay");
  if (!reader) return;
  const geo = bookGeo();
  reader.style.setProperty("--bpw", geo.width + "px");
  reader.style.setProperty("--bph", geo.height + "px");
  const wide = Math.min(2 * geo.width + 26, window.innerWidth - 60) + "px";
  for (const selector of [".captions", ".controls", ".progress-foot"]) {
    const part = reader.querySelector(selector);
    if (part) part.style.maxWidth = bookMode() ? wide : "";
  }
}

// What lies under the book: the caption, the transcript moved under it, the
// playback controls and the progress foot, each with its margins when shown.
const kUnderBook = [".captions", "#transcriptFold", ".controls", ".progress-foot"];

function outerHeight(node) {
  if (!node) return 0;
  const style = getComputedStyle(node);
  if (style.display === "none" || node.classList.contains("hidden")) return 0;
  return node.getBoundingClientRect().height + (parseFloat(style.marginTop) || 0) + (parseFloat(style.marginBottom) || 0);
}

function underBookHeights(reader) {
  return kUnderBook.map((selector) => outerHeight(reader.querySelector(selector)));
}

// The one writer of the stored book bottom; true when the value changed.
function storeBookBottom(heights) {
  const target = bookBottomTarget(heights);
  const stored = Number(readText(localStorage, "tessaline.bk-bottom", "")) || 0;
  if (Math.abs(target - stored) <= 2) return false;
  writeText(localStorage, "tessaline.bk-bottom", String(target));
  return true;
}

export function measureBookBottom() {
  const reader = $("visualOverlay");
  if (!reader || !readerShown() || !reader.classList.contains("book-mode")) return;
  if (!storeBookBottom(underBookHeights(reader))) return;
  applyBookGeo();
  requestAnimationFrame(() => {
    callGuarded(placeOverlays);
    fireGuarded("renderBookRibbons");
    callGuarded(pfPlaceEdges);
    // Captions shown or hidden change the room left for the book.
    layoutHintCheck();
  });
}

// The same measure while the reader is still hidden (laid out unseen, in the
// book layout), so that the open-book animation aims at the final spread.
export function measureBookBottomNow() {
  const reader = $("visualOverlay");
  if (!reader) return;
  const wasHidden = reader.classList.contains("hidden");
  const hadBook = reader.classList.contains("book-mode");
  reader.style.visibility = "hidden";
  reader.classList.remove("hidden");
  reader.classList.add("book-mode");
  const heights = underBookHeights(reader);
  if (!hadBook) reader.classList.remove("book-mode");
  if (wasHidden) reader.classList.add("hidden");
  reader.style.visibility = "";
  if (heights.reduce((a, b) => a + b, 0) > 80) storeBookBottom(heights);
}

export function setReaderLayout(layout, persist = true) {
  const reader = $("visualOverlay");
  if (!reader) return;
  const book = layout !== "flat";
  if (persist) writeText(localStorage, accountDataKey("tessaline.reader-layout.v2"), book ? "book" : "flat");
  reader.classList.toggle("book-mode", book);
  if (!book) fire("setPageZoom", false);
  const toggle = $("layoutToggle");
  if (toggle) toggle.title = book ? "Switch to the full-width page" : "Switch to the two-page book";
  for (const option of document.querySelectorAll("#layoutSeg [data-layout]")) {
    option.setAttribute("aria-pressed", String(option.dataset.layout === (book ? "book" : "flat")));
  }
  hide("layoutHint");
  applyBookGeo();
  if (!pageState.visualOpen) return;
  if (!holdsLeftPage() && studySession.page > 0) {
    updateVisualStudy(studySession.bookId, studySession.page, studySession.sentence, studySession.sentenceIndex);
  } else if (book) {
    fire("bookPrune", bookShownPage());
  }
  readerFollow.showedPages();
  requestAnimationFrame(() => {
    callGuarded(placeOverlays);
    fireGuarded("renderBookRibbons");
    measureBookBottomFromReader();
  });
}

export function toggleLayout() {
  fire("setReaderLayout", bookMode() ? "flat" : "book", true);
}

// Whether the book's pages come out cramped, without the hint's own line.
function bookCramped() {
  const hint = $("layoutHint");
  const hintLine = hint && !hint.classList.contains("hidden") ? hint.getBoundingClientRect().height + 6 : 0;
  const geo = bookGeo(storedBookBottom() - hintLine);
  return geo.width < kCrampedWidth || geo.height < kCrampedHeight;
}

export function layoutHintCheck() {
  if (!bookMode() || !readerShown()) return;
  const kept = readText(sessionStorage, "tessaline.layout-hint", "") === "kept";
  const wanted = bookCramped() && !kept;
  if (wanted === !$("layoutHint")?.classList.contains("hidden")) return;
  // The hint is a line of the controls under the book: the book makes room.
  show("layoutHint", wanted);
  measureBookBottom();
}

export function keepBookLayout() {
  hide("layoutHint");
  writeText(sessionStorage, "tessaline.layout-hint", "kept");
  measureBookBottom();
}

export function setPageZoom(on) {
  const reader = $("visualOverlay");
  const zoom = Boolean(on) && bookMode();
  pageState.bookUi.zoom = zoom;
  reader?.classList.toggle("zoom-left", zoom);
  const button = $("pageZoom");
  if (button) {
    button.setAttribute("aria-pressed", String(zoom));
    button.setAttribute("aria-label", zoom ? "Back to the two-page spread" : "Zoom the PDF page");
  }
  const frame = reader?.querySelector(".page-frame");
  if (zoom && frame && !reducedMotion()) {
    frame.animate([{ transform: "scale(.94)", opacity: 0.6 }, { transform: "none", opacity: 1 }], { duration: 220, easing: "ease-out" });
  }
}

export function reducedMotion() {
  return document.documentElement.classList.contains("reduce-motion") || document.body.classList.contains("reduce-motion");
}

export function setPanelHidden(hidden, save = true) {
  const reader = $("visualOverlay");
  reader?.classList.toggle("panel-off", hidden);
  const toggle = $("panelToggle");
  if (toggle) {
    toggle.setAttribute("aria-label", hidden ? "Show the notes panel" : "Hide the notes panel");
    toggle.title = hidden ? "Show notes" : "Hide notes · full-width page";
  }
  if (save) writeText(localStorage, "tessaline.notes-panel", hidden ? "hidden" : "shown");
  lifetime?.timeout(() => scrollAnchorIntoView(), 60);
}

export function setFocus(on) {
  const reader = $("visualOverlay");
  if (!reader) return;
  reader.classList.toggle("focus-on", Boolean(on));
  document.body.classList.toggle("focus-mode", Boolean(on));
  const toggle = $("focusToggle");
  if (toggle) {
    toggle.setAttribute("aria-pressed", String(Boolean(on)));
    toggle.title = on ? "Leave focus mode (F or Esc)" : "Focus mode (F)";
  }
  if (on) {
    setText("visualStatus", "Focus mode. Move the mouse to see controls; press F or Esc to leave.");
    lifetime.timeout(() => {
      if ($("visualStatus")?.textContent.startsWith("Focus mode.")) setText("visualStatus", "");
    }, kFocusTipMs);
  }
}

export function peek(reader) {
  reader.classList.add("focus-peek");
  cancelPeek?.();
  cancelPeek = lifetime.timeout(() => reader.classList.remove("focus-peek"), kFocusPeekMs);
}

export function scheduleCalm() {
  const reader = $("visualOverlay");
  if (!reader) return;
  reader.classList.remove("calm");
  cancelCalm?.();
  cancelCalm = lifetime.timeout(() => {
    if (studySession.state === "Narrating") reader.classList.add("calm");
  }, kCalmMs);
}

export function readerClassesChanged(reader) {
  const shownNow = !reader.classList.contains("hidden");
  $("workspace")?.classList.toggle("reading", shownNow);
  if (!shownNow) {
    if (pageState.bookUi.zoom) fire("setPageZoom", false);
    // Removing an absent class still writes the attribute, which would call this again.
    if (reader.classList.contains("from-book")) reader.classList.remove("from-book");
    if (reader.classList.contains("focus-on")) fire("setFocus", false);
    return;
  }
}

export function onReaderShown(reader) {
  const book = library.books.find((b) => b.id === studySession.bookId);
  if (book) {
    const colors = fire("bookColors", book);
    reader.style.setProperty("--c1", colors.c1);
    reader.style.setProperty("--c2", colors.c2);
  }
  applyBookGeo();
  requestAnimationFrame(() => {
    measureBookBottomFromReader();
    fireGuarded("renderBookRibbons");
    layoutHintCheck();
  });
}
