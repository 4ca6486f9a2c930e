// Study navigation: jumps that restart narration at a page or sentence (with
// a spoken and visual confirmation and an undo), the trail of recent spots
// with its back popover and the reading-progress badges, all computed in the
// page from stored data. The dock of page controls, the contents panel and
// the hold-to-preview strip have modules of their own.
import { innermostSection } from "../../lib/narration.js";
import { isUnitKind } from "../../lib/study-start.js";
import {
  agoText,
  bookPct,
  pageTopic,
  rangePct,
  recentSpots,
  shorten,
  spokenForm,
  spotDescription,
  trailMerge,
} from "../../lib/nav-progress.js";
import { readJson, writeJson } from "../../lib/storage.js";
import { el, hide, icon, setText, show, $, pageState, extend, fire, callGuarded, accountDataKey, provide, commands } from "../base/base.js";
import { buildDock, paintDock } from "./nav-dock.js";
import { paintContentsProgress } from "./nav-contents.js";
import { onKeyDown, onKeyUp } from "./nav-preview.js";
import {
  bookShownPage,
  setVisualFollowing,
  bookPageCount as bookPageCountFromPageTurns,
  cachePages,
  pagesUi,
  pagesGoTo,
  endPageBrowsing,
  releaseLeftPage,
} from "../reader/reader.js";
import { pageHeading } from "../../lib/pages.js";
import { bookNotes, library, narrated, studySession } from "../models/models.js";

const kBannerMs = 3200;
const kUndoMs = 5200;
const kTextBlock = 50;
const kScriptBlock = 60;
export const kHoldArmMs = 330;
export const kHoldStepMs = 700;
export const kHoldFirst = 8;
export const kHoldMax = 40;
export const kKeyRepeatMs = 240;

export const NAV = {
  texts: new Map(),
  scripts: new Map(),
  hold: null,
  lastState: "",
  open: null,
  selectionRequest: 0,
  jumpQueue: Promise.resolve(),
  pendingMatch: null,
};

export let lifetime = null;
let cancelBanner = null;
let cancelUndo = null;
export const outlineRefreshed = new Set();
export const lessonsCache = new Map();

// --- data -----------------------------------------------------------------------------

export function activeBook() {
  return studySession.bookId;
}

export function bookPageCount(bookId) {
  const fromLayer = Number(bookPageCountFromPageTurns(bookId));
  if (fromLayer > 0) return fromLayer;
  const book = library.books.find((b) => b.id === bookId);
  if (book && Number(book.page_count) > 0) return Number(book.page_count);
  return bookId === studySession.bookId ? Number(studySession.pageCount) || 0 : 0;
}

function pageMap(store, bookId) {
  if (!store.has(bookId)) store.set(bookId, new Map());
  return store.get(bookId);
}

// Page texts in blocks of 50: one `source_pages` call per block with a
// missing page; pages not returned read as empty.
export async function navTexts(bookId, from, to) {
  const texts = pageMap(NAV.texts, bookId);
  const calls = [];
  for (let start = from; start <= to; start += kTextBlock) {
    const end = Math.min(to, start + kTextBlock - 1);
    let missing = false;
    for (let p = start; p <= end && !missing; p += 1) missing = !texts.has(p);
    if (!missing) continue;
    calls.push(
      Promise.resolve(commands.sourcePages({ bookId, startPage: start, endPage: end }))
        .then((pages) => {
          const got = new Map((Array.isArray(pages) ? pages : []).map((p) => [Number(p.page), String(p.text ?? "")]));
          for (let p = start; p <= end; p += 1) texts.set(p, got.get(p) ?? "");
          if (got.size) cachePages(bookId, [...got].map(([page, text]) => ({ page, text })));
        })
        // Unread pages stay missing and are asked for at the next search.
        .catch(() => {}),
    );
  }
  await Promise.all(calls);
  return texts;
}

// Stored script sentences in blocks of 60, without a style (the book's own).
export async function navScripts(bookId, from, to, fresh = false) {
  const scripts = pageMap(NAV.scripts, bookId);
  const calls = [];
  for (let start = from; start <= to; start += kScriptBlock) {
    const end = Math.min(to, start + kScriptBlock - 1);
    let missing = fresh;
    for (let p = start; p <= end && !missing; p += 1) missing = !scripts.has(p);
    if (!missing) continue;
    calls.push(
      Promise.resolve(commands.pageScript({ bookId, startPage: start, endPage: end }))
        .then((rows) => {
          const got = new Map();
          for (const row of Array.isArray(rows) ? rows : []) {
            got.set(Number(row.page), (Array.isArray(row.sentences) ? row.sentences : []).map(String).filter((s) => s.trim()));
          }
          for (let p = start; p <= end; p += 1) scripts.set(p, got.get(p) ?? []);
        })
        // Unread scripts stay missing and are asked for at the next search.
        .catch(() => {}),
    );
  }
  await Promise.all(calls);
  return scripts;
}

// The learner's saved notes of a page (not placeholders), as texts.
export function savedNotesOf(bookId, page) {
  try {
    const record = bookNotes.load(bookId);
    return (record?.notes ?? [])
      .filter((n) => !n.deleted && n.page === page && !/^Question on page \d+$/u.test(String(n.text ?? "")))
      .map((n) => String(n.edited || n.text || ""))
      .filter(Boolean);
  } catch {
    return [];
  }
}

export function headingOf(text) {
  try {
    return pageHeading(text) || null;
  } catch {
    return null;
  }
}

export async function topicOf(bookId, page) {
  await Promise.all([navTexts(bookId, page, page), navScripts(bookId, page, page)]);
  const text = NAV.texts.get(bookId)?.get(page) ?? "";
  return pageTopic({
    page,
    text,
    script: NAV.scripts.get(bookId)?.get(page) ?? [],
    notes: savedNotesOf(bookId, page),
    heading: headingOf(text),
  });
}

export function forgetBook(bookId) {
  narrated.forgetBook(bookId);
  NAV.texts.delete(bookId);
  NAV.scripts.delete(bookId);
  lessonsCache.delete(bookId);
}

// --- the trail ----------------------------------------------------------------------------

function trailKey(bookId) {
  return accountDataKey("tessaline.trail." + bookId);
}

export function trailOf(bookId) {
  const list = readJson(localStorage, trailKey(bookId), []);
  return Array.isArray(list) ? list.filter((e) => e && Number(e.page) > 0) : [];
}

export function trailAdd({ page, kind, text }) {
  const bookId = activeBook();
  if (bookId === null || !(Number(page) > 0)) return;
  writeJson(localStorage, trailKey(bookId), trailMerge(trailOf(bookId), { page: Number(page), kind, text }, Date.now()));
  paintDock();
}

// --- where we are --------------------------------------------------------------------------

function browsing() {
  return Boolean(pagesUi.browsing);
}

export function shownPage() {
  const page = Number(bookShownPage());
  return page || Number(studySession.page) || 0;
}

export function currentPage() {
  return shownPage() || 1;
}

export function readerShown() {
  const reader = $("visualOverlay");
  return Boolean(reader) && !reader.classList.contains("hidden");
}

// --- the jump ----------------------------------------------------------------------------------

function banner(line, sub) {
  const stage = $("stage");
  if (!stage) return;
  let node = $("navBanner");
  if (!node) {
    node = el("div", "nav-banner hidden");
    node.id = "navBanner";
    node.setAttribute("role", "status");
    node.setAttribute("aria-live", "assertive");
    stage.append(node);
  }
  node.replaceChildren(el("strong", null, line), el("span", null, sub));
  show(node);
  cancelBanner?.();
  cancelBanner = lifetime.timeout(() => hide(node), kBannerMs);
}

function undoBar(point) {
  const stage = $("stage");
  if (!stage) return;
  let node = $("navUndo");
  if (!node) {
    node = el("div", "nav-undo hidden");
    node.id = "navUndo";
    stage.append(node);
  }
  const button = el("button", "btn small", `Undo — go back to p. ${point.page}`);
  button.type = "button";
  button.addEventListener("click", () => {
    hide(node);
    navJump(point.page, { sentence: point.sentence, verb: "Going back to", sub: "Back where you were", undo: true });
  });
  const bar = el("span", "nav-undo-bar");
  node.replaceChildren(el("span", null, "Jumped."), button, bar);
  show(node);
  bar.animate?.([{ transform: "scaleX(1)" }, { transform: "scaleX(0)" }], { duration: kUndoMs, easing: "linear" });
  cancelUndo?.();
  cancelUndo = lifetime.timeout(() => hide(node), kUndoMs);
}

function sectionEnd(page, withinChapter) {
  const sections = studySession.sections ?? [];
  const section = withinChapter
    ? innermostSection(sections.filter((s) => String(s.kind ?? "").toLowerCase().includes("chapter")), page) ?? innermostSection(sections, page)
    : innermostSection(sections, page);
  if (section) return section.end_page;
  return bookPageCount(activeBook()) || page;
}

// Restarts narration at a page (and sentence). Jumps run one at a time; a
// newer request drops the queued older ones.
export function navJump(page, options = {}) {
  const bookId = activeBook();
  if (bookId === null) {
    fire("toast", "Open a book first.");
    return Promise.resolve(false);
  }
  const request = options.request ?? ++NAV.selectionRequest;
  if (options.request === undefined) NAV.selectionRequest = request;
  // The jump goes ahead even when there was nothing to pause.
  const paused = Promise.resolve(commands.pause()).catch(() => null);
  const run = NAV.jumpQueue.then(() => paused).then(() => jumpNow(bookId, page, options, request));
  NAV.jumpQueue = run.catch(() => false);
  return run;
}

async function jumpNow(bookId, wanted, options, request) {
  if (request !== NAV.selectionRequest || activeBook() !== bookId) return false;
  const count = bookPageCount(bookId);
  const page = Math.max(1, count > 0 ? Math.min(count, Math.round(Number(wanted) || 1)) : Math.round(Number(wanted) || 1));
  const narratedPage = Number(studySession.page) || 0;
  const from = (browsing() && shownPage()) || narratedPage || page;
  const undoPoint = { page: from, sentence: from === narratedPage ? Number(studySession.sentenceIndex) || 0 : 0 };
  if (!options.quiet && from !== page) {
    trailAdd({ page: from, kind: "jump", text: from === narratedPage ? studySession.sentence : "" });
  }
  closePopovers();
  let line = "";
  let sub = "";
  if (!options.quiet) {
    const topic = await topicOf(bookId, page);
    if (request !== NAV.selectionRequest) return false;
    const verb = options.verb || (page < from ? "Going back to" : "Jumping to");
    line = `${verb} page ${page}` + (topic.title !== `Page ${page}` ? ` — ${topic.title}` : "");
    sub = options.sub || (options.quote ? `From “${shorten(options.quote, 80)}”` : "Narration picks up here");
    banner(line, sub);
  }
  if (pageState.visualOpen && shownPage() !== page) callGuarded(pagesGoTo, page);
  callGuarded(endPageBrowsing);
  callGuarded(releaseLeftPage);
  pageState.visualRevision += 1;
  pageState.visualLastAnchor = null;
  callGuarded(setVisualFollowing, true);
  studySession.pick(bookId);
  pageState.chosenMode = studySession.mode;
  const sentence = Math.max(0, Math.round(Number(options.sentence) || 0));
  const announce = options.quiet ? null : spokenForm(options.say || line);
  try {
    await commands.setPosition({ bookId, page, sentenceIndex: sentence, announce });
  } catch (error) {
    fire("toast", `Could not jump to page ${page}: ${String(error)}`);
    return false;
  }
  if (request !== NAV.selectionRequest) return false;
  NAV.pendingMatch = options.matchText
    ? { book: bookId, page, text: options.matchText, rel: options.rel ?? null, request, until: Date.now() + 180000 }
    : null;
  const end = Math.max(sectionEnd(page, options.withinChapter), Number(options.cachedEnd) || 0);
  const started = await fire("startStudy", page, end, { skipStoryChooser: true, cachedPlayback: Boolean(options.cachedPlayback) });
  if (started !== false && !options.quiet) {
    banner(line, sub);
    if (!options.undo && (undoPoint.page !== page || undoPoint.sentence !== sentence)) undoBar(undoPoint);
  }
  return started;
}

// --- progress ---------------------------------------------------------------------------------

export function narratedSet(bookId, fresh = false) {
  return narrated.load(bookId, fresh);
}

export function navBookPct(bookId) {
  return narrated.share(bookId);
}

export async function navDonePct(bookId) {
  if (bookId === null || bookId === undefined) return -1;
  await narratedSet(bookId);
  return navBookPct(bookId);
}

function badge(bookId) {
  const node = el("span", "nav-pct hidden");
  node.dataset.bookId = String(bookId);
  node.append(el("span", "nav-pct-text"), el("span", "nav-pct-bar"));
  paintBadge(node);
  return node;
}

function paintBadge(node) {
  const pct = navBookPct(Number(node.dataset.bookId));
  const shown = pct > 0;
  node.classList.toggle("hidden", !shown);
  node.classList.toggle("done", pct >= 100);
  node.classList.toggle("new", pct === 0);
  if (pct < 0) return;
  node.querySelector(".nav-pct-text").textContent = pct >= 100 ? "Done" : `${pct}%`;
  node.querySelector(".nav-pct-bar").style.width = pct + "%";
  node.title = `${pct}% of this book narrated`;
}

// The book the continue card shows, or null.
function continueCardBook() {
  const id = $("continueCard")?.querySelector("[data-book-id]")?.dataset.bookId;
  const book = library.books.find((b) => String(b.id) === id);
  return book ? book.id : null;
}

// The card's share and bar, from the same set as the badge on its cover.
function paintContinueCard(bookId) {
  const card = $("continueCard");
  if (!card || continueCardBook() !== bookId) return;
  const pct = Math.max(0, navBookPct(bookId));
  const label = [...card.querySelectorAll(".continue-body > span.secondary")].pop();
  if (label) {
    label.textContent = `${pct}% complete`;
    label.title = `${narrated.of(bookId)?.size ?? 0} of ${bookPageCount(bookId)} pages narrated`;
  }
  const fill = card.querySelector(".continue-body .range-bar span");
  if (fill) fill.style.width = pct + "%";
}

// Every view of a book's share is repainted when its narrated pages change.
function paintProgress(bookId) {
  for (const node of document.querySelectorAll(`.nav-pct[data-book-id="${Number(bookId)}"]`)) paintBadge(node);
  paintContinueCard(bookId);
  paintHeader();
  if (NAV.open === "contents") paintContentsProgress();
}

export function refreshProgress(bookId, fresh = false) {
  return narratedSet(bookId, fresh).then(() => paintProgress(bookId));
}

function lessonOf(page) {
  const sections = studySession.sections ?? [];
  return sections.find((s) => !isUnitKind(s.kind) && s.start_page <= page && page <= s.end_page) ?? innermostSection(sections, page);
}

export function paintHeader() {
  const host = $("navHeaderPct");
  const bookId = activeBook();
  if (!host || bookId === null) return;
  const pct = navBookPct(bookId);
  if (host.classList.contains("hidden") !== pct < 0) host.classList.toggle("hidden", pct < 0);
  if (pct < 0) return;
  const page = shownPage();
  const lesson = page > 0 ? lessonOf(page) : null;
  const set = narrated.of(bookId);
  let text = `${pct}% narrated`;
  if (lesson) text += ` · ${String(lesson.title ?? "").split(":")[0]} ${rangePct(set, lesson.start_page, lesson.end_page)}%`;
  // Redrawn on every state report: only what changed is written.
  setText(host.querySelector(".nav-head-text"), text);
  const bar = host.querySelector(".nav-pct-bar");
  if (bar.style.width !== pct + "%") bar.style.width = pct + "%";
  const title = `${set ? set.size : 0} of ${narrated.pageCount(bookId)} pages narrated`;
  if (host.title !== title) host.title = title;
}

// --- popovers --------------------------------------------------------------------------------

export function closePopovers() {
  NAV.open = null;
  hide("navBackPop");
  hide("navContents");
}

export function popover(id, className) {
  let node = $(id);
  if (!node) {
    node = el("div", `${className} hidden`);
    node.id = id;
    document.body.append(node);
  }
  return node;
}

export function openBack() {
  const bookId = activeBook();
  if (bookId === null) {
    fire("toast", "Open a book first.");
    return;
  }
  closePopovers();
  NAV.open = "back";
  const pop = popover("navBackPop", "popover nav-back-pop");
  pop.setAttribute("role", "dialog");
  pop.setAttribute("aria-label", "Jump back or ahead");
  pop.replaceChildren();
  const page = shownPage() || 1;
  const count = bookPageCount(bookId);
  pop.append(el("p", "eyebrow", "Jump back or ahead"));
  const row = el("div", "nav-steps");
  for (const step of [-10, -5, -2, 2, 5, 10]) {
    const target = page + step;
    const button = el("button", "btn small", step > 0 ? `+${step}` : String(step));
    button.type = "button";
    button.title = step < 0 ? `Back ${-step} pages · page ${target}` : `Ahead ${step} pages · page ${target}`;
    button.disabled = target < 1 || (count > 0 && target > count);
    button.addEventListener("click", () => navJump(target));
    row.append(button);
  }
  pop.append(row, el("p", "secondary", "Tip: hold ‹ or › to preview pages first, or hold to ask “skip 5 pages”."));
  pop.append(el("p", "eyebrow", "Recent spots"));
  const spots = recentSpots(trailOf(bookId), page);
  if (!spots.length) pop.append(el("p", "secondary", "Places where you pause, ask a question or jump away show up here automatically."));
  const now = Date.now();
  for (const spot of spots) {
    const item = el("button", "nav-spot");
    item.type = "button";
    item.innerHTML = icon(spot.kind === "qa" ? "mic" : spot.kind === "stop" ? "pause" : "jump");
    item.append(el("strong", null, `Page ${spot.page}`), el("span", null, spotDescription(spot)), el("span", "secondary", agoText(now - spot.at)));
    item.addEventListener("click", () => navJump(spot.page, { verb: "Going back to" }));
    pop.append(item);
  }
  show(pop);
  const anchor = $("navBackButton")?.getBoundingClientRect();
  if (anchor) {
    const width = 360;
    const left = Math.max(12, Math.min(window.innerWidth - width - 12, anchor.left - 40));
    pop.style.left = left + "px";
    pop.style.width = width + "px";
    pop.style.top = Math.max(12, anchor.top - pop.offsetHeight - 8) + "px";
  }
}

// --- events --------------------------------------------------------------------------------------

function isPausedState(state) {
  return String(state ?? "").startsWith("Paused");
}

export function installNav(pageLifetime, voice) {
  lifetime = pageLifetime;
  buildDock();
  lifetime.add(narrated.on("changed", paintProgress));
  lifetime.add(studySession.on("changed", ({ what }) => (what === "count" || what === "book" ? paintHeader() : undefined)));
  lifetime.listen(document, "keydown", onKeyDown, true);
  lifetime.listen(document, "keyup", onKeyUp, true);
  lifetime.listen(document, "pointerdown", (event) => {
    if (!NAV.open || !(event.target instanceof Element)) return;
    if (event.target.closest("#navBackPop, #navContents, #navBackButton, #navContentsButton")) return;
    closePopovers();
  });

  extend("showEvent", "nav", (inner, event) => {
    const name = event && typeof event === "object" ? Object.keys(event)[0] : event;
    const value = event && typeof event === "object" ? event[name] : undefined;
    if (name === "TranscriptFinal" && voice.isNavCommand(String(value?.text ?? ""))) {
      setText("transcript", String(value.text));
      return undefined;
    }
    if (name === "NavCommand") {
      voice.navVoice(String(value?.text ?? ""));
      return undefined;
    }
    if (name === "PageDone") {
      const bookId = value?.book;
      narrated.add(bookId, value?.page);
      // The library also counts the pages a slice passed over as narrated:
      // read its list again, so that every view shows the same share.
      refreshProgress(bookId, true);
      return undefined;
    }
    const previousState = NAV.lastState;
    const result = inner(event);
    if (name === "State") {
      const state = String(value ?? "");
      NAV.lastState = state;
      if (isPausedState(state) && !isPausedState(previousState) && !browsing() && studySession.page > 0) {
        trailAdd({ page: studySession.page, kind: "stop", text: studySession.sentence });
      }
    }
    if (name === "TranscriptFinal" && String(value?.text ?? "").trim() && studySession.page > 0) {
      trailAdd({ page: studySession.page, kind: "qa", text: String(value.text).trim() });
    }
    if (name === "PageSentenceStarted") voice.checkPending(value ?? {});
    if (name === "PageSentenceStarted" || name === "State") {
      const bookId = activeBook();
      if (bookId !== null && narrated.of(bookId) === null) refreshProgress(bookId).then(() => paintDock());
      else paintDock();
    }
    return result;
  });

  extend("afterPageChange", "nav", (inner, ...args) => {
    const result = inner?.(...args);
    paintDock();
    return result;
  });
  extend("showReader", "nav", (inner, ...args) => {
    const result = inner?.(...args);
    buildDock();
    paintDock();
    if (activeBook() !== null) refreshProgress(activeBook(), true);
    return result;
  });
  extend("openVisualStudy", "nav", (inner, ...args) => {
    const result = inner?.(...args);
    paintDock();
    return result;
  });
  extend("libraryListed", "nav", async (inner, ...args) => {
    const result = await inner?.(...args);
    for (const book of library.books) refreshProgress(book.id, true);
    return result;
  });
  extend("renderContinue", "nav", async (inner, ...args) => {
    const result = await inner?.(...args);
    const bookId = continueCardBook();
    if (bookId === null) return result;
    await narratedSet(bookId);
    paintContinueCard(bookId);
    return result;
  });
  extend("makeCover", "nav", (inner, book, ...args) => {
    const cover = inner(book, ...args);
    if (book && book.id !== undefined) cover.append(badge(book.id));
    return cover;
  });
  extend("makeSpine", "nav", (inner, book, ...args) => {
    const spine = inner(book, ...args);
    if (book && book.id !== undefined) spine.append(badge(book.id));
    return spine;
  });
}

