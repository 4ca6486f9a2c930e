// Page turns and browsing in the reader: the page-text cache, turning the
// page when narration moves on, browsing to any page without stopping
// narration (the jump pill brings the learner back or plays from there), the
// arrow keys, the page strip with its thumbnails, and the turn animations.
import { innermostSection } from "../lib/narration.js";
import {
  cacheFetchedPages,
  clampPage,
  jumpPillText,
  pageHeading as headingOf,
  pagesNeedFetch,
  readerLocation as locationOf,
  ribbonColor,
  stripFill,
  stripWindow,
  turnMode as chooseTurn,
  turnsOff,
} from "../lib/pages.js";
import { readText } from "../lib/storage.js";
import { $, el, setText, show } from "./dom.js";
import { call } from "./bridge.js";
import { extend, provide, fire, fireGuarded, callGuarded } from "./hooks.js";
import { pageState } from "./shared-state.js";
import { previousBookPage, bookMode, updateVisualStudy, sourceSentences, bookShownPage, setVisualFollowing, followVisual } from "./reader.js";
import { cutText } from "../lib/text-cut.js";
import { accountDataKey } from "./boot.js";
import { cloudBookStillDownloading } from "./cloud-sync.js";
import { notesUi, notesUnpin, notesFollowCurrent, notesLoad } from "./notes.js";
import { renderPins, pinAt, closePinPop } from "./pins.js";
import { sectionLabel } from "../lib/library.js";

const kTrayCloseMs = 320;
const kSafetyMs = 80;
const kThumbText = 420;
const kPreviewText = 520;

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

let lifetime = null;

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
    const pages = await call("source_pages", { bookId, startPage: from, endPage: to });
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
  const book = pageState.recentBooksCache.find((b) => b.id === bookId);
  if (book && book.page_count > 0) return book.page_count;
  return bookId === pageState.activeStudyBook ? pageState.activeBookPageCount || 0 : 0;
}

// --- location line ------------------------------------------------------------------

export function readerLocation(page) {
  const label = sectionLabel ?? ((s) => String(s.title ?? ""));
  return locationOf(pageState.currentSections, page, label);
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
  const bookId = pageState.activeStudyBook;
  cachePages(bookId, pages);
  const next = pageState.activePage;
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
    fireGuarded("renderNotes");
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

function holdLeftPage(page) {
  if (notesUi) {
    notesUi.pinned = page;
    notesUi.linked = null;
  }
}

// Lets narration paint the left page again; `repaint` paints the narrated page now.
export function releaseLeftPage(repaint = true) {
  const unpin = notesUnpin;
  if (unpin) return unpin(repaint);
  if (notesUi) notesUi.pinned = null;
  if (repaint && pageState.visualOpen && pageState.activePage > 0) {
    updateVisualStudy(pageState.activeStudyBook, pageState.activePage, pageState.activeSentence, pageState.activeSentenceIndex);
  }
  return undefined;
}

function stillSyncing(bookId) {
  const check = cloudBookStillDownloading;
  try {
    return Boolean(check && check(bookId));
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
  const bookId = pageState.activeStudyBook;
  if (!pageState.visualOpen || bookId === null || bookId === undefined) return;
  const target = clampPage(page, bookPageCount(bookId));
  if (target < 1) return;
  if (pagesUi.browsing && pagesUi.shown === target) return;
  const seq = ++pagesUi.seq;
  if (!pagesUi.browsing) pagesUi.returnTo = pageState.activePage > 0 ? { page: pageState.activePage } : null;
  const from = pagesUi.shown ?? bookShownPage() ?? 0;
  pageState.visualRevision += 1;
  pagesUi.browsing = true;
  holdLeftPage(target);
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
    fireGuarded("renderNotes");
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
  return pageState.activePage || pagesUi.returnTo?.page || 0;
}

export function pagesBackToLive() {
  pagesUi.seq += 1;
  endBrowsing();
  setVisualFollowing(true);
  releaseLeftPage(true);
}

export async function pagesPlayHere() {
  const bookId = pageState.activeStudyBook;
  const page = pagesUi.shown;
  if (bookId === null || bookId === undefined || !page) return;
  pagesUi.seq += 1;
  endBrowsing();
  releaseLeftPage(false);
  setVisualFollowing(true);
  fire("toast", `Narration will start at the top of page ${page}.`);
  try {
    await call("set_position", { bookId, page, sentenceIndex: 0, announce: null });
  } catch (error) {
    fire("toast", String(error));
    return;
  }
  const section = innermostSection(pageState.currentSections, page);
  const end = section ? section.end_page : bookPageCount(bookId) || page;
  pageState.currentBook = bookId;
  await fire("startStudy", page, end, { skipStoryChooser: true });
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
  setText("jumpPillText", jumpPillText(pagesUi.shown, live, pageState.currentState));
  const back = $("jumpPillLive");
  if (back) {
    back.textContent = live ? `Back to live page ${live}` : "Back to narration";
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
  const from = pagesUi.shown || pageState.activePage || 0;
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

// --- turns -----------------------------------------------------------------------------

function reducedMotion() {
  return document.documentElement.classList.contains("reduce-motion") || document.body.classList.contains("reduce-motion");
}

export function turnMode(distance) {
  const stored = readText(localStorage, accountDataKey("tessaline.page-turn"), "");
  const decision = chooseTurn(distance, { off: turnsOff(stored), reduced: reducedMotion(), now: performance.now(), lastTurn: pagesUi.lastTurn });
  pagesUi.lastTurn = decision.lastTurn;
  return decision.mode;
}

// A still copy of a page: hidden parts stay hidden, ids become data, no live
// regions, tab stops or anchor marks (the page's own queries must not find it).
function snapshot(node) {
  const copy = node.cloneNode(true);
  for (const n of [copy, ...copy.querySelectorAll("*")]) {
    if (n.id) {
      n.dataset.id = n.id;
      n.removeAttribute("id");
    }
    n.removeAttribute("aria-live");
    n.removeAttribute("data-visual-anchor");
    n.removeAttribute("aria-current");
    if (n.hasAttribute("tabindex") || /^(A|BUTTON|INPUT|SELECT|TEXTAREA)$/.test(n.tagName)) n.setAttribute("tabindex", "-1");
  }
  copy.setAttribute("aria-hidden", "true");
  copy.classList.remove("is-scrolling");
  return copy;
}

function coverOf(node, box, origin) {
  const cover = el("div", "turn-cover");
  Object.assign(cover.style, {
    left: `${box.left - origin.left}px`,
    top: `${box.top - origin.top}px`,
    width: `${box.width}px`,
    height: `${box.height}px`,
  });
  const copy = snapshot(node);
  cover.append(copy);
  return { cover, copy, scroll: node.scrollTop };
}

// Runs `finish` once: when every animation ended, or 80 ms after the time
// they should take at the latest.
function cleanupOnce(animations, expectedMs, finish) {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    cancelSafety();
    finish();
  };
  const cancelSafety = lifetime.timeout(run, expectedMs + kSafetyMs);
  Promise.all(animations.map((a) => a.finished)).then(run, run);
  return run;
}

export function turnBegin(direction, distance) {
  const mode = turnMode(distance);
  if (mode === "none") return null;
  closeTray();
  if (bookMode()) {
    if (pageState.bookUi.zoom) return null;
    const stage = $("stage");
    const left = document.querySelector("#visualOverlay .page-frame") ?? $("visualSource");
    const right = $("mapPane");
    if (!stage || !left || !right || !left.offsetWidth || !right.offsetWidth) return null;
    for (const pane of [$("visualSource"), right]) pane?.scrollTo?.({ top: pane.scrollTop });
    return paperTurnBegin({ layer: $("bookTurn"), owner: pageState.bookUi, stage, left, right, direction, mode });
  }
  return flatTurn(direction, mode);
}

function flatTurn(direction, mode) {
  const layerNode = $("turnLayer");
  const source = $("visualSource");
  if (!layerNode || !source || !source.textContent.trim()) return null;
  for (const a of layerNode.getAnimations({ subtree: true })) a.cancel();
  layerNode.replaceChildren();
  const frame = layerNode.parentElement.getBoundingClientRect();
  const { cover, copy, scroll } = coverOf(source, source.getBoundingClientRect(), frame);
  cover.classList.add("turn-sheet");
  const sheets = [cover];
  if (mode === "flutter") {
    for (let i = 0; i < 2; i += 1) {
      const blank = cover.cloneNode(false);
      blank.classList.add("blank");
      sheets.push(blank);
      layerNode.append(blank);
    }
  }
  layerNode.append(cover);
  copy.scrollTop = scroll;
  const s = direction > 0 ? -1 : 1;
  let finished = false;
  const clear = () => {
    if (finished) return;
    finished = true;
    for (const a of layerNode.getAnimations({ subtree: true })) a.cancel();
    layerNode.replaceChildren();
  };
  return {
    play() {
      const animations = [];
      let expected = 0;
      if (mode === "fade") {
        expected = reducedMotion() ? 0.01 : 160;
        animations.push(cover.animate([{ opacity: 1 }, { opacity: 0 }], { duration: expected, fill: "forwards" }));
      } else if (mode === "slide") {
        expected = 200;
        animations.push(cover.animate([{ transform: "none", opacity: 1 }, { transform: `translateX(${s * 46}px)`, opacity: 0 }], { duration: 200, easing: "ease-out", fill: "forwards" }));
        animations.push(source.animate([{ transform: `translateX(${-s * 30}px)`, opacity: 0.3 }, { transform: "none", opacity: 1 }], { duration: 200, easing: "ease-out" }));
      } else {
        const leaf = mode === "curl" ? 420 : 340;
        sheets.forEach((sheet, i) => {
          sheet.style.transformOrigin = direction > 0 ? "left center" : "right center";
          const delay = i * 80;
          expected = Math.max(expected, delay + leaf);
          animations.push(
            sheet.animate(
              [
                { transform: "perspective(3000px) rotateY(0deg)", opacity: 1 },
                { transform: `perspective(3000px) rotateY(${s * 30}deg) skewY(${-s * 1.2}deg)`, opacity: 1, offset: 0.45 },
                { opacity: 1, offset: 0.94 },
                { opacity: 0, offset: 0.96 },
                { transform: `perspective(3000px) rotateY(${s * 96}deg) skewY(${-s * 2}deg)`, opacity: 0 },
              ],
              { duration: leaf, delay, easing: "cubic-bezier(.45,.05,.3,1)", fill: "forwards" },
            ),
          );
        });
      }
      cleanupOnce(animations, expected, clear);
    },
    cancel: clear,
  };
}

const kLeafAngles = [
  { at: 0, deg: 0 },
  { at: 0.24, deg: 26 },
  { at: 0.55, deg: 100 },
  { at: 0.84, deg: 170 },
  { at: 1, deg: 180 },
];

// Where the leaf's angle crosses 90°, between the keys either side of it.
const kEdgeOn = (() => {
  const after = kLeafAngles.findIndex(({ deg }) => deg >= 90);
  const a = kLeafAngles[after - 1];
  const b = kLeafAngles[after];
  return a.at + ((90 - a.deg) / (b.deg - a.deg)) * (b.at - a.at);
})();

// A face's opacity over the turn: `before` until the leaf stands on edge, `after` from then on.
function faceFrames(before, after) {
  return [
    { offset: 0, opacity: before },
    { offset: kEdgeOn - 0.001, opacity: before },
    { offset: kEdgeOn + 0.001, opacity: after },
    { offset: 1, opacity: after },
  ];
}

// The physical turn of two facing pages, shared with the open book's
// contents pages. `owner.turn` holds the running turn; a new one cancels it.
export function paperTurnBegin({ layer: layerNode, owner, stage, left, right, direction, mode }) {
  if (!layerNode || !stage) return null;
  owner.turn?.cancel();
  closeTray();
  const origin = stage.getBoundingClientRect();
  const lb = left.getBoundingClientRect();
  const rb = right.getBoundingClientRect();
  const height = Math.max(lb.height, rb.height);
  const leftCover = coverOf(left, { left: lb.left, top: lb.top, width: lb.width, height }, origin);
  const rightCover = coverOf(right, { left: rb.left, top: rb.top, width: rb.width, height }, origin);
  layerNode.replaceChildren(leftCover.cover, rightCover.cover);
  show(layerNode);
  const forward = direction > 0;
  let done = false;
  const handle = {
    cancel: () => finish(),
    play() {
      const animations = [];
      let expected = 0;
      const fresh = (node, box) => coverOf(node, box, origin).copy;
      if (mode === "fade" || mode === "slide") {
        expected = mode === "fade" ? (reducedMotion() ? 0.01 : 180) : 210;
        const s = forward ? -1 : 1;
        for (const c of [leftCover.cover, rightCover.cover]) {
          const frames = mode === "fade" ? [{ opacity: 1 }, { opacity: 0 }] : [{ transform: "none", opacity: 1 }, { transform: `translateX(${s * 40}px)`, opacity: 0 }];
          animations.push(c.animate(frames, { duration: expected, easing: "ease-out", fill: "forwards" }));
        }
        if (mode === "slide") {
          for (const live of [left, right]) {
            animations.push(live.animate([{ transform: `translateX(${-s * 26}px)`, opacity: 0.35 }, { transform: "none", opacity: 1 }], { duration: 210, easing: "ease-out" }));
          }
        }
      } else {
        const leaves = mode === "flutter" ? 3 : 1;
        const leafMs = mode === "flutter" ? 430 : 660;
        const stagger = 95;
        expected = leafMs + (leaves - 1) * stagger;
        const lifting = forward ? rightCover : leftCover;
        const landing = forward ? leftCover : rightCover;
        const liftBox = forward ? { left: rb.left, top: rb.top, width: rb.width, height } : { left: lb.left, top: lb.top, width: lb.width, height };
        const landBox = forward ? { left: lb.left, top: lb.top, width: lb.width, height } : { left: rb.left, top: rb.top, width: rb.width, height };
        const liftNode = forward ? right : left;
        const landNode = forward ? left : right;
        lifting.cover.remove();
        const sign = forward ? -1 : 1;
        for (let i = 0; i < leaves; i += 1) {
          const leaf = el("div", "turn-leaf");
          Object.assign(leaf.style, {
            left: `${liftBox.left - origin.left}px`,
            top: `${liftBox.top - origin.top}px`,
            width: `${liftBox.width}px`,
            height: `${height}px`,
            transformOrigin: forward ? "left center" : "right center",
            zIndex: String(10 - i),
          });
          const front = el("div", "leaf-face front");
          front.append(i === 0 ? lifting.copy : fresh(liftNode, liftBox));
          const back = el("div", "leaf-face back");
          back.append(fresh(landNode, landBox));
          leaf.append(front, back);
          layerNode.append(leaf);
          const frames = kLeafAngles.map(({ at, deg }) => ({ offset: at, transform: `perspective(2400px) rotateY(${sign * deg}deg)` }));
          const timing = { duration: leafMs, delay: i * stagger, easing: "cubic-bezier(.42,.08,.3,1)" };
          animations.push(leaf.animate(frames, { ...timing, fill: "forwards" }));
          // The faces swap where the leaf stands on edge. Hiding the face
          // turned away is not left to backface-visibility: a web view that
          // composites without 3D draws that face flat, elsewhere on the page.
          animations.push(front.animate(faceFrames(1, 0), { ...timing, fill: "both" }));
          animations.push(back.animate(faceFrames(0, 1), { ...timing, fill: "both" }));
          if (leaves > 1) {
            animations.push(leaf.animate([{ zIndex: 10 - i }, { zIndex: 20 + i }], { duration: leafMs, delay: i * stagger, easing: "steps(2, jump-none)", fill: "forwards" }));
          }
        }
        const liftShadow = el("div", "turn-shadow lift");
        const landShadow = el("div", "turn-shadow land");
        for (const [shadow, box] of [[liftShadow, liftBox], [landShadow, landBox]]) {
          Object.assign(shadow.style, { left: `${box.left - origin.left}px`, top: `${box.top - origin.top}px`, width: `${box.width}px`, height: `${height}px` });
          layerNode.append(shadow);
        }
        animations.push(
          liftShadow.animate(
            [{ opacity: 0, transform: "scaleX(1)" }, { opacity: 0.75, offset: 0.22 }, { opacity: 0.6, offset: 0.48 }, { opacity: 0.25, offset: 0.62 }, { opacity: 0, transform: "scaleX(0)" }],
            { duration: expected, fill: "forwards" },
          ),
        );
        animations.push(
          landShadow.animate([{ opacity: 0 }, { opacity: 0, offset: 0.5 }, { opacity: 0.7, offset: 0.68 }, { opacity: 0.45, offset: 0.88 }, { opacity: 0 }], { duration: expected, fill: "forwards" }),
        );
        animations.push(landing.cover.animate([{ opacity: 1 }, { opacity: 1, offset: 0.99 }, { opacity: 0 }], { duration: expected, fill: "forwards" }));
      }
      cleanupOnce(animations, expected, finish);
    },
  };
  function finish() {
    if (done) return;
    done = true;
    for (const a of layerNode.getAnimations({ subtree: true })) a.cancel();
    for (const a of [...left.getAnimations(), ...right.getAnimations()]) a.cancel();
    layerNode.replaceChildren();
    show(layerNode, false);
    if (owner.turn === handle) owner.turn = null;
    showJumpPill();
    if (owner === pageState.bookUi && pageState.visualFollowing) {
      requestAnimationFrame(() => {
        const anchor = $("visualSource")?.querySelector('[data-visual-anchor="true"]');
        if (anchor) followVisual(anchor, "visualSource");
        callGuarded(notesFollowCurrent);
      });
    }
  }
  owner.turn = handle;
  showJumpPill();
  return handle;
}

// --- the page strip -------------------------------------------------------------------

function installStrip() {
  const strip = $("pageStrip");
  if (!strip) return;
  lifetime.listen(strip, "pointerenter", () => openTray());
  lifetime.listen(strip, "focusin", () => openTray());
  lifetime.listen(strip, "pointerleave", () => closeTraySoon());
  lifetime.listen(strip, "focusout", () => closeTraySoon());
  const bar = $("psBar");
  if (bar) lifetime.listen(bar, "click", () => openTray());
  const controls = document.querySelector("#visualOverlay .controls");
  if (controls) lifetime.listen(controls, "pointerenter", () => closeTray());
  lifetime.listen(strip, "click", (event) => {
    const thumb = event.target instanceof Element ? event.target.closest(".ps-thumb") : null;
    if (!thumb) return;
    closeTray();
    pagesGoTo(Number(thumb.dataset.page));
  });
  lifetime.listen(strip, "pointerover", (event) => previewFrom(event.target));
  lifetime.listen(strip, "focusin", (event) => previewFrom(event.target));
}

function currentStripPage() {
  return pagesUi.shown || pageState.activePage || 0;
}

export function updateStrip() {
  const bar = $("psBar");
  const bookId = pageState.activeStudyBook;
  const count = bookPageCount(bookId);
  const current = currentStripPage();
  if (bar) {
    const range = stripWindow(count, current);
    const fill = count ? stripFill(current, range) : 0;
    bar.style.setProperty("--fill", `${fill}%`);
  }
  if (!$("psTray")?.classList.contains("hidden")) drawTray();
}

function cancelTrayTimer() {
  pagesUi.trayTimer?.();
  pagesUi.trayTimer = null;
}

function openTray() {
  cancelTrayTimer();
  if (pageState.bookUi.turn) return;
  show("psTray");
  drawTray();
}

function closeTraySoon() {
  cancelTrayTimer();
  pagesUi.trayTimer = lifetime.timeout(() => closeTray(), kTrayCloseMs);
}

export function closeTray() {
  cancelTrayTimer();
  show("psTray", false);
  show("psPreview", false);
}

function notesOnPage(bookId, page) {
  const record = notesLoad(bookId);
  const notes = Array.isArray(record?.notes) ? record.notes : [];
  return notes.filter((n) => n && !n.deleted && n.own && Number(n.page) === page);
}

function drawTray() {
  const tray = $("psTray");
  const thumbs = $("psThumbs");
  const bookId = pageState.activeStudyBook;
  if (!tray || !thumbs || bookId === null || bookId === undefined) return;
  const count = bookPageCount(bookId);
  const current = currentStripPage();
  const { first, last } = stripWindow(count, current);
  const section = innermostSection(pageState.currentSections, current);
  const label = section ? (sectionLabel(section) ?? section.title) : "Pages";
  setText("psHead", `${label} · pp. ${first}–${last} · click a page to turn to it`);
  const rangeKey = `${bookId}:${first}:${last}`;
  if (pagesUi.trayRange !== rangeKey) {
    pagesUi.trayRange = rangeKey;
    thumbs.replaceChildren();
    for (let page = first; page <= last; page += 1) {
      const thumb = el("button", "ps-thumb");
      thumb.type = "button";
      thumb.dataset.page = String(page);
      thumb.append(el("span", "ps-num", String(page)), el("span", "ps-text"), el("span", "ps-marks"));
      thumbs.append(thumb);
    }
    fillMissingTexts(bookId, first, last);
  }
  const live = pagesUi.browsing ? pageState.activePage : 0;
  for (const thumb of thumbs.querySelectorAll(".ps-thumb")) {
    const page = Number(thumb.dataset.page);
    const text = pagesUi.texts.get(page) ?? "";
    thumb.querySelector(".ps-text").textContent = cutText(text, kThumbText);
    const notes = notesOnPage(bookId, page).length;
    const pin = pinAt(bookId, page);
    const marks = thumb.querySelector(".ps-marks");
    marks.replaceChildren(...Array.from({ length: Math.min(6, notes) }, () => el("i", "ps-note")));
    thumb.style.setProperty("--ribbon", pin ? ribbonColor(pin.color).color : "transparent");
    thumb.classList.toggle("is-current", page === current);
    thumb.classList.toggle("is-live", Boolean(live) && page === live && page !== current);
    thumb.classList.toggle("has-notes", notes > 0);
    thumb.classList.toggle("is-pinned", Boolean(pin));
    let aria = `Page ${page}`;
    if (page === current) aria += ", current";
    if (notes) aria += ", has notes";
    if (pin) aria += `, pinned: ${pin.label}`;
    thumb.setAttribute("aria-label", aria);
    if (page === current) thumb.scrollIntoView?.({ block: "nearest", inline: "center" });
  }
}

async function fillMissingTexts(bookId, first, last) {
  let from = 0;
  let to = 0;
  for (let p = first; p <= last; p += 1) {
    if (pagesUi.texts.has(p)) continue;
    if (!from) from = p;
    to = p;
  }
  if (!from) return;
  try {
    await pageTexts(bookId, from, to);
  } catch {
    return;
  }
  if (!$("psTray")?.classList.contains("hidden")) drawTray();
}

function previewFrom(target) {
  const thumb = target instanceof Element ? target.closest(".ps-thumb") : null;
  const card = $("psPreview");
  if (!thumb || !card) return;
  const bookId = pageState.activeStudyBook;
  const page = Number(thumb.dataset.page);
  const text = pagesUi.texts.get(page);
  const pin = pinAt(bookId, page);
  const heading = text ? headingOf(text) : "";
  card.replaceChildren(el("strong", null, `Page ${page}`));
  if (pin) card.append(el("span", "chip ps-pin", pin.label));
  if (heading) card.append(el("p", "ps-heading", heading));
  if (text === undefined) card.append(el("p", "secondary", "Loading page…"));
  else {
    const rest = heading ? text.replace(heading, "").trim() : text.trim();
    card.append(el("p", "ps-body", rest.length > kPreviewText ? cutText(rest, kPreviewText) + "…" : rest));
  }
  const notes = notesOnPage(bookId, page);
  const facts = [];
  if (page === currentStripPage()) facts.push("You are here");
  if (page === pageState.activePage) facts.push("Narration is here");
  if (notes.length) facts.push(`${notes.length} ${notes.length === 1 ? "note" : "notes"}`);
  if (facts.length) card.append(el("p", "secondary", facts.join(" · ")));
  if (bookMode()) {
    for (const note of notes.slice(0, 3)) {
      const line = String(note.edited ?? note.text ?? "");
      card.append(el("p", "ps-note-line", line.length > 90 ? cutText(line, 90) + "…" : line));
    }
  }
  show(card);
  const frame = document.querySelector("#visualOverlay .page-frame")?.getBoundingClientRect();
  const box = thumb.getBoundingClientRect();
  if (frame) {
    const width = 260;
    const left = Math.min(Math.max(box.left + box.width / 2 - width / 2, frame.left + 8), frame.right - width - 8) - frame.left;
    card.style.left = `${left}px`;
  }
}
