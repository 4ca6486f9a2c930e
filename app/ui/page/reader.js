// The reader: the two-page book (the narrated PDF page on the left, its
// notes on the right) or the full-width page. It follows every spoken
// sentence: fetches the page texts, matches the line to a PDF sentence,
// highlights the shared words, and keeps both pages scrolled to the line.
import {
  activeIdea,
  candidatePages,
  keyIdeas,
  keyTerms,
  matchSpokenLine,
  pieceMatches,
  sourceSentences as splitSentences,
  visualWords as wordsOf,
  wordPieces,
} from "../lib/reader-text.js";
import { innermostSection } from "../lib/narration.js";
import { bookBottomTarget } from "../lib/captions.js";
import { readText, writeText } from "../lib/storage.js";
import { $, el, hide, setText, show } from "./dom.js";
import { call } from "./bridge.js";
import { pageState } from "./shared-state.js";
import { openPdfPage } from "./diagram-zoom.js";
import { settleStage, flyBookToShelf, dismissStage } from "./book-stage.js";
import { sectionLabel } from "../lib/library.js";
import { currentTutorNoteText } from "./tutor-notes.js";
import { renderBrief } from "./library.js";
import { refreshStudyPlanEstimate } from "./study-plan.js";
import { clearSelectedConceptMap, renderConceptMapHistory, saveVisualChart } from "./concept-maps.js";
import { notesFollowCurrent } from "./notes.js";
import { pfPlaceEdges } from "./captions.js";
import { pagesUi, placeOverlays, endPageBrowsing, releaseLeftPage, resetReaderFollowing } from "./page-turns.js";
import { accountDataKey } from "./boot.js";
import { fire, callGuarded, fireGuarded, firing } from "./hooks.js";

const kHeaderPx = 74;
const kMinBookBottom = 198;
const kFollowSlackPx = 28;
const kFollowMaxOffsetPx = 150;
const kProgramScrollMs = 650;
const kScrollingMs = 1000;
const kCalmMs = 4000;
const kFocusTipMs = 2600;
const kFocusPeekMs = 2200;
const kSmallWidth = 1180;
const kSmallHeight = 720;
const kFollowKeys = new Set(["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End", " "]);

let lifetime = null;
let shownPage = 0;
let previousShownPage = 0;
let lastVisualBook = null;
let cancelCalm = null;
let cancelPeek = null;
const programScroll = { visualSource: 0, mapPane: 0 };
const scrollingTimers = {};

export function installReader(pageLifetime) {
  lifetime = pageLifetime;
  for (const id of ["visualSource", "mapPane"]) {
    const pane = $(id);
    if (!pane) continue;
    const stop = () => setVisualFollowing(false);
    lifetime.listen(pane, "wheel", stop, { passive: true });
    lifetime.listen(pane, "touchmove", stop, { passive: true });
    lifetime.listen(pane, "pointerdown", (event) => {
      if (event.offsetX > pane.clientWidth) stop();
    });
    lifetime.listen(pane, "keydown", (event) => kFollowKeys.has(event.key) && stop());
    lifetime.listen(pane, "scroll", () => markScrolling(pane, id));
  }
  const reader = $("visualOverlay");
  if (reader) {
    lifetime.listen(reader, "pointermove", () => {
      if (pageState.currentState === "Narrating") scheduleCalm();
      if (reader.classList.contains("focus-on")) peek(reader);
    });
    const observer = new MutationObserver(() => readerClassesChanged(reader));
    observer.observe(reader, { attributes: true, attributeFilter: ["class"] });
    lifetime.add(() => observer.disconnect());
    lifetime.listen(reader, "dblclick", (event) => {
      if (!bookMode()) return;
      const page = event.target instanceof Element ? event.target.closest("#visualSource") : null;
      if (page && !event.target.closest(".source-passage")) fire("setPageZoom", !pageState.bookUi.zoom);
    });
  }
  lifetime.listen(window, "resize", () => {
    if (!readerShown()) return;
    applyBookGeo();
    layoutHintCheck();
  });
  lifetime.listen(document, "keydown", onKey);
  setReaderLayout(readerLayout(), false);
  setPanelHidden(readText(localStorage, "tessaline.notes-panel", "shown") === "hidden", false);
}

function readerShown() {
  const reader = $("visualOverlay");
  return Boolean(reader) && !reader.classList.contains("hidden");
}

function markScrolling(pane, id) {
  pane.classList.add("is-scrolling");
  scrollingTimers[id]?.();
  scrollingTimers[id] = lifetime.timeout(() => pane.classList.remove("is-scrolling"), kScrollingMs);
}

function typing(event) {
  const target = event.target;
  return target instanceof Element && (target.closest("input, textarea, select, [contenteditable='true']") !== null);
}

function onKey(event) {
  if (!readerShown()) return;
  if (event.key === "Escape") {
    if (pageState.bookUi.zoom) {
      fire("setPageZoom", false);
      event.preventDefault();
      return;
    }
    if ($("visualOverlay")?.classList.contains("focus-on") && !document.querySelector(".popover:not(.hidden)")) {
      fire("setFocus", false);
    }
    return;
  }
  if (typing(event)) return;
  if (event.key === "\\" && !event.ctrlKey && !event.altKey) {
    if (!bookMode()) setPanelHidden(!$("visualOverlay").classList.contains("panel-off"), true);
    event.preventDefault();
    return;
  }
  if ((event.key === "f" || event.key === "F") && !event.ctrlKey && !event.altKey && !event.metaKey && !event.repeat) {
    if (pageState.rebinding) return;
    fire("setFocus", !$("visualOverlay").classList.contains("focus-on"));
    event.preventDefault();
  }
}

// --- the word helpers every layer uses -------------------------------------------------

export function visualWords(text) {
  return wordsOf(text);
}

export function sourceSentences(text) {
  return splitSentences(text);
}

// Writes `text` into `container` as text nodes, the pieces whose word is in
// `words` wrapped in marks. No markup is ever taken from the text.
export function renderHighlightedText(container, text, words) {
  if (!container) return;
  container.replaceChildren();
  const set = words instanceof Set ? words : new Set(words ?? []);
  for (const piece of wordPieces(text)) {
    if (piece.word && set.size && pieceMatches(piece.text, set)) container.append(el("mark", "visual-match", piece.text));
    else container.append(document.createTextNode(piece.text));
  }
}

// --- layout ---------------------------------------------------------------------------

export function readerLayout() {
  return readText(localStorage, accountDataKey("tessaline.reader-layout.v2"), "") === "flat" ? "flat" : "book";
}

export function bookMode() {
  return Boolean($("visualOverlay")?.classList.contains("book-mode"));
}

function holdsLeftPage() {
  return Boolean(pagesUi && pagesUi.browsing);
}

export function bookShownPage() {
  const browsed = pagesUi && pagesUi.browsing ? Number(pagesUi.shown) || 0 : 0;
  return browsed || shownPage || pageState.activePage || 0;
}

export function bookGeo() {
  const bottom = storedBookBottom();
  const top = kHeaderPx;
  const height = Math.max(200, Math.round(window.innerHeight - top - Math.max(kMinBookBottom, bottom) - 22));
  const width = Math.round(Math.max(220, Math.min((window.innerWidth - 120) / 2, height * 0.88)));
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
  if (!holdsLeftPage() && pageState.activePage > 0) {
    updateVisualStudy(pageState.activeStudyBook, pageState.activePage, pageState.activeSentence, pageState.activeSentenceIndex);
  } else if (book) {
    fire("bookPrune", bookShownPage());
  }
  fireGuarded("renderNotes");
  requestAnimationFrame(() => {
    callGuarded(placeOverlays);
    fireGuarded("renderBookRibbons");
    measureBookBottom();
  });
}

export function toggleLayout() {
  fire("setReaderLayout", bookMode() ? "flat" : "book", true);
}

function layoutHintCheck() {
  if (!bookMode() || !readerShown()) return;
  const kept = readText(sessionStorage, "tessaline.layout-hint", "") === "kept";
  const small = window.innerWidth < kSmallWidth || window.innerHeight < kSmallHeight;
  show("layoutHint", small && !kept);
}

export function keepBookLayout() {
  hide("layoutHint");
  writeText(sessionStorage, "tessaline.layout-hint", "kept");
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

function reducedMotion() {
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

function peek(reader) {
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
    if (pageState.currentState === "Narrating") reader.classList.add("calm");
  }, kCalmMs);
}

function readerClassesChanged(reader) {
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

function onReaderShown(reader) {
  const book = pageState.recentBooksCache.find((b) => b.id === pageState.activeStudyBook);
  if (book && firing("bookColors")) {
    const colors = fire("bookColors", book);
    reader.style.setProperty("--c1", colors.c1);
    reader.style.setProperty("--c2", colors.c2);
  }
  applyBookGeo();
  requestAnimationFrame(() => {
    measureBookBottom();
    fireGuarded("renderBookRibbons");
    layoutHintCheck();
  });
}

// --- following ------------------------------------------------------------------------

export function setVisualFollowing(on) {
  pageState.visualFollowing = Boolean(on);
  $("visualFollowButton")?.setAttribute("aria-pressed", String(Boolean(on)));
}

export function followLive() {
  setVisualFollowing(true);
  callGuarded(endPageBrowsing);
  callGuarded(releaseLeftPage);
  scrollAnchorIntoView();
  callGuarded(notesFollowCurrent);
}

export function followVisual(target, paneId = "visualSource") {
  if (!pageState.visualOpen || !pageState.visualFollowing || !target) return;
  if (bookMode() && pageState.bookUi.turn) return;
  const pane = $(paneId);
  if (!pane) return;
  const paneBox = pane.getBoundingClientRect();
  const targetBox = target.getBoundingClientRect();
  const position = pane.scrollTop + (targetBox.top - paneBox.top) - Math.min(0.34 * pane.clientHeight, kFollowMaxOffsetPx);
  if (Math.abs(position - pane.scrollTop) < kFollowSlackPx) return;
  programScroll[paneId] = Date.now() + kProgramScrollMs;
  pane.scrollTo({ top: Math.max(0, position), behavior: reducedMotion() ? "auto" : "smooth" });
}

function scrollAnchorIntoView() {
  const anchor = $("visualSource")?.querySelector('[data-visual-anchor="true"]');
  if (anchor) followVisual(anchor, "visualSource");
}

// --- following the narration ---------------------------------------------------------------

function isBrief(mode) {
  return typeof mode === "string" && mode.startsWith("brief");
}

export async function updateVisualStudy(bookId, page, sentence, sentenceIndex) {
  const revision = ++pageState.visualRevision;
  if (!holdsLeftPage()) {
    previousShownPage = shownPage;
    shownPage = Number(page) || 0;
  }
  // The caller may have set the active book already; the reader keeps its own.
  const bookChanged = bookId !== lastVisualBook;
  lastVisualBook = bookId;
  Object.assign(pageState, {
    activeStudyBook: bookId,
    activePage: Number(page) || 0,
    activeSentence: String(sentence ?? ""),
    activeSentenceIndex: sentenceIndex ?? null,
  });
  if (bookChanged) {
    callGuarded(clearSelectedConceptMap);
    callGuarded(renderConceptMapHistory);
  }
  if (sentence) {
    fireGuarded("notesCapture", bookId, page, sentenceIndex ?? null, sentence);
  }
  const study = $("visualButton");
  if (study) {
    show(study);
    study.disabled = false;
    study.classList.add("has-active-study");
  }
  // The library list is read again at its next change.
  if (bookChanged) Promise.resolve(fire("loadRecent")).catch(() => {});
  const book = pageState.recentBooksCache.find((b) => b.id === bookId);
  renderOverview(book?.overview);
  callGuarded(refreshStudyPlanEstimate, bookId, page);

  if (!pageState.visualOpen || holdsLeftPage() || revision !== pageState.visualRevision) return;
  try {
    let first = Math.max(1, page - 1);
    let last = Math.min(pageState.activeBookPageCount || page, page + 1);
    setText("visualPageLabel", "Loading source…");
    if (isBrief(pageState.activeStudyMode)) {
      const range = await call("teaching_source_range", { bookId, page });
      if (Array.isArray(range) && range.length === 2) [first, last] = range;
      pageState.visualTeachingRange = { bookId, start: first, end: last };
    }
    const pages = await call("source_pages", { bookId, startPage: first, endPage: last });
    if (revision !== pageState.visualRevision || !pageState.visualOpen) return;
    fire("renderVisualPages", Array.isArray(pages) ? pages : [], String(sentence ?? ""));
  } catch (error) {
    if (revision === pageState.visualRevision) fire("toast", "Could not open the study visual: " + String(error));
  }
}

function renderOverview(overview) {
  const host = $("visualOverview");
  if (!host) return;
  if (overview && renderBrief) renderBrief(host, overview);
  else host.textContent = overview ? String(overview) : "The document brief is not available yet.";
}

function tutorNoteContext() {
  const note = currentTutorNoteText;
  return note ? String(note(pageState.activePage) ?? "") : "";
}

export function renderVisualPages(pages, spoken) {
  const source = $("visualSource");
  if (!source) return null;
  const bookId = pageState.activeStudyBook;
  const anchor = pageState.visualLastAnchor && pageState.visualLastAnchor.book === bookId ? pageState.visualLastAnchor : null;
  const fetched = pages.map((p) => Number(p.page));
  const candidates = candidatePages({
    layout: bookMode() ? "book" : "flat",
    brief: isBrief(pageState.activeStudyMode),
    activePage: pageState.activePage,
    teachingRange: pageState.visualTeachingRange,
    bookId,
    fetched,
  });
  const { sentences, best } = matchSpokenLine({ pages, spoken, context: tutorNoteContext(), anchor, candidates });
  if (best) {
    pageState.visualLastAnchor = { book: bookId, page: best.page, idx: best.idx, sentence: best.text };
    pageState.visualMatchedWords = best.shared;
  }

  source.replaceChildren();
  let at = 0;
  for (const { page } of pages) {
    source.append(el("p", "source-page-label", `PDF PAGE ${page}`));
    while (at < sentences.length && sentences[at].page === page) {
      const sentence = sentences[at];
      const passage = el("p", "source-passage");
      passage.dataset.page = String(page);
      passage.dataset.idx = String(sentence.idx);
      if (best && best.idx === sentence.idx) {
        passage.dataset.visualAnchor = "true";
        if (pageState.visualQuestionFocus) passage.classList.add("is-question-target");
        renderHighlightedText(passage, sentence.text, best.shared);
      } else {
        passage.textContent = sentence.text;
      }
      source.append(passage);
      at += 1;
    }
  }
  const question = pageState.visualQuestionFocus && pageState.visualQuestionText;
  if (!pages.length) source.append(el("p", "secondary", "The imported source text is unavailable for this page."));
  if (best) {
    setText("visualPageLabel", `PDF page ${best.page} · matching words`);
    setText(
      "visualStatus",
      question
        ? "Your question is anchored to the highlighted narration line and its matching PDF passage."
        : "Only words shared with the live explanation are highlighted in the PDF reference.",
    );
    scrollAnchorIntoView();
  } else {
    setText("visualPageLabel", pages.length ? `PDF pages ${fetched[0]}–${fetched[fetched.length - 1]}` : "Source text unavailable");
    setText(
      "visualStatus",
      question
        ? "The highlighted narration line is the context for your question; this PDF excerpt uses different wording."
        : "Showing the relevant PDF pages. This explanation uses different wording, so there are no exact words to highlight yet.",
    );
  }
  setText("visualCurrent", spoken || "Waiting for narration…");
  renderConceptCard(best, spoken);
  if (bookMode()) fire("bookPrune", bookShownPage());
  return best;
}

function renderConceptCard(best, spoken) {
  const page = best ? best.page : pageState.activePage;
  const section = (pageState.currentSections || []).find((s) => s.start_page <= page && page <= s.end_page) ?? null;
  const book = pageState.recentBooksCache.find((b) => b.id === pageState.activeStudyBook);
  const idea = activeIdea(keyIdeas(book?.overview), spoken);
  const label = section && sectionLabel ? sectionLabel(section) : section?.title;
  const shownIdea = idea || label || best?.text || "Key ideas from this passage";
  renderHighlightedText($("visualSection"), shownIdea, new Set(wordsOf(spoken)));
  const terms = keyTerms(idea || best?.text || spoken);
  const host = $("visualTerms");
  if (host) {
    host.replaceChildren();
    const spokenWords = new Set(wordsOf(spoken));
    for (const term of terms) {
      const chip = el("span", "visual-term", term);
      if (spokenWords.has(term)) chip.classList.add("is-active");
      host.append(chip);
    }
    if (!terms.length) host.append(el("span", "visual-term muted", "Related concepts appear as the source text is matched"));
  }
  callGuarded(saveVisualChart, pageState.activeStudyBook, page, pageState.activeSentenceIndex, shownIdea, terms);
}

// Keeps one PDF page on the left of the two-page book; answers the page kept.
export function bookPrune(page) {
  const source = $("visualSource");
  if (!source) return page;
  let keep = Number(page) || 0;
  const range = pageState.visualTeachingRange;
  const browsing = Boolean(pagesUi && pagesUi.browsing);
  if (isBrief(pageState.activeStudyMode) && !browsing && range && range.bookId === pageState.activeStudyBook) {
    const present = (p) => source.querySelector(`.source-passage[data-page="${p}"]`) !== null;
    const anchor = pageState.visualLastAnchor;
    if (anchor && anchor.page >= keep && anchor.page <= range.end && present(anchor.page)) keep = anchor.page;
    else {
      for (let p = keep; p <= range.end; p += 1) {
        const any = [...source.querySelectorAll(`.source-passage[data-page="${p}"]`)].some((n) => n.textContent.trim());
        if (any) {
          keep = p;
          break;
        }
      }
    }
  }
  const belongs = (child) => {
    if (child.classList.contains("source-page-label")) return child.textContent === `PDF PAGE ${keep}`;
    return child.dataset.page === String(keep);
  };
  const children = [...source.children];
  if (children.some(belongs)) for (const child of children) if (!belongs(child)) child.remove();
  for (const node of [source, source.closest(".page-frame"), $("mapPane")]) if (node) node.dataset.folio = String(keep);
  return keep;
}

// --- opening and closing -------------------------------------------------------------------

export function openVisualStudy() {
  const bookId = pageState.activeStudyBook;
  if (bookId === null) {
    fire("toast", "Open a book to start studying.");
    return;
  }
  callGuarded(resetReaderFollowing);
  callGuarded(settleStage);
  pageState.visualOpen = true;
  setVisualFollowing(true);
  pageState.visualMatchedWords = new Set();
  callGuarded(renderConceptMapHistory);
  const reader = $("visualOverlay");
  show(reader);
  if (reader) onReaderShown(reader);
  $("workspace")?.removeAttribute("inert");
  const book = pageState.recentBooksCache.find((b) => b.id === bookId);
  // A book not listed yet keeps the heading and brief its caller wrote.
  if (book) {
    setText("visualHeading", book.title || "Following the explanation");
    renderOverview(book.overview);
  } else if (!$("visualHeading")?.textContent) {
    setText("visualHeading", "Following the explanation");
  }
  if (pageState.activePage > 0) {
    updateVisualStudy(bookId, pageState.activePage, pageState.activeSentence, pageState.activeSentenceIndex);
    return;
  }
  const revision = pageState.visualRevision;
  Promise.resolve(call("book_progress", { bookId })).then(
    (progress) => {
      if (bookId !== pageState.activeStudyBook || revision !== pageState.visualRevision) return;
      updateVisualStudy(
        bookId,
        progress?.page || 1,
        progress?.sentence_text ?? "",
        progress?.sentence_index ?? null,
      );
    },
    (error) => fire("toast", String(error)),
  );
}

export function closeVisual() {
  if (flyBookToShelf && flyBookToShelf()) return;
  pageState.visualOpen = false;
  pageState.visualRevision += 1;
  hide("visualOverlay");
  hide("sessionMap");
  callGuarded(dismissStage);
  callGuarded(endPageBrowsing);
  $("workspace")?.removeAttribute("inert");
}

export function showPaneTab(name) {
  for (const tab of document.querySelectorAll("#mapPane .pane-tab")) tab.classList.toggle("active", tab.dataset.tab === name);
  for (const body of document.querySelectorAll("#mapPane .pane-body")) show(body, body.dataset.body === name);
  if (name === "maps") callGuarded(renderConceptMapHistory);
}

export async function togglePlayback() {
  try {
    const state = await call("toggle_pause");
    if (typeof state === "string") fire("showEvent", { State: state });
  } catch (error) {
    fire("toast", String(error));
  }
}

export function viewOriginalPdf() {
  const page = bookShownPage();
  if (pageState.activeStudyBook === null || !page) {
    fire("toast", "Open a PDF page first.");
    return;
  }
  const viewer = openPdfPage;
  if (typeof viewer !== "function") {
    fire("toast", "The PDF page viewer is not ready yet.");
    return;
  }
  viewer(pageState.activeStudyBook, page);
}

// The page shown before the last narrated one (the page turn reads it).
export function previousBookPage() {
  return previousShownPage;
}

export { innermostSection };
