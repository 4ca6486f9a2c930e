// The open-book stage: one 3D book on a full-window stage that slides off
// its shelf, shows its cover and swings open; zooms (or resizes onto the
// reader's spread) when a study starts, and plays the way back to the shelf
// when the reader closes. Every step takes a new token, so an interrupted
// step stops where it is and the next one starts from the current look.
import {
  bookTransform,
  coverTransform,
  cubicBezier,
  kLiftPx,
  lerpBox,
  measureStage as stageGeometry,
  morphContentsOpacity,
  pageTransform,
  stagePose,
  zoomDelay,
} from "../lib/stage-geometry.js";
import { $, el, hide, setText, show } from "./dom.js";
import { callLayer, callLayerGuarded, layer } from "./layers.js";
import { pageState } from "./shared-state.js";

const kEase = "cubic-bezier(.22,.7,.2,1)";
const kSwing = "cubic-bezier(.6,0,.25,1)";
const kMorphMs = 680;
const morphEase = cubicBezier(0.45, 0, 0.25, 1);

export const bs = {
  phase: "hidden",
  token: 0,
  bookId: null,
  out: false,
  anims: [],
  geo: null,
  settleWanted: false,
  morph: null,
  picked: null,
  spine: null,
};

let lifetime = null;
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

export function prefersReduced() {
  const own = window.prefersReduced;
  if (typeof own === "function" && own !== prefersReduced) return Boolean(own());
  const root = document.documentElement;
  return (
    root.classList.contains("reduce-motion") ||
    document.body.classList.contains("reduce-motion") ||
    Boolean(window.matchMedia?.("(prefers-reduced-motion: reduce)").matches)
  );
}

function twoPageLayout() {
  return (layer("readerLayout") ? callLayer("readerLayout") : "book") !== "flat";
}

function setPhase(phase) {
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

// --- measuring and posing ----------------------------------------------------------------------

export function findSpine(bookId) {
  if (bookId === null || bookId === undefined) return null;
  const spines = [...document.querySelectorAll(`.spine[data-book-id="${Number(bookId)}"]`)];
  return spines.find((s) => s.getClientRects().length > 0 && s.getBoundingClientRect().height > 0) ?? null;
}

function spineBox(spine) {
  if (!spine) return null;
  const r = spine.getBoundingClientRect();
  if (!(r.width > 0 && r.height > 0)) return null;
  return { cx: r.left + r.width / 2, cy: r.top + r.height / 2, h: r.height, width: r.width, height: r.height };
}

function hasAddons() {
  return Boolean($("detailOverlay")?.classList.contains("has-addons"));
}

export function measureStage(spine = bs.spine) {
  const box = spineBox(spine);
  const geo = stageGeometry(window.innerWidth, window.innerHeight, box, hasAddons());
  bs.geo = geo;
  bs.spineBox = box;
  placeBook({ left: geo.left, top: geo.top, pw: geo.pw, ph: geo.ph });
  const book = $("openBook");
  if (book) {
    book.style.setProperty("--depth", geo.depth + "px");
    book.style.setProperty("--spine-font", geo.spineFont + "px");
  }
  const face = $("obSpine");
  if (face) {
    face.replaceChildren();
    if (spine) {
      const copy = spine.cloneNode(true);
      copy.removeAttribute("id");
      copy.removeAttribute("data-action");
      copy.classList.remove("is-out", "active");
      copy.querySelector(".spine-card")?.remove();
      copy.setAttribute("tabindex", "-1");
      copy.style.transform = `scale(${geo.spineScale})`;
      copy.style.transformOrigin = "0 0";
      face.append(copy);
    } else {
      face.append(el("span", "ob-spine-title", bookOf(bs.bookId)?.title ?? ""));
    }
  }
  return geo;
}

function placeBook(box) {
  const book = $("openBook");
  if (!book) return;
  book.style.left = box.left + "px";
  book.style.top = box.top + "px";
  book.style.setProperty("--pw", box.pw + "px");
  book.style.setProperty("--ph", box.ph + "px");
}

function parts() {
  return { book: $("openBook"), wrap: $("obPersp"), cover: $("obCover"), page: $("obRight"), scrim: $("bsScrim") };
}

function poseOf(name, extra) {
  const geo = bs.geo ?? measureStage();
  return stagePose(name, geo, { spine: bs.spineBox, ...extra });
}

function styleOf(pose) {
  const depth = bs.geo?.depth ?? 30;
  return {
    book: { transform: bookTransform(pose.book, depth) },
    wrap: { opacity: String(pose.opacity) },
    cover: { transform: coverTransform(pose.cover, depth) },
    page: { transform: pageTransform(depth, pose.sink) },
    scrim: { opacity: String(pose.scrim) },
  };
}

function markCover(pose) {
  $("obCover")?.classList.toggle("cover-open", pose.cover <= -90);
}

// The spine face and the page edge only show while the book is turned; at
// rest in the open pose the book is drawn flat. Without GPU compositing a
// plane seen edge-on or a resting 3D scene costs whole seconds per frame.
function markShape(pose, moving) {
  const book = $("openBook");
  if (!book) return;
  if (pose.book.ry !== 0) book.classList.add("is-turned");
  else if (!moving) book.classList.remove("is-turned");
  const rest = !moving && pose.cover <= -180 && pose.book.s === 1 && pose.book.tx === 0 && pose.book.ty === 0 && pose.book.ry === 0;
  $("detailOverlay")?.classList.toggle("is-still", rest);
}

// Running animations are frozen where they are: their current values are
// written and they are removed.
function freeze() {
  for (const anim of bs.anims) {
    try {
      anim.commitStyles();
    } catch {
      // An animation of a removed element has nothing to keep.
    }
    anim.cancel();
  }
  bs.anims = [];
  $("obCover")?.classList.remove("cover-moving");
}

export function setPose(name, extra = {}) {
  freeze();
  const pose = typeof name === "string" ? poseOf(name, extra) : name;
  const targets = parts();
  const styles = styleOf(pose);
  for (const key of Object.keys(styles)) if (targets[key]) Object.assign(targets[key].style, styles[key]);
  markCover(pose);
  markShape(pose, false);
}

// Moves to a pose from wherever the book is now. Options: easing,
// through [{pose, offset}] (intermediate book transforms), opacityHold or
// opacityBy (a fraction), extra (pose details). True when it finished.
export function go(name, ms, options = {}) {
  freeze();
  const pose = typeof name === "string" ? poseOf(name, options.extra ?? {}) : name;
  const targets = parts();
  const styles = styleOf(pose);
  const easing = options.easing ?? kEase;
  const depth = bs.geo?.depth ?? 30;
  const running = [];
  markShape(pose, true);
  if (Array.isArray(options.through) && options.through.some((step) => step.pose === "shelf")) $("openBook")?.classList.add("is-turned");
  for (const key of Object.keys(styles)) {
    const node = targets[key];
    if (!node) continue;
    const prop = Object.keys(styles[key])[0];
    // The written value keeps the transform functions, so a half turn of
    // the cover interpolates as an angle, not as a matrix.
    const from = node.style[prop] || getComputedStyle(node)[prop];
    const to = styles[key][prop];
    let frames = [{ [prop]: from }, { [prop]: to }];
    if (key === "book" && Array.isArray(options.through)) {
      frames = [
        { [prop]: from, offset: 0 },
        ...options.through.map((step) => ({ [prop]: bookTransform(poseOf(step.pose, step.extra ?? {}).book, depth), offset: step.offset })),
        { [prop]: to, offset: 1 },
      ];
    }
    if (key === "wrap" && options.opacityHold !== undefined) {
      frames = [{ opacity: from, offset: 0 }, { opacity: from, offset: options.opacityHold }, { opacity: to, offset: 1 }];
    } else if (key === "wrap" && options.opacityBy !== undefined) {
      frames = [{ opacity: from, offset: 0 }, { opacity: to, offset: options.opacityBy }, { opacity: to, offset: 1 }];
    }
    Object.assign(node.style, styles[key]);
    running.push(node.animate(frames, { duration: Math.max(0, ms), easing, fill: "forwards" }));
  }
  bs.anims = running;
  $("obCover")?.classList.add("cover-moving");
  return Promise.all(running.map((anim) => anim.finished)).then(
    () => {
      if (bs.anims !== running) return false;
      for (const anim of running) anim.cancel();
      bs.anims = [];
      $("obCover")?.classList.remove("cover-moving");
      markCover(pose);
      markShape(pose, false);
      return true;
    },
    () => false,
  );
}

export function fadeStage(to, ms) {
  const stage = $("detailOverlay");
  if (!stage) return Promise.resolve(true);
  freeze();
  const from = getComputedStyle(stage).opacity;
  stage.style.opacity = String(to);
  const anim = stage.animate([{ opacity: from }, { opacity: String(to) }], { duration: ms, easing: "ease", fill: "forwards" });
  bs.anims = [anim];
  return anim.finished.then(
    () => {
      const done = bs.anims.includes(anim);
      anim.cancel();
      if (done) bs.anims = [];
      return done;
    },
    () => false,
  );
}

// --- the book being out of its shelf -----------------------------------------------------------

function bookOf(bookId) {
  return pageState.recentBooksCache.find((b) => b.id === bookId) ?? null;
}

function markOut(bookId) {
  bs.out = bookId !== null;
  for (const spine of document.querySelectorAll(".spine.is-out")) spine.classList.remove("is-out");
  if (bookId !== null) for (const spine of document.querySelectorAll(`.spine[data-book-id="${Number(bookId)}"]`)) spine.classList.add("is-out");
}

function workspaceInert(on) {
  const workspace = $("workspace");
  if (!workspace) return;
  if (on) workspace.setAttribute("inert", "");
  else workspace.removeAttribute("inert");
}

// --- opening ---------------------------------------------------------------------------------

export async function presentBook(book) {
  if (!book) return;
  const stage = buildStage();
  if (!stage) return;
  if (bs.phase === "closing" || bs.phase === "leaving") resetStage(false);
  if (stageOpen() && bs.phase === "open" && bs.bookId === book.id) return;
  const token = ++bs.token;
  bs.bookId = book.id;
  bs.spine = findSpine(book.id);
  measureStage(bs.spine);
  stage.style.opacity = "";
  show(stage);
  workspaceInert(true);
  markOut(book.id);
  callLayerGuarded("updatePlayerUi");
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
  pageState.currentBookInfo = book;
  pageState.currentBook = book.id;
  const filled = callLayer("fillBook", book);
  if (tab) callLayerGuarded("showLeftTab", tab);
  const presented = callLayer("presentBook", book);
  await Promise.all([filled, presented]);
}

// --- closing ----------------------------------------------------------------------------------

function closeMenus() {
  hide("detailOptionsMenu");
  hide("detailEdit");
  clearPicked();
}

function clearPicked() {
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
    else workspaceInert(false);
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
  else workspaceInert(false);
}

// A press on the book while it closes keeps it open.
async function keepOpen() {
  if (bs.phase !== "closing" && bs.phase !== "returning") return;
  const token = ++bs.token;
  setPhase("opening");
  const stage = $("detailOverlay");
  if (stage) stage.style.opacity = "";
  workspaceInert(true);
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
  workspaceInert(false);
  clearPicked();
  hide("detailOptionsMenu");
  const bookId = bs.bookId;
  const keep = bookId !== null && bookId === pageState.activeStudyBook && pageState.visualOpen;
  markOut(keep ? bookId : null);
  bs.settleWanted = false;
  if (focusSpine) findSpine(bookId)?.focus({ preventScroll: true });
  callLayerGuarded("updatePlayerUi");
}

export function dismissStage() {
  if (stageOpen() || bs.out) {
    bs.token += 1;
    resetStage(false);
  }
}

// --- choosing what to study --------------------------------------------------------------------

function studyStyle(book) {
  const mode = book?.mode ?? null;
  if (mode === "quiz") return "plain";
  if (mode === "live_tutor_v1") return "brief";
  return mode || null;
}

// Starts a study of a contents row's pages (or the whole book) from the
// open stage; a failed start brings the open book back.
export async function studyFromToc(row, startPage = null, endPage = null) {
  if (bs.phase !== "open") return false;
  const book = bookOf(bs.bookId);
  if (!book) return false;
  clearPicked();
  if (row) {
    row.classList.add("is-picked");
    bs.picked = row;
  }
  pageState.currentBook = book.id;
  pageState.currentBookInfo = book;
  if (Number(book.page_count) > 0) pageState.activeBookPageCount = Number(book.page_count);
  pageState.chosenMode = studyStyle(book);
  let ok = false;
  try {
    ok = await window.startStudy(startPage, endPage);
  } catch (error) {
    console.error("Could not start the study:", error);
    ok = false;
  }
  if (ok === false) restoreOpenBook();
  return ok;
}

// The resume button: the saved place (or the reader when it plays).
export function resumeFromStage() {
  const book = bookOf(bs.bookId);
  if (!book) return;
  if (book.id === pageState.activeStudyBook && pageState.runtimeReady && pageState.currentState !== "Idle") {
    dismissStage();
    callLayer("openVisualStudy");
    return;
  }
  bs.picked = $("resumeDetail");
  return callLayer("studyFromToc", $("resumeDetail"), null, null);
}

function preparingTexts(element, book, startPage, endPage) {
  let title = "Your saved place";
  if (element?.id === "tocWhole") title = startPage ? "Selected pages" : "The whole book";
  else if (element && element.classList.contains("toc-row")) title = element.querySelector(".toc-title")?.textContent ?? title;
  const line = startPage ? `Pages ${startPage}–${endPage ?? startPage} · getting your study ready` : `${book?.title ?? ""} · getting your study ready`;
  return { title: `Opening ${title}`, line };
}

// The study starts: the picked line zooms in (full-width reader) or the
// book resizes onto the reader's spread (two-page reader).
export async function zoomIntoBook(element, book, startPage = null, endPage = null) {
  if (bs.phase !== "open") return;
  const token = ++bs.token;
  clearPicked();
  if (element) {
    element.classList.add("is-picked");
    bs.picked = element;
  }
  const texts = preparingTexts(element, book ?? bookOf(bs.bookId), startPage, endPage);
  setText("bsPreparingTitle", texts.title);
  setText("bsPreparingLine", texts.line);
  setPhase("zooming");
  const reduced = prefersReduced();
  const twoPage = twoPageLayout();
  await delay(zoomDelay({ reduced, twoPage }));
  if (token !== bs.token) return;
  let done;
  if (reduced) done = await go({ ...poseOf("open"), opacity: 0, scrim: 1 }, 220);
  else if (twoPage) done = await morphIntoSpread(token);
  else {
    const onRight = !element || Boolean(element.closest?.("#obRight"));
    const rect = element?.getBoundingClientRect?.() ?? null;
    const whole = !element || element.id === "obRight";
    done = await go("zoom", 580, { easing: "cubic-bezier(.55,0,.2,1)", opacityHold: 0.55, extra: { rect, onRight, whole } });
  }
  if (!done || token !== bs.token) return;
  setPhase("zoom");
  if (!twoPage || reduced) show("bsPreparing");
  if (bs.settleWanted) settleStage();
}

// Called by the study start once a style was chosen.
export function animateStageIntoReader(bookId, startPage, endPage) {
  if (!stageOpen() || bs.bookId !== bookId) return;
  const element = bs.picked ?? $("resumeDetail");
  return zoomIntoBook(element, bookOf(bookId), startPage, endPage);
}

function readerSpreadBox() {
  const frame = document.querySelector("#visualOverlay .page-frame");
  if (pageState.visualOpen && frame) {
    const r = frame.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) return { left: r.left, top: r.top, pw: r.width / 2, ph: r.height };
  }
  const geo = layer("bookGeo") ? callLayer("bookGeo") : null;
  if (geo) return { left: geo.left, top: geo.top, pw: geo.width, ph: geo.height };
  const g = bs.geo;
  return { left: g.left, top: g.top, pw: g.pw, ph: g.ph };
}

function runMorph(token, from, to, backwards) {
  const stage = $("detailOverlay");
  const wrap = $("obPersp");
  const board = $("bsBoard");
  const scrim = $("bsScrim");
  stage?.classList.add("has-board", "is-morphing");
  bs.morph = { from, to };
  return new Promise((resolve) => {
    const began = performance.now();
    const step = (now) => {
      if (token !== bs.token || !bs.morph) {
        resolve(false);
        return;
      }
      const t = Math.min(1, (now - began) / kMorphMs);
      const p = morphEase(backwards ? 1 - t : t);
      placeBook(lerpBox(from, to, p));
      if (wrap) wrap.style.setProperty("--contents-opacity", String(morphContentsOpacity(p)));
      if (board) board.style.opacity = String(p);
      if (scrim) scrim.style.opacity = String(0.94 + 0.06 * p);
      if (t < 1) requestAnimationFrame(step);
      else resolve(true);
    };
    requestAnimationFrame(step);
  });
}

async function morphIntoSpread(token) {
  callLayerGuarded("measureBookBottomNow");
  setPose("open");
  const g = bs.geo;
  const from = { left: g.left, top: g.top, pw: g.pw, ph: g.ph };
  const to = readerSpreadBox();
  const done = await runMorph(token, from, to, false);
  if (!done) return false;
  $("detailOverlay")?.classList.add("spread-ready");
  setTimeout(() => {
    if (token !== bs.token || !(bs.phase === "zoom" || bs.phase === "zooming")) return;
    const note = $("bsPreparing");
    if (note) {
      note.style.left = to.left + 1.5 * to.pw + "px";
      note.style.top = to.top + 0.42 * to.ph + "px";
      note.classList.add("in-spread");
      show(note);
    }
  }, 700);
  return true;
}

export async function morphOutOfSpread(token = bs.token) {
  const morph = bs.morph;
  if (!morph) return true;
  const done = await runMorph(token, morph.from, morph.to, true);
  const stage = $("detailOverlay");
  stage?.classList.remove("spread-ready", "is-morphing", "has-board");
  $("obPersp")?.style.removeProperty("--contents-opacity");
  bs.morph = null;
  if (bs.geo) placeBook({ left: bs.geo.left, top: bs.geo.top, pw: bs.geo.pw, ph: bs.geo.ph });
  return done;
}

// A failed start brings the open book back from wherever the zoom is.
export async function restoreOpenBook() {
  if (!stageOpen()) return;
  const token = ++bs.token;
  bs.settleWanted = false;
  hide("bsPreparing");
  clearPicked();
  if (bs.morph) await morphOutOfSpread(token);
  if (token !== bs.token) return;
  const stage = $("detailOverlay");
  if (stage) stage.style.opacity = "";
  workspaceInert(true);
  const done = await go("open", prefersReduced() ? 0 : 420);
  if (done && token === bs.token) setPhase("open");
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
  if (bs.bookId === pageState.activeStudyBook) markOut(bs.bookId);
  if (spread && reader && !prefersReduced()) {
    reader.classList.add("controls-enter");
    setTimeout(() => reader.classList.remove("controls-enter"), 800);
  }
}

// --- back to the shelf ------------------------------------------------------------------------------

function closeReaderNow() {
  callLayerGuarded("endPageBrowsing");
  pageState.visualOpen = false;
  pageState.visualRevision += 1;
  hide("visualOverlay");
  hide("sessionMap");
  $("visualOverlay")?.classList.remove("from-book");
}

// When the reader closes on a book that is out, the book flies back onto
// its shelf; false when the reader should close by itself.
export async function returnToShelf() {
  const book = bookOf(bs.bookId ?? pageState.activeStudyBook);
  const readerShown = !$("visualOverlay")?.classList.contains("hidden");
  if (!bs.out || !book || !readerShown) {
    markOut(null);
    dismissStage();
    return false;
  }
  const token = ++bs.token;
  callLayerGuarded("hideSheet", true);
  const stage = buildStage();
  bs.bookId = book.id;
  callLayerGuarded("fillBook", book);
  bs.spine = findSpine(book.id);
  measureStage(bs.spine);
  show(stage);
  workspaceInert(true);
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
  return false;
}

// Whether an earlier layer will take this Escape (page zoom, focus mode, the
// navigation's popovers and holds, any open popover or modal dialog), seen
// before those layers run.
let caughtEarlier = false;
function noteEarlierCatchers(event) {
  if (event.key !== "Escape") return;
  const nav = window.StudyNav?.NAV;
  caughtEarlier = Boolean(
    pageState.bookUi?.zoom ||
      $("visualOverlay")?.classList.contains("focus-on") ||
      nav?.open ||
      nav?.hold ||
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
    callLayerGuarded("tocPaginate");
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
    if (book) Promise.resolve(callLayer("showSectionChooser", book.id, true)).catch((error) => window.toast(String(error)));
  });
  lifetime.listen($("deleteDetailButton"), "click", () => {
    hide("detailOptionsMenu");
    callLayer("deleteStudy", bookOf(bs.bookId));
  });
}

export const stageApi = {
  bs,
  presentBook,
  openBookDetail,
  closeOpenBook,
  dismissStage,
  resetStage,
  stageOpen,
  zoomIntoBook,
  studyFromToc,
  restoreOpenBook,
  settleStage,
  returnToShelf,
  measureStage,
  findSpine,
  go,
  setPose,
  fadeStage,
  prefersReduced,
  animateStageIntoReader,
  morphOutOfSpread,
  // names the earlier layers call
  dismissBookDetail: dismissStage,
  settleBookDetail: settleStage,
  flyBookToShelf: () => {
    if (!bs.out || !bookOf(bs.bookId ?? pageState.activeStudyBook) || $("visualOverlay")?.classList.contains("hidden")) return false;
    returnToShelf();
    return true;
  },
};
