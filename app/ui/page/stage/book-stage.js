// The open-book stage: one 3D book on a full-window stage that slides off
// its shelf, shows its cover and swings open; zooms (or resizes onto the
// reader's spread) when a study starts, and plays the way back to the shelf
// when the reader closes. Every step takes a new token, so an interrupted
// step stops where it is and the next one starts from the current look.
// Measuring and posing, and choosing what to study, have modules of their own.
import { cubicBezier, kLiftPx } from "../../lib/stage-geometry.js";
import { hide, show, $, pageState, callGuarded, fire, fireGuarded, refreshCovers } from "../base/base.js";
import { fadeStage, findSpine, freeze, go, measureStage, placeBook, setPose } from "./stage-pose.js";
import { morphOutOfSpread, readerSpreadBox, resumeFromStage } from "./stage-choice.js";
import { deleteStudy, showLibraryTab } from "../library/library.js";
import { showSectionChooser, hideSheet } from "../study/study.js";
import { tocPaginate } from "./stage-contents.js";
import { NAV } from "../nav/nav.js";
import { endPageBrowsing, readerLayout } from "../reader/reader.js";
import { showLeftTab } from "./stage-fill.js";
import { library, openBookStage, studySession } from "../models/models.js";

export const kEase = "cubic-bezier(.22,.7,.2,1)";
const kSwing = "cubic-bezier(.6,0,.25,1)";
export const kMorphMs = 680;
export const morphEase = cubicBezier(0.45, 0, 0.25, 1);

export const bs = {
  phase: "hidden",
  token: 0,
  bookId: null,
  anims: [],
  geo: null,
  settleWanted: false,
  morph: null,
  picked: null,
  spine: null,
};

let lifetime = null;
export const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

export function prefersReduced() {
  const root = document.documentElement;
  return (
    root.classList.contains("reduce-motion") ||
    document.body.classList.contains("reduce-motion") ||
    Boolean(window.matchMedia?.("(prefers-reduced-motion: reduce)").matches)
  );
}

export function twoPageLayout() {
  return readerLayout() !== "flat";
}

export function setPhase(phase) {
  bs.phase = phase;
  $("detailOverlay")?.setAttribute("data-phase", phase);
}

export function stageOpen() {
  const stage = $("detailOverlay");
  return Boolean(stage && !stage.classList.contains("hidden"));
}

// --- the stage's markup ----------------------------------------------------------------------

const kStageMarkup = `
<div id="bsScrim" class="bs-scrim"></div>
<header class="bs-bar">
  <button id="closeDetail" class="btn ghost bs-library" type="button"><svg class="i" aria-hidden="true"><use href="#i-left"></use></svg><span>Library</span></button>
  <span id="detailEtaPill" class="chip bs-plan hidden"></span>
  <span class="bs-hint secondary">Esc closes the book</span>
</header>
<div id="obPersp" class="ob-persp">
  <div id="openBook" class="open-book">
    <div class="ob-board" aria-hidden="true"></div>
    <div class="ob-edge" aria-hidden="true"></div>
    <div id="obSpine" class="ob-spine" aria-hidden="true"></div>
    <section id="obRight" class="ob-page ob-right" aria-label="Contents">
      <header class="toc-head">
        <p class="eyebrow">Contents</p>
        <p id="detailOutlineSummary" class="secondary"></p>
        <input id="tocSearch" class="toc-search hidden" type="search" placeholder="Search the contents" aria-label="Search the contents">
      </header>
      <button id="tocWhole" class="toc-whole" type="button"><strong>The whole book</strong><span id="tocWholeMeta" class="secondary"></span></button>
      <p id="tocCount" class="secondary toc-count hidden"></p>
      <div id="detailOutline" class="toc-rows"></div>
      <footer class="toc-foot"><span id="tocFolioR" class="toc-folio"></span><button id="tocNext" class="btn small ghost hidden" type="button">Contents continued</button></footer>
    </section>
    <div id="obCover" class="ob-cover">
      <div id="detailCover" class="ob-front"></div>
      <div class="ob-inside">
        <section id="obLeft" class="ob-page ob-left" aria-labelledby="detailTitle">
          <div id="detailTitleRow" class="detail-title-row">
            <h2 id="detailTitle" class="detail-title"></h2>
            <button id="renameButton" class="btn icon ghost" type="button" aria-label="Rename" title="Rename"><svg class="i" aria-hidden="true"><use href="#i-edit"></use></svg></button>
            <button id="detailOptions" class="btn icon ghost" type="button" aria-label="Book options" aria-haspopup="menu">⋯</button>
          </div>
          <div id="detailOptionsMenu" class="menu bs-menu hidden" role="menu">
            <button id="chooseSectionButton" class="menu-item" type="button" role="menuitem">Choose a section</button>
            <button id="editDetailButton" class="menu-item" type="button" role="menuitem">Edit title &amp; category</button>
            <button id="deleteDetailButton" class="menu-item danger" type="button" role="menuitem">Delete book…</button>
          </div>
          <p id="detailCategory" class="eyebrow"></p>
          <p id="detailMeta" class="secondary"></p>
          <form id="detailEdit" class="detail-edit hidden">
            <label>Title <input id="detailEditTitle" maxlength="120"></label>
            <label>Category <input id="detailEditCategory" maxlength="60"></label>
            <div class="modal-actions"><button id="detailEditCancel" class="btn small ghost" type="button">Cancel</button><button class="btn small primary" type="submit">Save changes</button></div>
          </form>
          <div class="saved-place">
            <p id="savedPlaceHead" class="eyebrow"></p>
            <p id="savedPlaceLine" class="secondary"></p>
            <p id="savedPlaceQuote" class="saved-quote"></p>
            <button id="resumeDetail" class="btn primary" type="button"></button>
          </div>
          <div class="left-tabs" role="tablist">
            <button class="left-tab active" type="button" role="tab" data-left-tab="learned">What you learned</button>
            <button class="left-tab" type="button" role="tab" data-left-tab="history">Study history</button>
          </div>
          <div id="learnedBody" class="left-body" data-left-body="learned">
            <div class="learned-head"><p id="learnedCount" class="secondary"></p><button id="learnedExportButton" class="btn small ghost" type="button">Export…</button></div>
            <div id="pinnedList" class="pinned-list hidden"></div>
            <p id="learnedEmpty" class="secondary hidden"></p>
            <div id="learnedGroups" class="learned-groups"></div>
            <details id="bookSummaryFold" class="summary-fold"><summary>Book summary</summary><div id="detailBrief" class="secondary"></div></details>
          </div>
          <div id="historyBody" class="left-body hidden" data-left-body="history"><div id="detailHistory"></div></div>
        </section>
        <section id="tocLeft" class="ob-page toc-left hidden" aria-label="Contents continued">
          <p id="tocLeftHead" class="eyebrow"></p>
          <div id="tocLeftRows" class="toc-rows"></div>
          <footer class="toc-foot"><button id="tocPrev" class="btn small ghost" type="button">Back</button><span id="tocFolioL" class="toc-folio"></span></footer>
        </section>
      </div>
    </div>
    <div id="bsBoard" class="bs-spread-board" aria-hidden="true"></div>
    <div id="tocTurnLayer" class="turn-layer toc-turn-layer hidden" aria-hidden="true"></div>
  </div>
</div>
<div id="bsPreparing" class="bs-preparing hidden" role="status"><strong id="bsPreparingTitle"></strong><span id="bsPreparingLine" class="secondary"></span></div>
`;

function buildStage() {
  const stage = $("detailOverlay");
  if (!stage || $("openBook")) return stage;
  stage.classList.add("book-stage");
  stage.setAttribute("aria-label", "Open book");
  stage.innerHTML = kStageMarkup;
  return stage;
}

// --- the book being out of its shelf -----------------------------------------------------------

export function bookOf(bookId) {
  return library.books.find((b) => b.id === bookId) ?? null;
}

function markOut(bookId) {
  openBookStage.markOut(bookId);
  for (const spine of document.querySelectorAll(".spine.is-out")) spine.classList.remove("is-out");
  if (bookId !== null) for (const spine of document.querySelectorAll(`.spine[data-book-id="${Number(bookId)}"]`)) spine.classList.add("is-out");
}

// --- opening ---------------------------------------------------------------------------------

export async function presentBook(book) {
  if (!book) return;
  const stage = buildStage();
  if (!stage) return;
  if (bs.phase === "closing" || bs.phase === "leaving") resetStage(false);
  if (stageOpen() && bs.phase === "open" && bs.bookId === book.id) return;
  // The opening starts from the book's spine on its shelf, which the shelves
  // bring into view (showing the library first when another view is in front).
  const spine = fire("findSpine", book.id);
  const token = ++bs.token;
  bs.bookId = book.id;
  bs.spine = spine;
  measureStage(bs.spine);
  stage.style.opacity = "";
  show(stage);
  refreshCovers();
  markOut(book.id);
  openBookStage.opened(book.id);
  if (prefersReduced()) {
    setPose("open");
    setPhase("open");
    stage.style.opacity = "0";
    await fadeStage(1, 200);
    if (token === bs.token) stage.style.opacity = "";
    $("resumeDetail")?.focus();
    return;
  }
  setPhase("opening");
  if (bs.spineBox) {
    setPose("shelf");
    const slid = await go("cover", 420, {
      easing: "cubic-bezier(.3,.55,.25,1)",
      through: [{ pose: "shelf", extra: { lift: kLiftPx }, offset: 0.3 }],
    });
    if (!slid || token !== bs.token) return;
  } else {
    setPose("away");
    const came = await go("cover", 340);
    if (!came || token !== bs.token) return;
  }
  const opened = await go("open", 460, { easing: kSwing });
  if (!opened || token !== bs.token) return;
  setPhase("open");
  $("resumeDetail")?.focus();
}

export async function openBookDetail(book, tab) {
  if (!book) return;
  studySession.pick(book);
  const filled = fire("fillBook", book);
  if (tab) callGuarded(showLeftTab, tab);
  const presented = fire("presentBook", book);
  await Promise.all([filled, presented]);
}

// --- closing ----------------------------------------------------------------------------------

function closeMenus() {
  hide("detailOptionsMenu");
  hide("detailEdit");
  clearPicked();
}

export function clearPicked() {
  for (const node of document.querySelectorAll("#detailOverlay .is-picked")) node.classList.remove("is-picked");
  bs.picked = null;
}

export async function closeOpenBook() {
  if (!stageOpen()) return;
  const token = ++bs.token;
  closeMenus();
  setPhase("closing");
  if (prefersReduced()) {
    await fadeStage(0, 120);
    if (token === bs.token) resetStage(true);
    else refreshCovers();
    return;
  }
  let done = await go("cover", 340, { easing: kSwing });
  if (done && token === bs.token) {
    done = bs.spineBox
      ? await go("shelf", 400, {
          easing: "cubic-bezier(.45,0,.3,1)",
          through: [{ pose: "shelf", extra: { lift: kLiftPx }, offset: 0.7 }],
        })
      : await go("away", 280);
  }
  if (token === bs.token) resetStage(true);
  else refreshCovers();
}

// A press on the book while it closes keeps it open.
async function keepOpen() {
  if (bs.phase !== "closing" && bs.phase !== "returning") return;
  const token = ++bs.token;
  setPhase("opening");
  const stage = $("detailOverlay");
  if (stage) stage.style.opacity = "";
  refreshCovers();
  markOut(bs.bookId);
  const done = await go("open", 340);
  if (done && token === bs.token) setPhase("open");
}

export function resetStage(focusSpine = false) {
  bs.morph = null;
  freeze();
  setPhase("hidden");
  const stage = $("detailOverlay");
  if (stage) {
    stage.classList.remove("spread-ready", "is-morphing", "has-board");
    stage.style.opacity = "";
    hide(stage);
  }
  hide("bsPreparing");
  $("bsPreparing")?.classList.remove("in-spread");
  $("obPersp")?.style.removeProperty("--contents-opacity");
  if ($("bsBoard")) $("bsBoard").style.opacity = "0";
  refreshCovers();
  clearPicked();
  hide("detailOptionsMenu");
  const bookId = bs.bookId;
  const keep = bookId !== null && bookId === studySession.bookId && pageState.visualOpen;
  markOut(keep ? bookId : null);
  bs.settleWanted = false;
  if (focusSpine) findSpine(bookId)?.focus({ preventScroll: true });
  openBookStage.closed();
}

export function dismissStage() {
  if (stageOpen() || openBookStage.outId !== null) {
    bs.token += 1;
    resetStage(false);
  }
}

// --- handing over to the reader -------------------------------------------------------------------

export async function settleStage() {
  if (!stageOpen()) return;
  if (bs.phase === "zooming") {
    bs.settleWanted = true;
    return;
  }
  if (bs.phase === "leaving") return;
  const token = ++bs.token;
  setPhase("leaving");
  const stage = $("detailOverlay");
  const reader = $("visualOverlay");
  const spread = Boolean(stage?.classList.contains("spread-ready"));
  if (spread && reader) {
    reader.classList.add("from-book");
    const began = Date.now();
    while (Date.now() - began < 700) {
      if ($("visualSource")?.textContent.trim()) break;
      await frame();
      if (token !== bs.token) return;
    }
  } else {
    await fadeStage(0, 300);
  }
  if (token !== bs.token) return;
  resetStage(false);
  if (bs.bookId === studySession.bookId) markOut(bs.bookId);
  if (spread && reader && !prefersReduced()) {
    reader.classList.add("controls-enter");
    setTimeout(() => reader.classList.remove("controls-enter"), 800);
  }
}

// --- back to the shelf ------------------------------------------------------------------------------

function closeReaderNow() {
  callGuarded(endPageBrowsing);
  pageState.visualOpen = false;
  pageState.visualRevision += 1;
  hide("visualOverlay");
  hide("sessionMap");
  $("visualOverlay")?.classList.remove("from-book");
}

// When the reader closes on a book that is out, the book flies back onto
// its shelf; false when the reader should close by itself.
export async function returnToShelf() {
  const book = bookOf(bs.bookId ?? studySession.bookId);
  const readerShown = !$("visualOverlay")?.classList.contains("hidden");
  if (openBookStage.outId === null || !book || !readerShown) {
    markOut(null);
    dismissStage();
    return false;
  }
  const token = ++bs.token;
  callGuarded(hideSheet, true);
  const stage = buildStage();
  bs.bookId = book.id;
  fireGuarded("fillBook", book);
  bs.spine = findSpine(book.id);
  measureStage(bs.spine);
  show(stage);
  refreshCovers();
  const reduced = prefersReduced();
  if (twoPageLayout() && !reduced) {
    setPose("open");
    const g = bs.geo;
    const from = { left: g.left, top: g.top, pw: g.pw, ph: g.ph };
    const to = readerSpreadBox();
    bs.morph = { from, to };
    placeBook(to);
    stage.classList.add("has-board", "spread-ready");
    if ($("bsBoard")) $("bsBoard").style.opacity = "1";
    setPhase("returning");
    closeReaderNow();
    await morphOutOfSpread(token);
    if (token !== bs.token) return true;
    await delay(120);
  } else {
    setPose("zoom", { onRight: true, whole: true });
    setPhase("returning");
    closeReaderNow();
    await go("open", reduced ? 200 : 520, { opacityBy: 0.4 });
    if (token !== bs.token) return true;
    await delay(reduced ? 0 : 140);
  }
  if (token !== bs.token) return true;
  setPhase("open");
  await closeOpenBook();
  return true;
}

// --- keys, pointer and resize ---------------------------------------------------------------------

function typing(target) {
  return target instanceof Element && Boolean(target.closest("input, textarea, select, [contenteditable='true']"));
}

function shownNode(id) {
  const node = $(id);
  return Boolean(node && !node.classList.contains("hidden"));
}

function deleteDialogOpen() {
  return Boolean($("deleteBookDialog")?.open || $("deleteShelfDialog")?.open || shownNode("deleteProfileOverlay"));
}

// Escape on the page, after the layers that catch it earlier.
export function stageEscape() {
  if (pageState.rebinding || deleteDialogOpen()) return false;
  if (shownNode("detailOptionsMenu")) {
    hide("detailOptionsMenu");
    return true;
  }
  if (shownNode("detailEdit")) {
    hide("detailEdit");
    return true;
  }
  const sheet = $("modeOverlay");
  if (sheet && !sheet.classList.contains("hidden") && !sheet.classList.contains("leaving")) {
    $("closeMode")?.click();
    return true;
  }
  if (stageOpen()) {
    if (bs.phase === "open" || bs.phase === "opening" || bs.phase === "returning") closeOpenBook();
    return true;
  }
  if (shownNode("sectionOverlay")) {
    $("cancelSection")?.click();
    return true;
  }
  if (shownNode("sessionMap")) {
    hide("sessionMap");
    return true;
  }
  if (shownNode("visualOverlay")) {
    $("closeVisual")?.click();
    return true;
  }
  if (shownNode("settingsView") && shownNode("workspace")) {
    showLibraryTab(false);
    return true;
  }
  return false;
}

// Whether an earlier layer will take this Escape (page zoom, focus mode, the
// navigation's popovers and holds, any open popover or modal dialog), seen
// before those layers run.
let caughtEarlier = false;
function noteEarlierCatchers(event) {
  if (event.key !== "Escape") return;
  caughtEarlier = Boolean(
    pageState.bookUi?.zoom ||
      $("visualOverlay")?.classList.contains("focus-on") ||
      NAV.open ||
      NAV.hold ||
      document.querySelector(".popover:not(.hidden), dialog[open]") ||
      (typing(event.target) && !event.target.closest("#detailOverlay")),
  );
}

function onKey(event) {
  if (event.key !== "Escape" || event.defaultPrevented || caughtEarlier) return;
  for (const id of ["titleOverlay", "exportPop", "pinPop", "studyPlanOverlay", "passageMenu"]) if (shownNode(id)) return;
  if (typing(event.target) && event.target.id === "tocSearch" && event.target.value) return;
  if (stageEscape()) event.preventDefault();
}

let resizeTimer = 0;
function onResize() {
  if (!stageOpen() || bs.phase !== "open") return;
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => {
    if (!stageOpen() || bs.phase !== "open") return;
    bs.spine = findSpine(bs.bookId);
    measureStage(bs.spine);
    setPose("open");
    callGuarded(tocPaginate);
  }, 80);
}

export function installBookStage(pageLifetime) {
  lifetime = pageLifetime;
  const stage = buildStage();
  if (!stage) return;
  lifetime.listen(document, "keydown", noteEarlierCatchers, { capture: true });
  lifetime.listen(document, "keydown", onKey);
  lifetime.listen(window, "resize", onResize);
  lifetime.listen($("openBook"), "pointerdown", () => keepOpen());
  lifetime.listen($("closeDetail"), "click", () => closeOpenBook());
  lifetime.listen($("resumeDetail"), "click", () => resumeFromStage());
  lifetime.listen($("detailOptions"), "click", (event) => {
    event.stopPropagation();
    show("detailOptionsMenu", $("detailOptionsMenu").classList.contains("hidden"));
  });
  lifetime.listen(document, "pointerdown", (event) => {
    const menu = $("detailOptionsMenu");
    if (menu && !menu.classList.contains("hidden") && event.target instanceof Node && !menu.contains(event.target) && !$("detailOptions").contains(event.target)) hide(menu);
  });
  // The chooser replaces the stage; cancelling it brings the book back here.
  lifetime.listen($("chooseSectionButton"), "click", () => {
    hide("detailOptionsMenu");
    const book = bookOf(bs.bookId);
    if (book) Promise.resolve(showSectionChooser(book.id, true)).catch((error) => fire("toast", String(error)));
  });
  lifetime.listen($("deleteDetailButton"), "click", () => {
    hide("detailOptionsMenu");
    deleteStudy(bookOf(bs.bookId));
  });
}
