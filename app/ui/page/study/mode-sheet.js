// The study-style sheet: its choices for study and story books, the draft
// the learner edits (style, language, basics), "Apply and continue", "Not
// now", the slide animation, the reader's style note, and `chooseMode`,
// which starts generation in a style.
import {
  coreStyleFor,
  draftStyle,
  kLanguages,
  languageNote,
  listLabel,
  modeChoiceId,
  modeIconFor as iconOf,
  modeLabel as labelOf,
  offeredModes,
  playingChip,
  sheetEyebrow,
  supportsBasics,
} from "../../lib/modes.js";
import { readJson, readText, writeJson, writeText } from "../../lib/storage.js";
import { $, el, hide, icon, setText, show, pageState, hideDialog, modalDialogElement, showDialog, queueCloudSync, provided, fire, callGuarded, accountDataKey, commands } from "../base/base.js";
import { animateBookIntoReader, studyStart } from "./study-start.js";
import { followAnalyses } from "./analysis-done.js";
import { renderBrief } from "../reader/reader.js";
import { studyPlanFromZero, studyPlanWrites, storeStudyPlanFromZero } from "./study-plan.js";
import { library, listedBookKind, modeLabel, setBookType, studySession, styleChoice, uiModeKey } from "../models/models.js";

const kSlideInMs = 500;
const kSlideInDelayMs = 120;
const kSlideOutMs = 340;
const kFadeMs = 160;

let lifetime = null;
let draft = null;
let applying = false;
let modeSelectionSeq = 0;
let sheetShown = false;
let slide = null;
let slidingOut = false;

export function installModeSheet(pageLifetime) {
  lifetime = pageLifetime;
  lifetime.add(studySession.on("changed", ({ what }) => (what === "position" ? updateModeNote() : undefined)));
  followAnalyses(lifetime);
  const sheet = $("modeOverlay");
  if (sheet) {
    // Whenever something hides the sheet, its draft and marks go with it.
    const observer = new MutationObserver(() => {
      if (sheet.classList.contains("hidden")) {
        sheetShown = false;
        draft = null;
        document.body.classList.remove("sheet-up");
      }
    });
    observer.observe(sheet, { attributes: true, attributeFilter: ["class"] });
    lifetime.add(() => observer.disconnect());
    lifetime.listen(sheet, "change", (event) => {
      const target = event.target;
      if (!draft || applying) return;
      if (target.id === "modeLanguage") draft.language = target.value;
      if (target.id === "modeFromZeroInput") draft.fromZero = target.checked;
    });
  }
}

function reducedMotion() {
  return document.documentElement.classList.contains("reduce-motion") || document.body.classList.contains("reduce-motion");
}

function focusBookId() {
  return studySession.pickedId ?? studySession.bookId ?? studySession.picked?.id ?? null;
}

function bookSummary(bookId) {
  return library.books.find((b) => b.id === bookId) ?? null;
}

// --- labels -------------------------------------------------------------------------

export function modeIconFor(id) {
  return iconOf(id);
}

export { modeChoiceId };

export function updateModeNote() {
  const note = $("modeNote");
  const reader = $("visualOverlay");
  const mode = studySession.mode;
  if (note) {
    note.replaceChildren();
    if (mode === "exam" || mode === "plain") {
      const [iconName, bold, rest] =
        mode === "exam"
          ? ["target", "Exam revision · narrated.", " The tutor reviews key concepts and definitions aloud."]
          : ["aa", "Simple explanations.", " Simple wording, with technical terms explained as they come up."];
      const mark = el("span");
      mark.innerHTML = icon(iconName);
      note.append(mark, el("strong", null, bold), document.createTextNode(rest));
    }
  }
  if (reader) {
    for (const id of ["brief", "casual", "exam", "plain"]) reader.classList.toggle("mode-" + id, mode === id);
  }
  if (mode) setText("liveCategory", modeLabel(mode));
}

// --- the sheet ---------------------------------------------------------------------

function newDraft(bookId) {
  const kind = listedBookKind(bookId);
  const book = bookSummary(bookId);
  const playing = bookId === studySession.bookId ? studySession.mode : null;
  const stored = readText(localStorage, uiModeKey(bookId), null);
  const chosen = bookId === studySession.pickedId ? pageState.chosenMode : null;
  const fromZero = Boolean(studyPlanFromZero(bookId));
  const made = { bookId, kind, style: draftStyle([playing, book?.mode, stored, chosen], kind), fromZero, language: null, languageError: null, source: null };
  Promise.resolve()
    .then(() => commands.bookLanguage({ bookId }))
    .then(
      (answer) => {
        made.language = answer?.preference ?? "auto";
        made.source = answer?.source ?? null;
      },
      (error) => {
        made.languageError = String(error);
      },
    )
    .finally(() => {
      if (draft === made) buildModes();
    });
  return made;
}

function ensureDraft() {
  const bookId = focusBookId();
  if (bookId === null) return null;
  if (!draft || draft.bookId !== bookId) draft = newDraft(bookId);
  return draft;
}

// Shows the sheet for the book in focus; answers true. `afterAnalysis`: the
// session asks for a style now that it has read the book.
export function showModeSheet({ afterAnalysis = false } = {}) {
  const sheet = $("modeOverlay");
  if (!sheet) return false;
  if (slidingOut) {
    slide?.cancel();
    slidingOut = false;
  }
  const current = ensureDraft();
  const pending = pageState.pendingStoryStart;
  setText(
    "modeEyebrow",
    sheetEyebrow({ pendingStart: pending && current && pending.bookId === current.bookId ? pending : null, afterAnalysis }),
  );
  show(sheet);
  buildModes();
  renderModeBook(focusBookId());
  if (!sheetShown) slideUp(sheet);
  return true;
}

function slideUp(sheet) {
  sheetShown = true;
  document.body.classList.add("sheet-up");
  slide?.cancel();
  slide = reducedMotion()
    ? sheet.animate([{ opacity: 0 }, { opacity: 1 }], { duration: kFadeMs })
    : sheet.animate([{ transform: "translate(-50%, 105%)" }, { transform: "translate(-50%, 0)" }], {
        duration: kSlideInMs,
        delay: kSlideInDelayMs,
        easing: "cubic-bezier(.22,.7,.2,1)",
        fill: "backwards",
      });
  slide.finished.then(
    () => sheet.querySelector(".mode-choice")?.focus({ preventScroll: true }),
    () => {},
  );
}

export function hideSheet(now = false) {
  const sheet = $("modeOverlay");
  if (!sheet || sheet.classList.contains("hidden")) return;
  slide?.cancel();
  slidingOut = false;
  if (now) {
    hide(sheet);
    return;
  }
  slidingOut = true;
  slide = reducedMotion()
    ? sheet.animate([{ opacity: 1 }, { opacity: 0 }], { duration: kFadeMs, fill: "forwards" })
    : sheet.animate([{ transform: "translate(-50%, 0)" }, { transform: "translate(-50%, 105%)" }], {
        duration: kSlideOutMs,
        easing: "cubic-bezier(.4,0,1,1)",
        fill: "forwards",
      });
  const out = slide;
  out.finished.then(
    () => {
      slidingOut = false;
      hide(sheet);
      out.cancel();
    },
    () => {},
  );
}

export function renderModeBook(bookId) {
  const host = $("modeBook");
  const book = bookSummary(bookId);
  if (!host) return;
  host.replaceChildren();
  if (!book) return;
  if (provided("makeCover")) host.append(fire("makeCover", book));
  host.append(el("strong", null, book.title), el("span", "secondary", `${book.category || "Study"} · ${book.page_count} pages`));
  const brief = el("div", "mode-brief");
  callGuarded(renderBrief, brief, book.overview);
  host.append(brief);
}

export function notNow() {
  const pending = pageState.pendingStoryStart;
  if (pending) {
    // Narration that cannot resume stays paused, as the player shows.
    if (pending.pausedPrevious) Promise.resolve(commands.resume()).catch(() => {});
    pageState.pendingStoryStart = null;
    hideSheet();
    hide("activityProgress");
    fire("setStatus", "Ready", true);
    return;
  }
  hideSheet();
  hide("activityProgress");
  if (studySession.bookId === null) fire("setStatus", "Choose a style", true);
}

export function pickDraftStyle(id) {
  if (!draft || applying) return;
  draft.style = id;
  buildModes();
}

export function switchDraftKind() {
  if (!draft || applying) return;
  draft.kind = draft.kind === "fiction" ? "study" : "fiction";
  draft.style = draft.kind === "fiction" ? "story" : "brief";
  buildModes();
}

export function buildModes() {
  const host = $("modalChoices");
  // A hidden sheet has no draft; its choices are drawn when it is shown.
  if (!host || $("modeOverlay")?.classList.contains("hidden")) return;
  const current = ensureDraft();
  if (!current) return;
  const basics = $("modeFromZero");
  const input = $("modeFromZeroInput");
  if (input) {
    input.checked = current.fromZero;
    input.disabled = applying;
  }
  show(basics, supportsBasics(current.style));
  const playing = current.bookId === studySession.bookId ? modeChoiceId(studySession.mode, current.kind) : null;
  host.replaceChildren();
  for (const mode of offeredModes(current.kind)) {
    const row = el("div", "mode-row");
    const choice = el("button", "mode-choice");
    choice.type = "button";
    choice.dataset.action = "mode-pick";
    choice.dataset.mode = mode.id;
    const on = mode.id === current.style;
    choice.classList.toggle("is-current", on);
    choice.setAttribute("aria-pressed", String(on));
    choice.disabled = applying;
    const mark = el("span");
    mark.innerHTML = icon(mode.icon);
    const label = el("strong", null, mode.label + (mode.label === "Storytelling mode" ? " · Recommended" : ""));
    const chip = playing === mode.id ? playingChip(studySession.state) : "";
    if (chip) label.append(el("span", "chip", chip));
    choice.append(mark, label, el("span", "secondary", mode.description));
    const about = el("button", "btn icon ghost small", "i");
    about.type = "button";
    about.dataset.action = "mode-about";
    about.dataset.mode = mode.id;
    about.setAttribute("aria-label", "About " + mode.label);
    row.append(choice, about);
    host.append(row);
  }
  const language = el("div", "mode-language");
  const labelRow = el("label", null, "Narration and answer language ");
  const select = el("select");
  select.id = "modeLanguage";
  for (const [value, text] of kLanguages) {
    const option = el("option", null, text);
    option.value = value;
    select.append(option);
  }
  select.value = current.language ?? "auto";
  select.disabled = applying || current.language === null;
  labelRow.append(select);
  let note;
  if (current.languageError !== null) note = "Could not load language settings: " + current.languageError;
  else if (current.language === null) note = "Loading language settings…";
  else note = languageNote(current.source);
  language.append(labelRow, el("p", "secondary", note));
  host.append(language);
  const format = el("div", "mode-format");
  const story = current.kind === "fiction";
  format.append(el("span", "secondary", story ? "Format: Story / Novel · " : "Format: Study book · "));
  const toggle = el("button", "btn ghost small", story ? "Switch to Study modes" : "Switch to Storytelling modes");
  toggle.type = "button";
  toggle.dataset.action = "mode-switch-kind";
  toggle.disabled = applying;
  format.append(toggle);
  host.append(format);
}

export function aboutMode(id) {
  const mode = offeredModes("study").concat(offeredModes("fiction")).find((m) => m.id === id);
  if (!mode) return;
  const dialog = modalDialogElement({ className: "modal" });
  dialog.append(el("h2", null, mode.label), el("p", "secondary", mode.description));
  const close = el("button", "btn", "Close");
  close.type = "button";
  lifetime.listen(close, "click", () => hideDialog(dialog));
  const actions = el("div", "modal-actions");
  actions.append(close);
  dialog.append(actions);
  showDialog(dialog);
}

function setApplying(on) {
  applying = on;
  for (const id of ["modeApplyContinue", "modeFromZeroInput", "closeMode"]) {
    const node = $(id);
    if (node) node.disabled = on;
  }
  buildModes();
}

async function planWrites() {
  await studyPlanWrites();
}

export async function applyPendingMode() {
  if (applying || !draft) return;
  if (draft.language === null) {
    fire("toast", draft.languageError ?? "Language settings are still loading.");
    return;
  }
  const chosen = { ...draft };
  // Before the first sentence the open range decides where narration starts.
  const startPage = chosen.bookId === studySession.bookId && studySession.page > 0 ? studySession.page : null;
  setApplying(true);
  try {
    await planWrites();
    await commands.setBookLanguage({ bookId: chosen.bookId, language: chosen.language });
    const book = bookSummary(chosen.bookId);
    if (book && book.source_sha256) {
      const answer = await commands.bookLanguage({ bookId: chosen.bookId });
      const key = accountDataKey("tessaline.cloud.preference-meta");
      const meta = readJson(localStorage, key, {}) || {};
      meta[`book:${book.source_sha256}:language`] = { value: JSON.stringify(answer), updated_at: new Date().toISOString() };
      writeJson(localStorage, key, meta);
      callGuarded(queueCloudSync);
    }
    if (supportsBasics(chosen.style)) {
      await commands.setBookStudyFoundation({ bookId: chosen.bookId, fromZero: chosen.fromZero });
      callGuarded(storeStudyPlanFromZero, chosen.bookId, chosen.fromZero);
    }
    if (book && listedBookKind(chosen.bookId) !== chosen.kind) callGuarded(setBookType, book, chosen.kind, true);
    if (focusBookId() !== chosen.bookId) return;
    await chooseMode(chosen.style, startPage);
    try {
      const voice = await commands.selectedVoice();
      const select = $("voiceSelect");
      if (select) select.value = String(voice ?? "");
    } catch {
      // The voice selection stays as it was.
    }
    draft = null;
  } catch (error) {
    fire("toast", "Could not apply study settings: " + String(error));
  } finally {
    setApplying(false);
  }
}

// --- starting generation in a style ----------------------------------------------------------

// The composed choice of a style (a sheet id or a core style id).
export async function chooseMode(id, startPage) {
  try {
    await planWrites();
  } catch (error) {
    fire("toast", "Could not apply study settings: " + String(error));
    return false;
  }
  const core = coreStyleFor(id);
  if (id === "quiz") {
    const pending = pageState.pendingStoryStart;
    pageState.pendingStoryStart = null;
    const bookId = pending ? pending.bookId : focusBookId();
    const range = pending ? { start: pending.startPage, end: pending.endPage } : null;
    hideSheet(true);
    styleChoice.quiz(bookId, range);
    return true;
  }
  const pending = pageState.pendingStoryStart;
  if (pending) {
    pageState.pendingStoryStart = null;
    hideSheet(true);
    pageState.requestedLibraryMode = { bookId: pending.bookId, mode: core };
    studySession.pick(pending.bookId);
    return fire("startStudy", pending.startPage, pending.endPage);
  }
  const bookId = focusBookId();
  if (bookId !== null) writeText(localStorage, uiModeKey(bookId), id);
  const last = pageState.lastStudyArgs && pageState.lastStudyArgs.book === bookId ? pageState.lastStudyArgs : null;
  const page = startPage ?? (studySession.page > 0 ? studySession.page : last?.startPage ?? 1);
  if (id === "story" || id === "pages") {
    const label = labelOf(id);
    setText("liveCategory", label);
    setText("bookMeta", `${label} · preparing narration`);
    setText("activityText", `Preparing ${label.toLowerCase()}…`);
  }
  const started = await baseChooseMode(core, page, startPage ?? null);
  styleChoice.chosen();
  return started;
}

// Starts generation in a core style. Only the newest choice reaches the core.
async function baseChooseMode(id, page, givenStart) {
  const seq = ++modeSelectionSeq;
  const startPage = page || 1;
  pageState.chosenMode = id;
  studySession.setMode(id);
  const bookId = focusBookId();
  try {
    if (bookId !== null) {
      writeText(localStorage, uiModeKey(bookId), id);
      await commands.setBookStudyMode({ bookId, mode: id, startPage: startPage || 1 });
      if (seq !== modeSelectionSeq) return false;
      const book = bookSummary(bookId);
      if (book) book.mode = id;
    }
    callGuarded(queueCloudSync);
    const label = listLabel(id) ?? "your study";
    const badge = `Getting ${label.toLowerCase()} ready…`;
    show("activityProgress");
    setText("activityText", badge);
    setText("statePill", "GENERATING");
    fire("setStatus", "Preparing narration", true);
    hideSheet(true);
    setText("bookMeta", `${label} · preparing narration`);
    setText("liveCategory", label);
    updateModeNote();
    if (pageState.modeAnimationBook !== null && pageState.modeAnimationBook === bookId) {
      pageState.modeAnimationBook = null;
      const last = pageState.lastStudyArgs;
      callGuarded(animateBookIntoReader, bookId, last?.startPage ?? null, last?.endPage ?? null);
    }
    await fire("openVisualStudy");
    const last = pageState.lastStudyArgs && pageState.lastStudyArgs.book === bookId ? pageState.lastStudyArgs : null;
    const watchPage = givenStart ?? (studySession.page > 0 ? studySession.page : last?.startPage ?? null);
    const book = bookSummary(studySession.bookId) ?? bookSummary(studySession.pickedId);
    studyStart(watchPage, book?.title ?? null, false);
    styleChoice.preparing();
    if (seq !== modeSelectionSeq) return false;
    await commands.chooseMode({ mode: id, startPage: givenStart ?? (studySession.page > 1 ? studySession.page : null) });
    return true;
  } catch (error) {
    hide("activityProgress");
    fire("studyFailed", "Could not start this style: " + String(error));
    return false;
  }
}
