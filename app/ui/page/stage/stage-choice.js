// Choosing what to study from the open book: the contents' rows, resuming,
// and the zoom or morph from the stage into the reader.
import { lerpBox, morphContentsOpacity, zoomDelay } from "../../lib/stage-geometry.js";
import { hide, setText, show, $, pageState, fire, callGuarded, refreshCovers } from "../base/base.js";
import {
  bookOf,
  bs,
  clearPicked,
  delay,
  dismissStage,
  frame,
  kMorphMs,
  morphEase,
  prefersReduced,
  setPhase,
  settleStage,
  stageOpen,
  twoPageLayout,
} from "./book-stage.js";
import { go, placeBook, poseOf, setPose } from "./stage-pose.js";
import { bookGeo, measureBookBottomNow } from "../reader/reader.js";
import { studySession } from "../models/models.js";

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
  studySession.pick(book);
  pageState.chosenMode = studyStyle(book);
  let ok = false;
  try {
    ok = await fire("startStudy", startPage, endPage);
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
  if (book.id === studySession.bookId && pageState.runtimeReady && studySession.state !== "Idle") {
    dismissStage();
    fire("openVisualStudy");
    return;
  }
  bs.picked = $("resumeDetail");
  return fire("studyFromToc", $("resumeDetail"), null, null);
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

export function readerSpreadBox() {
  const frame = document.querySelector("#visualOverlay .page-frame");
  if (pageState.visualOpen && frame) {
    const r = frame.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) return { left: r.left, top: r.top, pw: r.width / 2, ph: r.height };
  }
  const geo = bookGeo();
  return { left: geo.left, top: geo.top, pw: geo.width, ph: geo.height };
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
  callGuarded(measureBookBottomNow);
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
  refreshCovers();
  const done = await go("open", prefersReduced() ? 0 : 420);
  if (done && token === bs.token) setPhase("open");
}
