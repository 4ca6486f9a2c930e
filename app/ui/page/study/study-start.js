// Starting a study: the section chooser, `startStudy` and what it sends in
// which order, the start watchdog with its retry bar, the session map and
// the reader's progress foot with its page seek.
import { formatSectionTitle, offeredSections, rangeBar as rangeOf, sectionLabel, shownStudyMode } from "../../lib/library.js";
import { innermostSection } from "../../lib/narration.js";
import {
  chooserSummary,
  isUnitKind,
  kWatchdogTickMs,
  locationText,
  progressPercent,
  seekTipPage,
  studyStartTexts,
  tickPositions,
  watchdogTick,
  wholeBookMeta,
} from "../../lib/study-start.js";
import { readText, writeText } from "../../lib/storage.js";
import { isError } from "../../lib/session-state.js";
import { retryCannotHelp } from "../../lib/error-display.js";
import { $, el, hide, setText, show, commands, pageState, ensureCloudBookReady, queueCloudSync, callGuarded, fire, accountDataKey } from "../base/base.js";
import { endPageBrowsing } from "../reader/reader.js";
import { refreshCurrentBookLabel } from "../poll/poll.js";
import { showModeSheet, updateModeNote } from "./mode-sheet.js";
import { auth, refreshTutorSession } from "../account/account.js";
import { bookType, library, narrated, narrationReports, narrationStart, openBookStage, studySession } from "../models/models.js";

const kAskingStates = new Set(["Narrating", "Resuming", "Ducked", "Listening", "Answering"]);

let lifetime = null;
let sectionChooserRev = 0;
let sectionChooserReturnsToDetail = false;
let chooserBook = null;
let stopWatchdog = null;
let seekDragging = false;

// The share of the book a section covers, as a bar.
function rangeBar(section, total) {
  const { left, width } = rangeOf(section, total);
  const bar = el("div", "range-bar");
  const fill = el("span");
  fill.style.left = left + "%";
  fill.style.width = width + "%";
  bar.append(fill);
  return bar;
}

// A start's failure belongs to the book it was for: leaving both the reader
// and the open book for the library takes its bar away.
function followLayersWithRetryBar() {
  const layers = ["visualOverlay", "detailOverlay"].map((id) => $(id)).filter(Boolean);
  if (!layers.length || typeof MutationObserver !== "function") return;
  const up = () => layers.some((layer) => !layer.classList.contains("hidden"));
  let wasUp = up();
  const observer = new MutationObserver(() => {
    const now = up();
    if (wasUp && !now) hideStudyRetry();
    wasUp = now;
  });
  for (const layer of layers) observer.observe(layer, { attributes: true, attributeFilter: ["class"] });
  lifetime.add?.(() => observer.disconnect());
}

export function installStudyStart(pageLifetime) {
  lifetime = pageLifetime;
  lifetime.add(studySession.on("changed", ({ what }) => (kFootChanges.has(what) ? renderProgressTicks() : undefined)));
  followLayersWithRetryBar();
  lifetime.add(narrationStart.on("began", () => studyDone()));
  lifetime.add(narrationStart.on("failed", ({ message }) => fire("studyFailed", message)));
  lifetime.add(narrationStart.on("recovered", () => clearRecoveredFailure()));
  lifetime.add(narrationStart.on("retry", () => retryStudy()));
  // A study asked for from below (a pinned page, "play from here") starts
  // with every layer of the study start.
  lifetime.add(studySession.on("studyAsked", ({ startPage, endPage, options }) => fire("startStudy", startPage, endPage, options)));
  // The first sentence of a book without its sections asks for its map.
  lifetime.add(
    narrationReports.on("sentence", ({ bookId, sentenceIndex }) => {
      if (sentenceIndex === 0 && studySession.sections.length === 0) loadSessionMap(bookId);
    }),
  );
  const seek = $("progressSeek");
  if (seek) {
    lifetime.listen(seek, "pointermove", (event) => showSeekTip(event, seek));
    lifetime.listen(seek, "pointerleave", () => !seekDragging && hide("progressTip"));
    lifetime.listen(seek, "pointerdown", () => (seekDragging = true));
    lifetime.listen(seek, "input", () => moveSeek(seek));
    lifetime.listen(seek, "change", () => seekToPage(Number(seek.value)));
  }
}

function backendSignedIn() {
  return Boolean(window.TESSALINE_CONFIG?.SUPABASE_URL && auth.session);
}

function bookSummary(bookId) {
  return library.books.find((b) => b.id === bookId) ?? null;
}

function storedUiMode(bookId) {
  return readText(localStorage, accountDataKey("tessaline.ui-mode." + bookId), null);
}

function bookKind(book) {
  return book ? bookType(book) : "study";
}

function showBadgeText(text) {
  show("activityProgress");
  setText("activityText", text);
  $("activityProgress")?.setAttribute("aria-valuetext", text);
}

// --- the section chooser -----------------------------------------------------------

export async function showSectionChooser(bookId, returnToDetail = false) {
  const revision = ++sectionChooserRev;
  openBookStage.dismiss();
  studySession.pick(bookId);
  chooserBook = bookId;
  const book = bookSummary(bookId);
  pageState.chosenMode = book?.mode ?? null;
  sectionChooserReturnsToDetail = Boolean(returnToDetail);
  setText("sectionHeading", "How would you like to study?");
  setText("sectionSummary", "Loading contents…");
  hide("sectionChoices");
  show("sectionOverlay");
  await drawChooser(revision, bookId);
}

// The outline changed while the chooser is shown: draw it again in place.
export function redrawSectionChooser() {
  if (chooserBook === null || $("sectionOverlay")?.classList.contains("hidden")) return undefined;
  return drawChooser(++sectionChooserRev, chooserBook);
}

async function drawChooser(revision, bookId) {
  let sections;
  try {
    sections = await commands.bookSections({ bookId });
  } catch (error) {
    console.error("Could not load the book's sections:", error);
    sections = [];
  }
  if (revision !== sectionChooserRev || $("sectionOverlay")?.classList.contains("hidden")) return;
  const list = Array.isArray(sections) ? sections : [];
  studySession.setSections(bookId, list);
  const book = bookSummary(bookId);
  const count = Number(book?.page_count) || (bookId === studySession.bookId ? studySession.pageCount : 0);
  const offered = offeredSections(list);
  setText("sectionSummary", chooserSummary(offered));
  setText("wholeBookMeta", wholeBookMeta(count));
  const host = $("sectionChoices");
  if (!host) return;
  host.replaceChildren();
  for (const section of offered) {
    const choice = el("button", "card section-choice");
    choice.type = "button";
    if (isUnitKind(section.kind)) choice.classList.add("unit-row");
    choice.dataset.action = "study-section";
    choice.dataset.startPage = String(section.start_page);
    choice.dataset.endPage = String(section.end_page);
    choice.append(
      el("span", "eyebrow", section.kind),
      el("span", "section-title", formatSectionTitle(section.title)),
      el("span", "secondary", `pp. ${section.start_page}–${section.end_page}`),
    );
    const bar = rangeBar;
    if (bar) choice.append(bar(section, count));
    host.append(choice);
  }
  show(host);
}

export function hideSectionChooser() {
  hide("sectionOverlay");
  chooserBook = null;
}

export function cancelSectionChooser() {
  const requested = pageState.requestedLibraryMode;
  pageState.requestedLibraryMode = null;
  // Narration that cannot resume stays paused, as the player shows.
  if (requested && requested.pausedPrevious) Promise.resolve(commands.resume()).catch(() => {});
  const bookId = studySession.pickedId;
  hideSectionChooser();
  fire("setStatus", "Ready", true);
  if (sectionChooserReturnsToDetail) {
    const book = bookSummary(bookId);
    if (book) openBookStage.openDetail(book);
    return;
  }
  library.reload();
  fire("toast", "Document saved in your library.");
}

// --- starting a study ----------------------------------------------------------------------

export async function startStudy(startPage = null, endPage = null, options = {}) {
  const { skipStoryChooser = false, cachedPlayback = false } = options;
  const bookId = studySession.pickedId;
  try {
    if (backendSignedIn() && pageState.runtimeReady) {
      const ok = await refreshTutorSession(false);
      if (ok === false) throw new Error("Your session could not be refreshed. Please sign in again and retry.");
    }
    hideSectionChooser();
    const study = $("visualButton");
    if (study) {
      hide(study);
      study.disabled = true;
    }
    const book = bookSummary(bookId);
    const request = pageState.requestedLibraryMode;
    const requested = request && request.bookId === bookId ? request.mode : null;

    if (!requested && !skipStoryChooser) {
      let pausedPrevious = false;
      if (studySession.bookId !== null && kAskingStates.has(studySession.state)) {
        await commands.pause();
        pausedPrevious = true;
      }
      pageState.pendingStoryStart = { bookId, startPage, endPage, pausedPrevious };
      hide("activityProgress");
      showModeSheet();
      fire("setStatus", bookKind(book) === "fiction" ? "Choose how to read" : "Choose how to study", true);
      return true;
    }

    if (book) await ensureCloudBookReady(book);

    if (requested) {
      pageState.selectedStoryAfterAnalysis = { bookId, mode: requested };
      await commands.setBookStudyMode({ bookId, mode: requested, startPage: startPage ?? 1 });
      pageState.chosenMode = requested === "story" ? "story_retelling_v2" : requested;
      writeText(localStorage, accountDataKey("tessaline.ui-mode." + bookId), pageState.chosenMode);
      callGuarded(queueCloudSync);
      pageState.requestedLibraryMode = null;
      callGuarded(animateBookIntoReader, bookId, startPage, endPage);
    }

    const style = pageState.chosenMode ?? storedUiMode(bookId) ?? book?.mode ?? studySession.mode;
    await openForStudy(book ?? { id: bookId }, { startPage, endPage }, {
      mode: shownStudyMode(style),
      saved: cachedPlayback,
      beforeCore: () => fire("showReader"),
    });
    return true;
  } catch (error) {
    hide("activityProgress");
    fire("studyFailed", String(error));
    return false;
  }
}

// --- opening a book --------------------------------------------------------------------

// The one way a book is opened for study, from the library, the stage, its
// contents or the continue card: the start is watched, the study session
// takes the book and its range, then the core opens it. `beforeCore` runs
// between the two (the reader comes up first); the library and the
// session map are read again after it, unawaited.
export async function openForStudy(summary, range, { mode, saved = false, beforeCore } = {}) {
  const startPage = range?.startPage ?? null;
  const endPage = range?.endPage ?? null;
  pageState.lastStudyArgs = { book: summary.id, startPage, endPage };
  studyStart(startPage, summary.title ?? null, saved);
  studySession.openBook(summary, { startPage, endPage }, { mode });
  beforeCore?.();
  await commands.openBook({ bookId: summary.id, startPage, endPage });
  library.reload();
  // The session map logs its own failure.
  Promise.resolve(loadSessionMap(summary.id)).catch(() => {});
}

// --- the start watchdog ----------------------------------------------------------------------

function clearWatch() {
  stopWatchdog?.();
  stopWatchdog = null;
  pageState.studyPending = null;
}

export function studyStart(page, title, saved = false) {
  clearWatch();
  // The session still reports an earlier failure until the new start
  // reaches it; that report is not this start's.
  const state = studySession.state;
  pageState.studyPending = {
    page: page ?? null,
    startedAt: Date.now(),
    title: title ?? null,
    saved: Boolean(saved),
    staleError: isError(state) ? state : null,
  };
  hideStudyRetry();
  if (title) setText("bookTitle", title);
  const texts = studyStartTexts(page, saved);
  setText("bookMeta", texts.meta);
  showBadgeText(texts.badge);
  setText("statePill", "STARTING");
  fire("setStatus", "Starting", true);
  stopWatchdog = lifetime.interval(() => watchdogTickNow(), kWatchdogTickMs);
}

// One watchdog tick against the page's own clock and state.
export function watchdogTickNow(now = Date.now()) {
  const pending = pageState.studyPending;
  if (!pending) {
    stopWatchdog?.();
    stopWatchdog = null;
    return;
  }
  const step = watchdogTick(pending, {
    state: studySession.state,
    now,
    preparing: pageState.pagePreparing,
  });
  pending.startedAt = step.startedAt;
  if (step.failed) {
    fire("studyFailed", step.failed);
    return;
  }
  showBadgeText(step.badge);
  if (step.stillWriting !== Boolean(pending.stillWriting)) {
    pending.stillWriting = step.stillWriting;
    narrationStart.stillWriting(step.stillWriting);
  }
}

export function studyDone() {
  clearWatch();
  hideStudyRetry();
  if (!(pageState.pagePreparing || pageState.backgroundPrefetch)) hide("activityProgress");
  if (studySession.bookId !== null) refreshCurrentBookLabel(studySession.bookId);
}

function retryBar() {
  let bar = $("studyRetry");
  if (bar) return bar;
  bar = el("div", "study-retry hidden");
  bar.id = "studyRetry";
  bar.setAttribute("role", "alert");
  const message = el("span", "study-retry-text");
  message.id = "studyRetryText";
  const retry = el("button", "btn primary small", "Retry");
  retry.type = "button";
  retry.id = "studyRetryButton";
  retry.dataset.action = "retry-study";
  const choose = el("button", "btn primary small hidden", "Choose a chapter");
  choose.type = "button";
  choose.id = "studyChooseButton";
  choose.dataset.action = "choose-chapter";
  const dismiss = el("button", "btn ghost small", "✕");
  dismiss.type = "button";
  dismiss.dataset.action = "dismiss-retry";
  dismiss.setAttribute("aria-label", "Dismiss");
  bar.append(message, retry, choose, dismiss);
  document.body.append(bar);
  return bar;
}

export function studyFailed(message) {
  clearWatch();
  hide("activityProgress");
  const bar = retryBar();
  // Pages that are not taught stay untaught however often they are asked
  // for: the learner is sent to the chapters instead of to Retry.
  const retryHelps = !retryCannotHelp(message);
  setText("studyRetryText", message);
  show("studyRetryButton", retryHelps);
  show("studyChooseButton", !retryHelps);
  show(bar);
  narrationStart.showingFailure(true);
  setText("bookMeta", retryHelps ? "Narration didn’t start · tap Retry" : "Narration didn’t start · choose a chapter");
  setText("statePill", retryHelps ? "NEEDS RETRY" : "CHOOSE A CHAPTER");
  fire("setStatus", "Needs attention", false);
}

export function hideStudyRetry() {
  const bar = $("studyRetry");
  if (bar) hide(bar);
  narrationStart.showingFailure(false);
}

// Narration plays after all (a failed start is followed by one that
// works): the failure's bar and header line go.
function clearRecoveredFailure() {
  hideStudyRetry();
  if (studySession.bookId !== null) refreshCurrentBookLabel(studySession.bookId);
}

// The failed start's chapters: the chooser of the book it was for.
export function chooseAnotherChapter() {
  hideStudyRetry();
  const bookId = pageState.lastStudyArgs?.book ?? studySession.bookId ?? studySession.pickedId;
  if (bookId === null || bookId === undefined) return undefined;
  const fromStage = shownElement("detailOverlay");
  if (shownElement("visualOverlay")) $("closeVisual")?.click();
  return showSectionChooser(bookId, fromStage);
}

export async function retryStudy() {
  hideStudyRetry();
  const args = pageState.lastStudyArgs;
  if (!args) return;
  if (backendSignedIn() && pageState.runtimeReady) {
    let ok = false;
    try {
      ok = (await refreshTutorSession(true)) !== false;
    } catch {
      ok = false;
    }
    if (!ok) {
      fire("studyFailed", "Your session could not be refreshed. Please sign in again and retry.");
      return;
    }
  }
  studySession.pick(args.book);
  pageState.chosenMode = studySession.mode;
  await fire("startStudy", args.startPage, args.endPage, { skipStoryChooser: true });
}

// --- reader, layers and the session map ----------------------------------------------------------

export function showReader() {
  if (studySession.bookId === null) return;
  openBookStage.settle();
  if (!pageState.visualOpen) fire("openVisualStudy");
  callGuarded(updateModeNote);
}

export function animateBookIntoReader(bookId, startPage, endPage) {
  openBookStage.intoReader(bookId, startPage, endPage);
}

function shownElement(id) {
  const node = $(id);
  return node && !node.classList.contains("hidden");
}

export function closeLayers() {
  if (shownElement("visualOverlay")) $("closeVisual")?.click();
  openBookStage.dismiss();
  if (shownElement("sectionOverlay")) {
    hideSectionChooser();
    fire("setStatus", "Ready", true);
  }
  if (shownElement("modeOverlay")) $("closeMode")?.click();
}

export async function loadSessionMap(bookId) {
  try {
    const [sections, books, progress] = await Promise.all([
      commands.bookSections({ bookId }),
      commands.recentBooks(),
      commands.bookProgress({ bookId }),
    ]);
    studySession.setSections(bookId, sections);
    const book = (Array.isArray(books) ? books : []).find((b) => b.id === bookId);
    const count = Number(book?.page_count) || 0;
    studySession.setPageCount(bookId, count);
    setText("sessionMapTitle", studySession.sections.length ? "Document study map" : "Document progress");
    setText("sessionMapProgress", progress ? `Resuming at page ${progress.page} of ${count}` : `${count} pages`);
    const rows = $("sessionMapRows");
    if (rows) {
      rows.replaceChildren();
      for (const section of studySession.sections) {
        const row = el("div", "session-row");
        row.dataset.startPage = String(section.start_page);
        row.dataset.endPage = String(section.end_page);
        row.append(
          el("strong", null, formatSectionTitle(section.title)),
          el("span", "secondary", `${section.kind} · pp. ${section.start_page}–${section.end_page}`),
        );
        row.append(rangeBar(section, count));
        if (progress && section.start_page <= progress.page && progress.page <= section.end_page) row.classList.add("active");
        rows.append(row);
      }
    }
    $("sessionMap")?.classList.toggle("is-available", count > 0);
    // Until narration starts, the saved place is where the learner is.
    if (progress && bookId === studySession.bookId && studySession.page === 0) studySession.moveTo({ bookId, page: progress.page });
    else renderProgressTicks();
  } catch (error) {
    console.error("Could not load the study map:", error);
  }
}

export function toggleSessionMap() {
  if (!$("sessionMap")?.classList.contains("is-available")) {
    fire("toast", "The study map appears once a book is open.");
    return;
  }
  show("sessionMap", $("sessionMap").classList.contains("hidden"));
}

// --- the progress foot ------------------------------------------------------------------------

// The foot draws the study session: its page, page count, sections and the
// share narrated, on every change of them.
const kFootChanges = new Set(["book", "position", "count", "sections", "progress", "checks"]);

export function renderProgressTicks() {
  const footPage = studySession.page;
  const total = studySession.pageCount;
  const sections = studySession.sections;
  const ticks = $("progressTicks");
  if (ticks) {
    ticks.replaceChildren();
    for (const at of tickPositions(sections, total)) {
      const tick = el("span", "progress-tick");
      tick.style.left = at + "%";
      ticks.append(tick);
    }
  }
  const percent = progressPercent(footPage, total);
  const seek = $("progressSeek");
  if (!seekDragging) {
    const fill = $("progressFill");
    if (fill) fill.style.width = percent + "%";
    if (seek) seek.value = String(Math.max(1, footPage));
  }
  if (seek) {
    seek.max = String(Math.max(1, total));
    seek.disabled = !(total > 0 && studySession.bookId !== null);
    seek.setAttribute("aria-valuetext", `Page ${Math.max(1, footPage)} of ${total || 1}`);
  }
  const section = footPage > 0 ? innermostSection(sections, footPage) : null;
  setText("locLeft", locationText(footPage, total, section));
  setText("locMid", section ? sectionLabel(section) : "");
  const share = studySession.progress;
  const right = $("locRight");
  if (right) {
    right.textContent = share >= 0 ? `${share}% narrated` : "";
    right.title = share >= 0 ? `${narrated.of(studySession.bookId)?.size ?? 0} of ${total} pages narrated to the end` : "";
  }
}

function showSeekTip(event, seek) {
  const total = studySession.pageCount;
  const tip = $("progressTip");
  if (!tip || !(total > 0)) return;
  const box = seek.getBoundingClientRect();
  const x = box.width > 0 ? (event.clientX - box.left) / box.width : 0;
  const page = seekTipPage(x, total);
  tip.textContent = `Page ${page} of ${total}`;
  tip.style.left = Math.min(97, Math.max(3, x * 100)) + "%";
  show(tip);
}

function moveSeek(seek) {
  const total = Math.max(1, studySession.pageCount);
  const page = Number(seek.value);
  const percent = progressPercent(page, total);
  const fill = $("progressFill");
  if (fill) fill.style.width = percent + "%";
  const tip = $("progressTip");
  if (tip) {
    tip.textContent = `Page ${page} of ${total}`;
    tip.style.left = Math.min(97, Math.max(3, percent)) + "%";
    show(tip);
  }
}

async function seekToPage(page) {
  seekDragging = false;
  const seek = $("progressSeek");
  if (seek) seek.disabled = true;
  hide("progressTip");
  try {
    callGuarded(endPageBrowsing);
    pageState.visualRevision += 1;
    studyStart(page, null, false);
    await commands.seekBookPage({ page });
    studySession.moveTo({ page });
  } catch (error) {
    fire("studyFailed", String(error));
  } finally {
    if (seek) seek.disabled = false;
  }
}
