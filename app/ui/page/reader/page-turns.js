// Page turns and browsing in the reader: the page-text cache, turning the
// page when narration moves on, browsing to any page without stopping
// narration (the jump pill brings the learner back or plays from there) and
// the arrow keys. The page strip and the turn animations have modules of
// their own.
import { innermostSection } from "../../lib/narration.js";
import { cacheFetchedPages, clampPage, jumpPillText, pagesNeedFetch, readerLocation as locationOf } from "../../lib/pages.js";
import { $, el, setText, show, extend, provide, fire, callGuarded, pageState, cloudBookStillDownloading, commands } from "../base/base.js";
import { previousBookPage, sourceSentences, setVisualFollowing } from "./reader-view.js";
import { bookMode, bookShownPage } from "./reader-layout.js";
import { updateVisualStudy } from "./reader-narration.js";
import { closeTray, installStrip, updateStrip } from "./page-strip.js";
import { turnBegin } from "./page-turn-animations.js";
import { renderPins, pinAt, closePinPop } from "./pins.js";
import { sectionLabel } from "../../lib/library.js";
import { library, readerFollow, studySession } from "../models/models.js";

export const pagesUi = {
  shown: null,
  shownBook: null,
  browsing: false,
  returnTo: null,
  lastTurn: -Infinity,
  seq: 0,
  texts: new Map(),
  emptyChecked: new Map(),
  textsBook: null,
  pop: null,
  trayTimer: null,
  trayRange: null,
  selectionPage: null,
};

export let lifetime = null;

export function installPageTurns(pageLifetime) {
  lifetime = pageLifetime;
  provide("afterPageChange", afterPageChange);
  extend("renderVisualPages", "page turns", (inner, pages, spoken) => followNarration(inner, pages, spoken));

  lifetime.listen(document, "keydown", onKey);
  lifetime.listen(window, "resize", () => placeOverlays());
  const frame = document.querySelector("#visualOverlay .page-frame");
  if (frame && typeof ResizeObserver === "function") {
    const observer = new ResizeObserver(() => placeOverlays());
    observer.observe(frame);
    lifetime.add(() => observer.disconnect());
  }
  installJumpPill();
  installStrip();
}

// --- page texts -------------------------------------------------------------------

export function cachePages(bookId, pages) {
  if (pagesUi.textsBook !== bookId) {
    pagesUi.texts = new Map();
    pagesUi.emptyChecked = new Map();
    pagesUi.textsBook = bookId;
  }
  cacheFetchedPages(pagesUi.texts, pagesUi.emptyChecked, pages, Date.now());
}

export async function pageTexts(bookId, from, to) {
  if (pagesUi.textsBook !== bookId) cachePages(bookId, []);
  if (pagesNeedFetch(pagesUi.texts, pagesUi.emptyChecked, from, to, Date.now())) {
    const pages = await commands.sourcePages({ bookId, startPage: from, endPage: to });
    const list = Array.isArray(pages) ? pages : [];
    const returned = new Set(list.map((p) => Number(p.page)));
    const missing = [];
    for (let p = from; p <= to; p += 1) if (!returned.has(p)) missing.push({ page: p, text: "" });
    cachePages(bookId, [...list, ...missing]);
  }
  const out = [];
  for (let p = from; p <= to; p += 1) out.push({ page: p, text: pagesUi.texts.get(p) ?? "" });
  return out;
}

export function bookPageCount(bookId) {
  const book = library.books.find((b) => b.id === bookId);
  if (book && book.page_count > 0) return book.page_count;
  return bookId === studySession.bookId ? studySession.pageCount || 0 : 0;
}

// --- location line ------------------------------------------------------------------

export function readerLocation(page) {
  return locationOf(studySession.sections, page, sectionLabel);
}

export function insertReaderLocation(page) {
  const source = $("visualSource");
  if (!source) return;
  for (const old of source.querySelectorAll(".reader-location")) old.remove();
  const text = readerLocation(page);
  if (!text) return;
  const label = [...source.querySelectorAll(".source-page-label")].find((n) => n.textContent === `PDF PAGE ${page}`);
  if (label) label.after(el("p", "reader-location", text));
}

// --- following narration ---------------------------------------------------------------

function followNarration(base, pages, spoken) {
  const bookId = studySession.bookId;
  cachePages(bookId, pages);
  const next = studySession.page;
  const previous = pagesUi.shownBook === bookId && pagesUi.shown ? previousBookPage() : 0;
  let turn = null;
  if (previous && previous !== next && pageState.visualOpen && !pageState.bookUi.turn) {
    if (pagesUi.selectionPage === next) pagesUi.selectionPage = null;
    else turn = turnBegin(Math.sign(next - previous), Math.abs(next - previous));
  }
  const best = base(pages, spoken);
  insertReaderLocation(next);
  pagesUi.shown = next;
  pagesUi.shownBook = bookId;
  if (bookMode()) {
    fire("bookPrune", next);
    readerFollow.showedPages();
  }
  fire("afterPageChange");
  turn?.play();
  return best;
}

// The base of the afterPageChange hook.
export function afterPageChange() {
  placeOverlays();
  callGuarded(renderPins);
  updateStrip();
}

// --- browsing -----------------------------------------------------------------------------

export function browsingPages() {
  return Boolean(pagesUi.browsing);
}

// Lets narration paint the left page again; `repaint` paints the narrated page now.
export function releaseLeftPage(repaint = true) {
  if (repaint && pageState.visualOpen && studySession.bookId !== null && studySession.page > 0) {
    updateVisualStudy(studySession.bookId, studySession.page, studySession.sentence, studySession.sentenceIndex);
  }
  return undefined;
}

function stillSyncing(bookId) {
  try {
    return Boolean(cloudBookStillDownloading(bookId));
  } catch {
    return false;
  }
}

function renderBrowsedPage(page, text, bookId) {
  const source = $("visualSource");
  if (!source) return;
  source.replaceChildren(el("p", "source-page-label", `PDF PAGE ${page}`));
  const sentences = sourceSentences(text) ?? [];
  sentences.forEach((sentence, idx) => {
    const passage = el("p", "source-passage", sentence);
    passage.dataset.page = String(page);
    passage.dataset.idx = String(idx);
    source.append(passage);
  });
  if (!sentences.length) {
    const message = stillSyncing(bookId) ? "This page is still syncing. Try again shortly." : "This page has no extractable text.";
    const empty = el("p", "source-passage secondary", message);
    empty.dataset.page = String(page);
    source.append(empty);
  }
  source.scrollTop = 0;
}

export async function pagesGoTo(page) {
  const bookId = studySession.bookId;
  if (!pageState.visualOpen || bookId === null || bookId === undefined) return;
  const target = clampPage(page, bookPageCount(bookId));
  if (target < 1) return;
  if (pagesUi.browsing && pagesUi.shown === target) return;
  const seq = ++pagesUi.seq;
  if (!pagesUi.browsing) pagesUi.returnTo = studySession.page > 0 ? { page: studySession.page } : null;
  const from = pagesUi.shown ?? bookShownPage() ?? 0;
  pageState.visualRevision += 1;
  pagesUi.browsing = true;
  setVisualFollowing(false);
  let pages;
  try {
    pages = await pageTexts(bookId, target, target);
  } catch (error) {
    fire("toast", String(error));
    return;
  }
  if (seq !== pagesUi.seq || !pageState.visualOpen) return;
  const turn = from && from !== target ? turnBegin(Math.sign(target - from), Math.abs(target - from)) : null;
  renderBrowsedPage(target, pages[0]?.text ?? "", bookId);
  pagesUi.shown = target;
  pagesUi.shownBook = bookId;
  const pin = pinAt(bookId, target);
  setText("visualPageLabel", `PDF page ${target}` + (pin ? ` · ${pin.label}` : ""));
  setText("visualStatus", "Browsing the book. Return to the live page to follow narration.");
  insertReaderLocation(target);
  if (bookMode()) {
    fire("bookPrune", target);
    readerFollow.showedPages();
  }
  showJumpPill();
  fire("afterPageChange");
  turn?.play();
}

export function endBrowsing() {
  pagesUi.browsing = false;
  pagesUi.returnTo = null;
  showJumpPill();
}

// The reader's close and "Follow live" end browsing; closing also forgets
// the shown page and shuts the popovers and the tray.
export function endPageBrowsing() {
  endBrowsing();
  if (pageState.visualOpen) return;
  pagesUi.shown = null;
  pagesUi.shownBook = null;
  callGuarded(closePinPop);
  show("exportPop", false);
  closeTray();
}

export function resetReaderFollowing() {
  pagesUi.seq += 1;
  pageState.visualRevision += 1;
  endBrowsing();
  pagesUi.shown = null;
  pagesUi.shownBook = null;
  releaseLeftPage(false);
  setVisualFollowing(true);
}

function livePage() {
  return studySession.page || pagesUi.returnTo?.page || 0;
}

export function pagesBackToLive() {
  pagesUi.seq += 1;
  endBrowsing();
  setVisualFollowing(true);
  releaseLeftPage(true);
}

export async function pagesPlayHere() {
  const bookId = studySession.bookId;
  const page = pagesUi.shown;
  if (bookId === null || bookId === undefined || !page) return;
  pagesUi.seq += 1;
  endBrowsing();
  releaseLeftPage(false);
  setVisualFollowing(true);
  fire("toast", `Narration will start at the top of page ${page}.`);
  try {
    await commands.setPosition({ bookId, page, sentenceIndex: 0, announce: null });
  } catch (error) {
    fire("toast", String(error));
    return;
  }
  const section = innermostSection(studySession.sections, page);
  const end = section ? section.end_page : bookPageCount(bookId) || page;
  await studySession.askToStudy(bookId, { startPage: page, endPage: end }, { skipStoryChooser: true });
}

// --- the jump pill ------------------------------------------------------------------------

function installJumpPill() {
  const pill = $("jumpPill");
  if (!pill) return;
  pill.addEventListener("click", (event) => {
    const button = event.target instanceof Element ? event.target.closest("[data-pill]") : null;
    if (!button) return;
    if (button.dataset.pill === "live") pagesBackToLive();
    if (button.dataset.pill === "here") pagesPlayHere();
  });
}

export function showJumpPill() {
  const pill = $("jumpPill");
  if (!pill) return;
  const visible = pagesUi.browsing && !pageState.bookUi.turn && Boolean(pagesUi.shown);
  show(pill, visible);
  if (!visible) return;
  const live = livePage();
  setText("jumpPillText", jumpPillText(pagesUi.shown, live, studySession.state));
  const back = $("jumpPillLive");
  if (back) {
    setText(back, live ? `Back to live page ${live}` : "Back to narration");
    show(back, Boolean(live));
  }
}

// --- keys -------------------------------------------------------------------------------

function typing(target) {
  return target instanceof Element && target.closest("input, textarea, select, [contenteditable='true']") !== null;
}

function readerVisible() {
  const reader = $("visualOverlay");
  return Boolean(reader) && !reader.classList.contains("hidden");
}

function onKey(event) {
  if (!readerVisible() || pageState.rebinding || event.ctrlKey || event.altKey || event.metaKey || typing(event.target)) return;
  if (!$("pinPop")?.classList.contains("hidden") || !$("exportPop")?.classList.contains("hidden")) return;
  if ($("detailOverlay") && !$("detailOverlay").classList.contains("hidden")) return;
  let step = 0;
  if (event.key === "ArrowLeft" || event.key === "PageUp") step = -1;
  if (event.key === "ArrowRight" || event.key === "PageDown") step = 1;
  if (!step) return;
  event.preventDefault();
  // A held arrow belongs to the navigation layer's preview strip.
  if (event.repeat) return;
  const from = pagesUi.shown || studySession.page || 0;
  if (from) pagesGoTo(from + step);
}

// --- overlay geometry --------------------------------------------------------------------

export function placeOverlays() {
  const frame = document.querySelector("#visualOverlay .page-frame");
  const source = $("visualSource");
  if (!frame || !source) return;
  const f = frame.getBoundingClientRect();
  const s = source.getBoundingClientRect();
  frame.style.setProperty("--pl", `${s.left - f.left}px`);
  frame.style.setProperty("--pt", `${s.top - f.top}px`);
  frame.style.setProperty("--pw", `${s.width}px`);
  frame.style.setProperty("--ph", `${s.height}px`);
}
