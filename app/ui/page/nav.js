// Study navigation: jumps that restart narration at a page or sentence (with
// a spoken and visual confirmation and an undo), the dock of page controls,
// the trail of recent spots with its back popover, the hold-to-preview
// strip, the contents panel and the reading-progress badges. Everything is
// computed in the page from stored data; `window.StudyNav` carries it.
import { innermostSection } from "../lib/narration.js";
import { isUnitKind } from "../lib/study-start.js";
import {
  agoText,
  backCount,
  bookPct,
  cleanHeading,
  detectLessons,
  pageTopic,
  rangePct,
  recentSpots,
  shorten,
  spokenForm,
  spotDescription,
  thumbnailSpec,
  trailMerge,
} from "../lib/nav-progress.js";
import { readJson, writeJson } from "../lib/storage.js";
import { $, el, hide, icon, setText, show } from "./dom.js";
import { call } from "./bridge.js";
import { callLayerGuarded, layer } from "./layers.js";
import { pageState } from "./shared-state.js";
import { extend } from "./hooks.js";

const kBannerMs = 3200;
const kUndoMs = 5200;
const kTextBlock = 50;
const kScriptBlock = 60;
const kHoldArmMs = 330;
const kHoldStepMs = 700;
const kHoldFirst = 8;
const kHoldMax = 40;
const kKeyRepeatMs = 240;

export const NAV = {
  narrated: new Map(),
  loading: new Map(),
  texts: new Map(),
  scripts: new Map(),
  hold: null,
  lastState: "",
  open: null,
  selectionRequest: 0,
  jumpQueue: Promise.resolve(),
  pendingMatch: null,
};

let lifetime = null;
let cancelBanner = null;
let cancelUndo = null;
const outlineRefreshed = new Set();
const lessonsCache = new Map();

// --- data -----------------------------------------------------------------------------

export function activeBook() {
  return pageState.activeStudyBook;
}

export function bookPageCount(bookId) {
  const shared = layer("bookPageCount");
  const fromLayer = shared ? Number(shared(bookId)) : 0;
  if (fromLayer > 0) return fromLayer;
  const book = pageState.recentBooksCache.find((b) => b.id === bookId);
  if (book && Number(book.page_count) > 0) return Number(book.page_count);
  return bookId === pageState.activeStudyBook ? Number(pageState.activeBookPageCount) || 0 : 0;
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
      Promise.resolve(call("source_pages", { bookId, startPage: start, endPage: end }))
        .then((pages) => {
          const got = new Map((Array.isArray(pages) ? pages : []).map((p) => [Number(p.page), String(p.text ?? "")]));
          for (let p = start; p <= end; p += 1) texts.set(p, got.get(p) ?? "");
          const cache = layer("cachePages");
          if (cache && got.size) cache(bookId, [...got].map(([page, text]) => ({ page, text })));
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
      Promise.resolve(call("page_script", { bookId, startPage: start, endPage: end }))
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
  const load = layer("notesLoad");
  if (!load) return [];
  try {
    const record = load(bookId);
    return (record?.notes ?? [])
      .filter((n) => !n.deleted && n.page === page && !/^Question on page \d+$/u.test(String(n.text ?? "")))
      .map((n) => String(n.edited || n.text || ""))
      .filter(Boolean);
  } catch {
    return [];
  }
}

export function headingOf(text) {
  const heading = layer("pageHeading");
  try {
    return heading ? heading(text) || null : null;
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
  NAV.narrated.delete(bookId);
  NAV.texts.delete(bookId);
  NAV.scripts.delete(bookId);
  lessonsCache.delete(bookId);
}

// --- the trail ----------------------------------------------------------------------------

function trailKey(bookId) {
  return window.accountDataKey("tessaline.trail." + bookId);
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
  return Boolean(window.pagesUi && window.pagesUi.browsing);
}

export function shownPage() {
  const shown = layer("bookShownPage");
  const page = shown ? Number(shown()) : 0;
  return page || Number(pageState.activePage) || 0;
}

function currentPage() {
  return shownPage() || 1;
}

function readerShown() {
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
  const sections = pageState.currentSections ?? [];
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
    window.toast("Open a book first.");
    return Promise.resolve(false);
  }
  const request = options.request ?? ++NAV.selectionRequest;
  if (options.request === undefined) NAV.selectionRequest = request;
  // The jump goes ahead even when there was nothing to pause.
  const paused = Promise.resolve(call("pause")).catch(() => null);
  const run = NAV.jumpQueue.then(() => paused).then(() => jumpNow(bookId, page, options, request));
  NAV.jumpQueue = run.catch(() => false);
  return run;
}

async function jumpNow(bookId, wanted, options, request) {
  if (request !== NAV.selectionRequest || activeBook() !== bookId) return false;
  const count = bookPageCount(bookId);
  const page = Math.max(1, count > 0 ? Math.min(count, Math.round(Number(wanted) || 1)) : Math.round(Number(wanted) || 1));
  const narrated = Number(pageState.activePage) || 0;
  const from = (browsing() && shownPage()) || narrated || page;
  const undoPoint = { page: from, sentence: from === narrated ? Number(pageState.activeSentenceIndex) || 0 : 0 };
  if (!options.quiet && from !== page) {
    trailAdd({ page: from, kind: "jump", text: from === narrated ? pageState.activeSentence : "" });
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
  if (pageState.visualOpen && shownPage() !== page) callLayerGuarded("pagesGoTo", page);
  callLayerGuarded("endPageBrowsing");
  callLayerGuarded("releaseLeftPage");
  pageState.visualRevision += 1;
  pageState.visualLastAnchor = null;
  callLayerGuarded("setVisualFollowing", true);
  pageState.currentBook = bookId;
  pageState.chosenMode = pageState.activeStudyMode;
  const sentence = Math.max(0, Math.round(Number(options.sentence) || 0));
  if (options.request !== undefined) callLayerGuarded("markNoTurn", page);
  const announce = options.quiet ? null : spokenForm(options.say || line);
  try {
    await call("set_position", { bookId, page, sentenceIndex: sentence, announce });
  } catch (error) {
    window.toast(`Could not jump to page ${page}: ${String(error)}`);
    return false;
  }
  if (request !== NAV.selectionRequest) return false;
  NAV.pendingMatch = options.matchText
    ? { book: bookId, page, text: options.matchText, rel: options.rel ?? null, request, until: Date.now() + 180000 }
    : null;
  const end = Math.max(sectionEnd(page, options.withinChapter), Number(options.cachedEnd) || 0);
  const started = await window.startStudy(page, end, { skipStoryChooser: true, cachedPlayback: Boolean(options.cachedPlayback) });
  if (started !== false && !options.quiet) {
    banner(line, sub);
    if (!options.undo && (undoPoint.page !== page || undoPoint.sentence !== sentence)) undoBar(undoPoint);
  }
  return started;
}

// --- progress ---------------------------------------------------------------------------------

export function narratedSet(bookId, fresh = false) {
  if (!fresh && NAV.narrated.has(bookId)) return Promise.resolve(NAV.narrated.get(bookId));
  if (NAV.loading.has(bookId)) return NAV.loading.get(bookId);
  const request = Promise.resolve(call("narrated_pages", { bookId }))
    .then((pages) => {
      const set = new Set((Array.isArray(pages) ? pages : []).map(Number));
      NAV.narrated.set(bookId, set);
      return set;
    })
    .catch(() => {
      if (!NAV.narrated.has(bookId)) NAV.narrated.set(bookId, new Set());
      return NAV.narrated.get(bookId);
    })
    .finally(() => NAV.loading.delete(bookId));
  NAV.loading.set(bookId, request);
  return request;
}

export function navBookPct(bookId) {
  if (bookId === null || bookId === undefined) return -1;
  return bookPct(NAV.narrated.get(bookId) ?? null, bookPageCount(bookId));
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

export function refreshProgress(bookId, fresh = false) {
  return narratedSet(bookId, fresh).then(() => {
    for (const node of document.querySelectorAll(`.nav-pct[data-book-id="${Number(bookId)}"]`)) paintBadge(node);
    paintHeader();
    if (NAV.open === "contents") paintContentsProgress();
  });
}

function lessonOf(page) {
  const sections = pageState.currentSections ?? [];
  return sections.find((s) => !isUnitKind(s.kind) && s.start_page <= page && page <= s.end_page) ?? innermostSection(sections, page);
}

function paintHeader() {
  const host = $("navHeaderPct");
  const bookId = activeBook();
  if (!host || bookId === null) return;
  const pct = navBookPct(bookId);
  host.classList.toggle("hidden", pct < 0);
  if (pct < 0) return;
  const page = shownPage();
  const lesson = page > 0 ? lessonOf(page) : null;
  const set = NAV.narrated.get(bookId);
  let text = `${pct}% of the book`;
  if (lesson) text += ` · ${String(lesson.title ?? "").split(":")[0]} ${rangePct(set, lesson.start_page, lesson.end_page)}%`;
  host.querySelector(".nav-head-text").textContent = text;
  host.querySelector(".nav-pct-bar").style.width = pct + "%";
  host.title = `${set ? set.size : 0} of ${bookPageCount(bookId)} pages narrated`;
}

// --- the dock ------------------------------------------------------------------------------

function dockButton(className, label, title) {
  const button = el("button", `btn small ${className}`);
  button.type = "button";
  button.innerHTML = label;
  button.title = title;
  button.setAttribute("aria-label", title);
  return button;
}

export function buildDock() {
  if ($("navDock")) return;
  const transport = document.querySelector("#visualOverlay .transport");
  if (!transport) return;
  const dock = el("div", "nav-dock");
  dock.id = "navDock";
  dock.setAttribute("role", "group");
  dock.setAttribute("aria-label", "Move through the book");
  const prev = dockButton("icon nav-prev", icon("left"), "Previous page. Hold to preview earlier pages");
  const next = dockButton("icon nav-next", icon("right"), "Next page. Hold to preview the next pages");
  prev.id = "navPrev";
  next.id = "navNext";
  const field = el("label", "nav-field");
  const input = el("input");
  input.id = "navPageField";
  input.inputMode = "numeric";
  input.setAttribute("aria-label", "Page");
  const total = el("span", "nav-total", "/ —");
  total.id = "navPageTotal";
  field.append(el("span", null, "p."), input, total);
  const skip = dockButton("nav-skip", "Skip page", "Skip the rest of this PDF page");
  skip.id = "navSkip";
  const back = dockButton("nav-back", "Back", "Recent spots and jump back or ahead");
  back.id = "navBackButton";
  const contents = dockButton("nav-contents", "Contents", "Contents and progress");
  contents.id = "navContentsButton";
  dock.append(prev, field, next, skip, back, contents);
  transport.prepend(dock);

  for (const [button, dir] of [[prev, -1], [next, +1]]) {
    lifetime.listen(button, "pointerdown", (event) => holdPress(event, button, dir));
    lifetime.listen(button, "pointerup", (event) => holdRelease(event));
    lifetime.listen(button, "pointercancel", () => endPagePreview(false));
    lifetime.listen(button, "pointermove", (event) => holdMove(event));
    lifetime.listen(button, "click", (event) => {
      // A keyboard press has no pointer; a pointer press is handled on release.
      if (event.detail === 0) callLayerGuarded("pagesGoTo", currentPage() + dir);
    });
  }
  // A pointer focus would place the caret on release and drop the selection.
  let selectOnRelease = false;
  lifetime.listen(input, "focus", () => {
    input.select();
    selectOnRelease = true;
  });
  lifetime.listen(input, "mouseup", (event) => {
    if (selectOnRelease) event.preventDefault();
    selectOnRelease = false;
  });
  lifetime.listen(input, "blur", () => paintDock());
  lifetime.listen(input, "keydown", (event) => {
    event.stopPropagation();
    if (event.key === "Enter") {
      const page = Number(String(input.value).replace(/\D+/gu, ""));
      if (page > 0) navJump(page, { verb: "Jumping to" });
      input.blur();
    } else if (event.key === "Escape") {
      paintDock(true);
      input.blur();
    }
  });
  lifetime.listen(skip, "click", () => skipPage());
  lifetime.listen(back, "click", () => (NAV.open === "back" ? closePopovers() : openBack()));
  lifetime.listen(contents, "click", () => (NAV.open === "contents" ? closePopovers() : openContents()));

  const head = el("div", "nav-head-pct hidden");
  head.id = "navHeaderPct";
  head.append(el("span", "nav-pct-bar"), el("span", "nav-head-text"));
  document.querySelector("#visualOverlay .reader-title")?.append(head);

  const controls = document.querySelector("#visualOverlay .controls");
  if (controls && typeof ResizeObserver === "function") {
    let queued = false;
    const measure = () => {
      queued = false;
      const width = controls.getBoundingClientRect().width;
      const compact = width < 1060;
      const tight = width < 750;
      if (compact !== controls.classList.contains("compact") || tight !== controls.classList.contains("tight")) {
        controls.classList.toggle("compact", compact);
        controls.classList.toggle("tight", tight);
        callLayerGuarded("measureBookBottom");
      }
    };
    // Measured on the next frame: changing the row inside the observer's own
    // callback would loop.
    const observer = new ResizeObserver(() => {
      if (!queued) requestAnimationFrame(measure);
      queued = true;
    });
    observer.observe(controls);
    lifetime.add(() => observer.disconnect());
  }
  paintDock();
}

export function paintDock(force = false) {
  const input = $("navPageField");
  if (!input) return;
  const page = shownPage();
  if (force || document.activeElement !== input) input.value = page > 0 ? String(page) : "";
  const count = bookPageCount(activeBook());
  setText("navPageTotal", count > 0 ? `/ ${count}` : "/ —");
  const back = $("navBackButton");
  if (back) {
    const n = activeBook() === null ? 0 : backCount(trailOf(activeBook()), page);
    back.textContent = n > 0 ? `Back · ${n}` : "Back";
    back.classList.toggle("has-spots", n > 0);
  }
  paintHeader();
}

function skipPage() {
  const from = Number(pageState.activePage) || shownPage() || 1;
  const count = bookPageCount(activeBook());
  if (count > 0 && from >= count) {
    window.toast("You are on the last page.");
    return;
  }
  navJump(from + 1, { verb: "Skipping to", sub: "Skipped the rest of the current page", withinChapter: true });
}

// --- popovers --------------------------------------------------------------------------------

export function closePopovers() {
  NAV.open = null;
  hide("navBackPop");
  hide("navContents");
}

function popover(id, className) {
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
    window.toast("Open a book first.");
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

// --- contents ---------------------------------------------------------------------------------

async function bookSections(bookId) {
  const sections = bookId === activeBook() ? pageState.currentSections ?? [] : [];
  if (sections.length) return { list: sections, detected: false };
  if (!lessonsCache.has(bookId)) {
    const count = Math.min(bookPageCount(bookId), 1500);
    const texts = count > 0 ? await navTexts(bookId, 1, count) : new Map();
    lessonsCache.set(bookId, detectLessons([...texts].map(([page, text]) => ({ page, text })), count));
  }
  return { list: lessonsCache.get(bookId), detected: true };
}

function progressBlock(start, end) {
  const set = NAV.narrated.get(activeBook());
  const pct = rangePct(set, start, end);
  const read = set ? [...set].filter((p) => p >= start && p <= end).length : 0;
  const node = el("span", "nav-range-pct", pct >= 100 ? "100%" : `${pct}%`);
  node.dataset.start = String(start);
  node.dataset.end = String(end);
  node.classList.toggle("done", pct >= 100);
  node.classList.toggle("zero", pct === 0);
  node.title = `${pct}% narrated (${read} of ${end - start + 1} pages)`;
  return node;
}

function paintContentsProgress() {
  const bookId = activeBook();
  const line = $("navContentsProgress");
  const set = NAV.narrated.get(bookId);
  if (line) {
    line.textContent = set ? `${navBookPct(bookId)}% of the book narrated · ${set.size} of ${bookPageCount(bookId)} pages` : "Reading progress…";
  }
  for (const node of document.querySelectorAll("#navContents .nav-range-pct")) {
    node.replaceWith(progressBlock(Number(node.dataset.start), Number(node.dataset.end)));
  }
}

export async function openContents() {
  const bookId = activeBook();
  if (bookId === null) {
    window.toast("Open a book first.");
    return;
  }
  closePopovers();
  NAV.open = "contents";
  if (!outlineRefreshed.has(bookId)) {
    outlineRefreshed.add(bookId);
    Promise.resolve(call("refresh_source_outline", { bookId }))
      .then((ok) => ok === false && outlineRefreshed.delete(bookId))
      .catch(() => outlineRefreshed.delete(bookId));
  }
  const panel = popover("navContents", "nav-contents-panel");
  panel.setAttribute("role", "dialog");
  panel.setAttribute("aria-label", "Contents");
  const close = el("button", "btn icon ghost");
  close.type = "button";
  close.innerHTML = icon("x");
  close.setAttribute("aria-label", "Close contents");
  close.addEventListener("click", () => closePopovers());
  const book = pageState.recentBooksCache.find((b) => b.id === bookId);
  const intro = el("p", "secondary", "Built from your book’s outline and the tutor’s notes · click any lesson or topic to jump there");
  const progress = el("p", "secondary", "Reading progress…");
  progress.id = "navContentsProgress";
  const search = el("input");
  search.type = "search";
  search.placeholder = "Search chapters or enter a page number";
  search.setAttribute("aria-label", "Search chapters or enter a page number");
  const list = el("div", "nav-contents-list");
  list.append(el("p", "secondary", "Reading the outline…"));
  panel.replaceChildren(close, el("h2", null, "Contents"), el("p", "nav-contents-book", book?.title || "This book"), intro, progress, search, list);
  show(panel);
  refreshProgress(bookId, true);
  search.addEventListener("keydown", (event) => {
    event.stopPropagation();
    if (event.key === "Escape") closePopovers();
    if (event.key !== "Enter") return;
    const query = search.value.trim();
    if (!/^\d+$/u.test(query)) return;
    const page = Number(query);
    const count = bookPageCount(bookId);
    if (page >= 1 && page <= count) navJump(page, { verb: "Jumping to" });
    else window.toast(`Enter a page from 1 to ${count}.`);
  });
  search.addEventListener("input", () => filterContents(list, search.value));

  const { list: sections, detected } = await bookSections(bookId);
  if (NAV.open !== "contents" || activeBook() !== bookId) return;
  if (detected && sections.length) intro.textContent = "No outline in this PDF, so lessons come from the headings found on its pages · click to jump";
  list.replaceChildren();
  if (!sections.length) {
    list.append(el("p", "secondary", "This document has no pages to list yet."));
    return;
  }
  const here = shownPage();
  let group = null;
  let marked = null;
  for (const section of sections) {
    const title = cleanHeading(section.title) || String(section.title ?? "");
    const range = `pp. ${section.start_page}–${section.end_page}`;
    const inside = here >= section.start_page && here <= section.end_page;
    if (/unit|part|module|book|chapter/u.test(String(section.kind ?? "").toLowerCase())) {
      const lessons = sections.filter((s) => s !== section && s.start_page >= section.start_page && s.end_page <= section.end_page && /lesson/u.test(String(s.kind ?? "").toLowerCase())).length;
      group = el("section", "nav-group");
      group.dataset.title = title.toLowerCase();
      group.dataset.start = String(section.start_page);
      group.dataset.end = String(section.end_page);
      const head = el("button", "nav-group-head");
      head.type = "button";
      head.append(el("span", "chip", section.kind), el("strong", null, title), el("span", "secondary", `${lessons} ${lessons === 1 ? "lesson" : "lessons"} · ${range}${inside ? " · you are here" : ""}`), progressBlock(section.start_page, section.end_page));
      head.addEventListener("click", () => navJump(section.start_page, { sub: `Start of ${title}` }));
      group.append(head);
      list.append(group);
      continue;
    }
    if (group && !(section.start_page >= Number(group.dataset.start) && section.end_page <= Number(group.dataset.end))) group = null;
    const row = el("div", "nav-lesson");
    row.dataset.title = title.toLowerCase();
    const expand = el("button", "btn icon ghost nav-expand");
    expand.type = "button";
    expand.innerHTML = icon("down");
    expand.setAttribute("aria-label", `Show topics in ${title}`);
    const jump = el("button", "nav-lesson-title");
    jump.type = "button";
    jump.append(el("strong", null, title), el("span", "secondary", `${section.kind} · ${range}${inside ? " · you are here" : ""}`));
    jump.addEventListener("click", () => navJump(section.start_page, { sub: `Start of ${title}` }));
    const topics = el("div", "nav-topics hidden");
    expand.addEventListener("click", () => toggleLesson(bookId, section, title, topics));
    row.append(expand, jump, progressBlock(section.start_page, section.end_page), topics);
    (group ?? list).append(row);
    if (inside && !marked) {
      marked = row;
      row.classList.add("here");
    }
  }
  if (marked) {
    const topics = marked.querySelector(".nav-topics");
    const section = sections.find((s) => here >= s.start_page && here <= s.end_page && !/unit|part|module|book|chapter/u.test(String(s.kind ?? "").toLowerCase()));
    if (section) toggleLesson(bookId, section, cleanHeading(section.title) || section.title, topics);
    marked.scrollIntoView?.({ block: "center" });
  }
  paintContentsProgress();
}

function filterContents(list, value) {
  const query = value.trim().toLowerCase();
  const digits = /^\d+$/u.test(query);
  for (const group of list.querySelectorAll(".nav-group")) {
    const groupHit = !query || digits || group.dataset.title.includes(query);
    let any = false;
    for (const row of group.querySelectorAll(".nav-lesson")) {
      const hit = groupHit || row.dataset.title.includes(query);
      row.classList.toggle("hidden", !hit);
      any ||= hit;
    }
    group.classList.toggle("hidden", !(groupHit || any));
  }
  for (const row of list.querySelectorAll(":scope > .nav-lesson")) {
    row.classList.toggle("hidden", !(!query || digits || row.dataset.title.includes(query)));
  }
}

// Topics of a lesson: new headings, and note or script topics on pages without one.
export async function lessonTopics(bookId, section, label) {
  const last = Math.min(section.end_page, section.start_page + 150);
  await Promise.all([navTexts(bookId, section.start_page, last), navScripts(bookId, section.start_page, last)]);
  const seen = new Set([String(label).toLowerCase()]);
  const topics = [];
  let previous = -Infinity;
  for (let page = section.start_page; page <= last; page += 1) {
    const text = NAV.texts.get(bookId)?.get(page) ?? "";
    const heading = headingOf(text);
    const cleaned = heading ? cleanHeading(heading) : "";
    if (cleaned && !seen.has(cleaned.toLowerCase())) {
      seen.add(cleaned.toLowerCase());
      topics.push({ page, title: cleaned, fromNotes: false });
      previous = page;
    } else if (!heading) {
      const first = savedNotesOf(bookId, page)[0] ?? NAV.scripts.get(bookId)?.get(page)?.[0];
      if (first && page - previous >= 2 && !seen.has(first.toLowerCase())) {
        seen.add(first.toLowerCase());
        topics.push({ page, title: shorten(first, 64), fromNotes: true });
        previous = page;
      }
    }
  }
  return topics;
}

async function toggleLesson(bookId, section, title, host) {
  if (!host.classList.contains("hidden")) {
    hide(host);
    return;
  }
  show(host);
  if (host.dataset.loaded) return;
  host.dataset.loaded = "1";
  host.replaceChildren(el("p", "secondary", "Finding topics…"));
  const [topics, points] = await Promise.all([
    lessonTopics(bookId, section, title).catch(() => []),
    Promise.resolve(call("lesson_key_points", { bookId, startPage: section.start_page, endPage: section.end_page })).then(
      (list) => (Array.isArray(list) ? list : []),
      () => null,
    ),
  ]);
  host.replaceChildren();
  if (points === null) host.append(el("p", "secondary", "Key points are unavailable right now."));
  else if (points.length) {
    host.append(el("p", "eyebrow", "Key points"));
    const ul = el("ul", "nav-points");
    for (const point of points) ul.append(el("li", null, String(point)));
    host.append(ul);
  }
  if (!topics.length && !points?.length) host.append(el("p", "secondary", "No headings on these pages yet. Click the lesson to start it."));
  const set = NAV.narrated.get(bookId);
  const here = shownPage();
  for (const topic of topics.slice(0, 18)) {
    const row = el("div", "nav-topic");
    const jump = el("button", "nav-topic-jump");
    jump.type = "button";
    const name = el(topic.fromNotes ? "em" : "span", null, topic.title);
    if (topic.fromNotes) jump.title = "From the tutor’s notes for this page";
    jump.append(el("span", "secondary", `p. ${topic.page}`), name);
    if (set?.has(topic.page)) row.classList.add("read");
    if (topic.page === here) row.classList.add("here");
    jump.addEventListener("click", () => navJump(topic.page));
    const sentences = el("div", "nav-key-sentences hidden");
    const more = el("button", "btn icon ghost");
    more.type = "button";
    more.innerHTML = icon("list");
    more.setAttribute("aria-label", "Key sentences");
    more.addEventListener("click", () => showKeySentences(bookId, topic.page, sentences));
    row.append(jump, more, sentences);
    host.append(row);
  }
  if (topics.length > 18) host.append(el("p", "secondary", `+ ${topics.length - 18} more topics in this lesson`));
}

async function showKeySentences(bookId, page, host) {
  if (!host.classList.contains("hidden")) {
    hide(host);
    return;
  }
  show(host);
  host.replaceChildren(el("p", "secondary", "Finding sentences…"));
  const list = await callKeySentences(bookId, page);
  host.replaceChildren();
  if (!list.length) host.append(el("p", "secondary", "No sentences on this page."));
  for (const item of list) {
    const row = el("div", "nav-key-sentence");
    const play = el("button", "btn icon ghost");
    play.type = "button";
    play.innerHTML = icon("play");
    play.title = `Read from: ${shorten(item.text, 60)}`;
    play.setAttribute("aria-label", play.title);
    const text = el("span", null, shorten(item.text, 130));
    text.title = "Double-click to read from here";
    const start = () => (item.idx !== undefined && item.idx !== null
      ? window.StudyNav.startAtSentence(page, item.idx, item.text)
      : window.StudyNav.startAtText(page, item.text, { rel: item.rel ?? null }));
    play.addEventListener("click", start);
    text.addEventListener("dblclick", start);
    row.append(play, text);
    host.append(row);
  }
}

function callKeySentences(bookId, page) {
  const fn = window.StudyNav?.keySentences;
  return fn ? Promise.resolve(fn(bookId, page)).catch(() => []) : Promise.resolve([]);
}

// --- the preview strip ---------------------------------------------------------------------------

function holdPress(event, button, dir) {
  if (event.button !== 0 || activeBook() === null || !shownPage()) return;
  button.setPointerCapture?.(event.pointerId);
  const timer = lifetime.timeout(() => holdOpenFor(dir, button), kHoldArmMs);
  NAV.hold = { dir, base: shownPage(), btn: button, kb: null, opened: false, sel: 0, pages: [], manual: false, timer, auto: null };
}

function holdRelease(event) {
  const hold = NAV.hold;
  if (!hold || hold.kb) return;
  if (!hold.opened) {
    hold.timer?.();
    NAV.hold = null;
    callLayerGuarded("pagesGoTo", hold.base + hold.dir);
    return;
  }
  const target = document.elementFromPoint(event.clientX, event.clientY);
  endPagePreview(!target?.closest?.(".nav-strip-cancel"));
}

function holdMove(event) {
  const hold = NAV.hold;
  if (!hold?.opened) return;
  const card = document.elementFromPoint(event.clientX, event.clientY)?.closest?.(".nav-card");
  if (card) {
    hold.manual = true;
    holdSelect(Number(card.dataset.index));
  }
}

function stripPages(hold, count) {
  const list = [];
  const max = count > 0 ? count : Infinity;
  for (let k = 1; k <= count; k += 1) {
    const page = hold.base + hold.dir * k;
    if (page < 1 || page > max || list.length >= count) break;
    list.push(page);
  }
  return list;
}

export function holdOpenFor(dir, button = null) {
  const bookId = activeBook();
  if (bookId === null) return;
  const hold = NAV.hold ?? { dir, base: shownPage(), btn: button, kb: null, sel: 0, manual: false };
  NAV.hold = hold;
  hold.dir = dir;
  closePopovers();
  const count = bookPageCount(bookId);
  hold.pages = stripPages(hold, kHoldFirst).filter((p) => count <= 0 || p <= count);
  if (!hold.pages.length) {
    window.toast(dir > 0 ? "This is the last page." : "This is the first page.");
    NAV.hold = null;
    return;
  }
  hold.opened = true;
  const strip = popover("navStrip", "nav-strip");
  strip.replaceChildren(
    el("p", "eyebrow", dir > 0 ? `Pages ahead of p. ${hold.base}` : `Pages before p. ${hold.base}`),
    el("p", "secondary", "Keep holding to go further · slide onto a page · release to jump"),
    el("div", "nav-cards"),
    el("p", "nav-strip-line"),
    el("div", "nav-strip-cancel", "Slide here to cancel"),
  );
  show(strip);
  drawCards(bookId);
  holdSelect(0);
  hold.auto = lifetime.interval(() => {
    if (hold.manual || NAV.hold !== hold) return;
    if (hold.sel + 1 < hold.pages.length) holdSelect(hold.sel + 1);
    else extendStrip(bookId);
  }, kHoldStepMs);
}

function extendStrip(bookId) {
  const hold = NAV.hold;
  if (!hold || hold.pages.length >= kHoldMax) return;
  const count = bookPageCount(bookId);
  const more = stripPages(hold, Math.min(kHoldMax, hold.pages.length + 4)).filter((p) => count <= 0 || p <= count);
  if (more.length === hold.pages.length) return;
  hold.pages = more;
  drawCards(bookId);
  holdSelect(hold.sel + 1);
}

function drawCards(bookId) {
  const hold = NAV.hold;
  const host = document.querySelector("#navStrip .nav-cards");
  if (!hold || !host) return;
  host.replaceChildren();
  const order = hold.dir > 0 ? hold.pages : [...hold.pages].reverse();
  const diagrams = stripDiagrams(bookId, hold.pages);
  const set = NAV.narrated.get(bookId);
  for (const page of order) {
    const index = hold.pages.indexOf(page);
    const k = index + 1;
    const card = el("div", "nav-card");
    card.dataset.index = String(index);
    if (set?.has(page)) card.classList.add("read");
    const sketch = el("div", "nav-sketch");
    sketch.append(el("span", "nav-sketch-head"));
    card.append(sketch, el("span", "secondary", `p. ${page} · ${hold.dir > 0 ? "+" : "−"}${k}`), el("strong", "nav-card-title", "…"), el("span", "secondary nav-card-line"));
    host.append(card);
    diagrams.then((rows) => {
      const thumb = diagramThumbnail(thumbnailSpec(rows, page));
      if (thumb && sketch.isConnected) sketch.replaceWith(thumb);
    });
    topicOf(bookId, page).then((topic) => {
      card.querySelector(".nav-card-title").textContent = topic.title;
      card.querySelector(".nav-card-line").textContent = topic.scripted ? topic.line : "Not narrated yet · topic from the page";
      card.dataset.title = topic.title;
      const length = (NAV.texts.get(bookId)?.get(page) ?? "").length;
      const lines = Math.max(3, Math.min(9, Math.round(length / 120)));
      for (let line = 0; line < lines; line += 1) {
        const bar = el("span", "nav-sketch-line");
        bar.style.width = 55 + ((page * 7 + line * 13) % 40) + "%";
        sketch.append(bar);
      }
      if (Number(card.dataset.index) === NAV.hold?.sel) holdSelect(NAV.hold.sel);
    });
  }
}

// The stored diagrams of the strip's pages, in one call; none on failure.
function stripDiagrams(bookId, pages) {
  if (!pages.length || !window.StudyDiagrams?.drawSpec) return Promise.resolve([]);
  const range = { bookId, startPage: Math.min(...pages), endPage: Math.max(...pages) };
  return Promise.resolve(call("page_diagrams", range)).then(
    (rows) => (Array.isArray(rows) ? rows : []),
    () => [],
  );
}

// A card's thumbnail: the diagram layer's drawing of `spec`, cut down to its
// first drawing, image or equation; null when nothing draws.
function diagramThumbnail(spec) {
  const draw = window.StudyDiagrams?.drawSpec;
  if (!spec || !draw) return null;
  const markup = draw(spec, { thumb: true });
  if (!markup) return null;
  const parsed = document.createElement("template");
  parsed.innerHTML = markup;
  const drawing = parsed.content.querySelector("svg, img, .dg-eq");
  if (!drawing) return null;
  const thumb = el("div", "nav-thumb");
  thumb.title = "Tutor’s diagram for this page";
  thumb.append(document.importNode(drawing, true));
  return thumb;
}

export function holdSelect(index) {
  const hold = NAV.hold;
  if (!hold || !hold.pages.length) return;
  hold.sel = Math.max(0, Math.min(hold.pages.length - 1, index));
  for (const card of document.querySelectorAll("#navStrip .nav-card")) card.classList.toggle("selected", Number(card.dataset.index) === hold.sel);
  const page = hold.pages[hold.sel];
  const k = hold.sel + 1;
  const card = document.querySelector(`#navStrip .nav-card[data-index="${hold.sel}"]`);
  const line = document.querySelector("#navStrip .nav-strip-line");
  if (line) {
    line.replaceChildren(
      el("span", null, "Release to jump to"),
      el("strong", null, `page ${page} — ${card?.dataset.title ?? "…"}`),
      el("span", null, `${k} ${k === 1 ? "page" : "pages"} ${hold.dir > 0 ? "ahead" : "back"}`),
    );
  }
}

export function endPagePreview(jump) {
  const hold = NAV.hold;
  if (!hold) return;
  NAV.hold = null;
  hold.timer?.();
  hold.auto?.();
  const strip = $("navStrip");
  if (strip) {
    strip.animate?.([{ opacity: 1 }, { opacity: 0 }], { duration: 180 });
    lifetime.timeout(() => hide(strip), 180);
  }
  if (!jump || !hold.opened) return;
  const page = hold.pages[hold.sel];
  const k = hold.sel + 1;
  navJump(page, { sub: `${k} ${k === 1 ? "page" : "pages"} ${hold.dir > 0 ? "ahead" : "back"} · narration picks up here` });
}

function typing(event) {
  return event.target instanceof Element && event.target.closest("input, textarea, select, [contenteditable='true']") !== null;
}

function onKeyDown(event) {
  if (!readerShown() || typing(event) || event.ctrlKey || event.altKey || event.metaKey) return;
  if (event.key === "Escape" && NAV.hold) {
    endPagePreview(false);
    return;
  }
  if (event.key === "Escape" && NAV.open) {
    closePopovers();
    return;
  }
  if (event.key === "g" || event.key === "G") {
    $("navPageField")?.focus();
    event.preventDefault();
  } else if ((event.key === "t" || event.key === "T") && !event.repeat) {
    if (NAV.open === "contents") closePopovers();
    else openContents();
    event.preventDefault();
  } else if ((event.key === "ArrowLeft" || event.key === "ArrowRight") && event.repeat) {
    const dir = event.key === "ArrowRight" ? 1 : -1;
    const hold = NAV.hold;
    if (!hold) {
      NAV.hold = { dir, base: shownPage(), btn: null, kb: event.key, opened: false, sel: 0, pages: [], manual: true, timer: null, auto: null, last: Date.now() };
      holdOpenFor(dir);
    } else if (hold.opened && Date.now() - (hold.last ?? 0) >= kKeyRepeatMs) {
      hold.last = Date.now();
      if (dir === hold.dir && hold.sel + 1 >= hold.pages.length) extendStrip(activeBook());
      else holdSelect(hold.sel + (dir === hold.dir ? 1 : -1));
    }
    event.preventDefault();
    event.stopImmediatePropagation();
  }
}

function onKeyUp(event) {
  const hold = NAV.hold;
  if (hold && hold.kb === event.key) endPagePreview(true);
}

// --- events --------------------------------------------------------------------------------------

function isPausedState(state) {
  return String(state ?? "").startsWith("Paused");
}

export function installNav(pageLifetime, voice) {
  lifetime = pageLifetime;
  buildDock();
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
      const set = NAV.narrated.get(bookId) ?? new Set();
      set.add(Number(value?.page));
      NAV.narrated.set(bookId, set);
      for (const node of document.querySelectorAll(`.nav-pct[data-book-id="${Number(bookId)}"]`)) paintBadge(node);
      paintHeader();
      if (NAV.open === "contents") paintContentsProgress();
      // The library also counts the pages a slice passed over as narrated:
      // read its list again, so that every view shows the same share.
      refreshProgress(bookId, true).then(() => callLayerGuarded("renderProgressTicks", pageState.activePage));
      return undefined;
    }
    const previousState = NAV.lastState;
    const result = inner(event);
    if (name === "State") {
      const state = String(value ?? "");
      NAV.lastState = state;
      if (isPausedState(state) && !isPausedState(previousState) && !browsing() && pageState.activePage > 0) {
        trailAdd({ page: pageState.activePage, kind: "stop", text: pageState.activeSentence });
      }
    }
    if (name === "TranscriptFinal" && String(value?.text ?? "").trim() && pageState.activePage > 0) {
      trailAdd({ page: pageState.activePage, kind: "qa", text: String(value.text).trim() });
    }
    if (name === "PageSentenceStarted") voice.checkPending(value ?? {});
    if (name === "PageSentenceStarted" || name === "State") {
      const bookId = activeBook();
      if (bookId !== null && !NAV.narrated.has(bookId)) refreshProgress(bookId).then(() => paintDock());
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
  extend("loadRecent", "nav", async (inner, ...args) => {
    const result = await inner?.(...args);
    for (const book of pageState.recentBooksCache) refreshProgress(book.id, true);
    return result;
  });
  extend("renderContinue", "nav", async (inner, ...args) => {
    const result = await inner?.(...args);
    const card = $("continueCard");
    const book = pageState.recentBooksCache.find((b) => String(b.id) === card?.querySelector("[data-book-id]")?.dataset.bookId);
    if (!card || !book) return result;
    await narratedSet(book.id);
    const pct = Math.max(0, navBookPct(book.id));
    const label = [...card.querySelectorAll(".continue-body > span.secondary")].pop();
    if (label) {
      label.textContent = `${pct}% complete`;
      label.title = `${NAV.narrated.get(book.id)?.size ?? 0} of ${bookPageCount(book.id)} pages narrated`;
    }
    const fill = card.querySelector(".continue-body .range-bar span");
    if (fill) fill.style.width = pct + "%";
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
  extend("progressPct", "nav", (inner, bookId, ...args) => {
    const pct = navBookPct(bookId);
    return pct >= 0 ? pct : inner?.(bookId, ...args);
  });
}
