// The reader: the two-page book (the narrated PDF page on the left, its
// notes on the right) or the full-width page. It follows every spoken
// sentence: fetches the page texts, matches the line to a PDF sentence,
// highlights the shared words, and keeps both pages scrolled to the line.
// Here: its keys, the word helpers, keeping the panes on the line, and
// opening and closing; the layout and following the narration have modules
// of their own.
import { pieceMatches, sourceSentences as splitSentences, visualWords as wordsOf, wordPieces } from "../../lib/reader-text.js";
import { innermostSection } from "../../lib/narration.js";
import { readText } from "../../lib/storage.js";
import { $, el, hide, setText, show, listenCore, pageState, fire, callGuarded, commands } from "../base/base.js";
import {
  applyBookGeo,
  bookMode,
  bookShownPage,
  layoutHintCheck,
  onReaderShown,
  peek,
  readerClassesChanged,
  readerLayout,
  reducedMotion,
  scheduleCalm,
  setPanelHidden,
  setReaderLayout,
} from "./reader-layout.js";
import { forgetNarratedSource, previousShownPage, renderOverview, updateVisualStudy } from "./reader-narration.js";
import { endPageBrowsing, releaseLeftPage, resetReaderFollowing } from "./page-turns.js";
import { followNarrationReports } from "./narration-following.js";
import { openPdfPage } from "./zoom-dialog.js";
import { library, openBookStage, readerFollow, studySession } from "../models/models.js";

const kFollowSlackPx = 28;
const kFollowMaxOffsetPx = 150;
const kProgramScrollMs = 650;
const kScrollingMs = 1000;
const kFollowKeys = new Set(["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End", " "]);

export let lifetime = null;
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
  listenCore(lifetime, "book:ocr-ready", forgetNarratedSource);
  followNarrationReports(lifetime);
  const reader = $("visualOverlay");
  if (reader) {
    lifetime.listen(reader, "pointermove", () => {
      if (studySession.state === "Narrating") scheduleCalm();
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

export function readerShown() {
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
  readerFollow.followsLine();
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

export function scrollAnchorIntoView() {
  const anchor = $("visualSource")?.querySelector('[data-visual-anchor="true"]');
  if (anchor) followVisual(anchor, "visualSource");
}

// --- opening and closing -------------------------------------------------------------------

export function openVisualStudy() {
  const bookId = studySession.bookId;
  if (bookId === null) {
    fire("toast", "Open a book to start studying.");
    return;
  }
  callGuarded(resetReaderFollowing);
  openBookStage.settle();
  pageState.visualOpen = true;
  setVisualFollowing(true);
  pageState.visualMatchedWords = new Set();
  readerFollow.showedMaps();
  const reader = $("visualOverlay");
  show(reader);
  if (reader) onReaderShown(reader);
  const book = library.books.find((b) => b.id === bookId);
  // A book not listed yet keeps the heading and brief its caller wrote.
  if (book) {
    setText("visualHeading", book.title || "Following the explanation");
    renderOverview(book.overview);
  } else if (!$("visualHeading")?.textContent) {
    setText("visualHeading", "Following the explanation");
  }
  if (studySession.page > 0) {
    updateVisualStudy(bookId, studySession.page, studySession.sentence, studySession.sentenceIndex);
    return;
  }
  const revision = pageState.visualRevision;
  Promise.resolve(commands.bookProgress({ bookId })).then(
    (progress) => {
      if (bookId !== studySession.bookId || revision !== pageState.visualRevision) return;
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
  // A book that is out flies back to its shelf, and the reader closes under it.
  if (!$("visualOverlay")?.classList.contains("hidden") && openBookStage.toShelf()) return;
  pageState.visualOpen = false;
  pageState.visualRevision += 1;
  hide("visualOverlay");
  hide("sessionMap");
  openBookStage.dismiss();
  callGuarded(endPageBrowsing);
}

export function showPaneTab(name) {
  for (const tab of document.querySelectorAll("#mapPane .pane-tab")) tab.classList.toggle("active", tab.dataset.tab === name);
  for (const body of document.querySelectorAll("#mapPane .pane-body")) show(body, body.dataset.body === name);
  if (name === "maps") readerFollow.showedMaps();
}

export async function togglePlayback() {
  try {
    const state = await commands.togglePause();
    if (typeof state === "string") fire("showEvent", { State: state });
  } catch (error) {
    fire("toast", String(error));
  }
}

export function viewOriginalPdf() {
  const page = bookShownPage();
  if (studySession.bookId === null || !page) {
    fire("toast", "Open a PDF page first.");
    return;
  }
  openPdfPage(studySession.bookId, page);
}

// The page shown before the last narrated one (the page turn reads it).
export function previousBookPage() {
  return previousShownPage;
}

export { innermostSection };
