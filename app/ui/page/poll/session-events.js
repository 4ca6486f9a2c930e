// The runtime poll and the base handler of the session's interface events:
// every 50 ms one runtime_tick, whose events go in order to the showEvent
// hook (its layers run outermost first).
import { eventVariant, sentenceKey } from "../../lib/ui-events.js";
import { stateView, isPaused, canAskQuestion } from "../../lib/session-state.js";
import { errorPlacement, wantsSignInRefresh, withoutTapRetry } from "../../lib/error-display.js";
import { pollStep, kPollIntervalMs } from "../../lib/poll.js";
import { badgeTitle, innermostSection, pageNumberText, progressFlags, sentenceLabelText } from "../../lib/narration.js";
import { $, el, enable, setText, show, hide, pageState, queueCloudSync, pushLastActiveNow, fire, callGuarded, commands } from "../base/base.js";
import { applyTalkLook } from "./talk-look.js";
import { sectionLabel as sectionLabelFromLibrary } from "../../lib/library.js";
import { accountSignIn, library, modeLabel, narrationReports, narrationStart, studySession } from "../models/models.js";

const kBadgeDetailMs = 3000;
const kNoSpeech = "No speech was recognized. Check your microphone and try again.";

let lifetime = null;
let pollLifetime = null;
let cancelBadgeDetail = null;
let lastSentence = null;

export function installSessionEvents(pageLifetime) {
  lifetime = pageLifetime;
}

// --- the poll ---------------------------------------------------------------

export function poll() {
  return pollStep(pageState, {
    tick: () => commands.runtimeTick(),
    apply: (event) => fire("showEvent", event),
    report: (text) => fire("toast", text),
  });
}

// The timer runs whatever poll is current: the automation checks hold it.
let timedPoll = poll;

export function currentPoll() {
  return timedPoll;
}

export function setPoll(fn) {
  timedPoll = fn;
}

// Exactly one poll timer exists; a new one replaces the old.
export function startPolling() {
  stopPolling();
  pollLifetime = lifetime.child();
  pageState.pollingTimer = pollLifetime.interval(() => timedPoll(), kPollIntervalMs);
}

export function stopPolling() {
  pollLifetime?.dispose();
  pollLifetime = null;
  pageState.pollingTimer = null;
}

// --- helpers shared with later layers -------------------------------------

export function canAskQuestionNow() {
  return canAskQuestion(studySession.state, studySession.bookId, studySession.page);
}

export function updateActivityBadge(phase, active) {
  const badge = $("activityProgress");
  if (!badge) return;
  if (!active) {
    cancelBadgeDetail?.();
    cancelBadgeDetail = null;
    if (badge.classList.contains("show-detail")) badge.classList.remove("show-detail");
    pageState.lastActivityPhase = "";
    return;
  }
  // While a start waits for its page, that page is the one being worked on.
  const page = Number(pageState.studyPending?.page) || studySession.page;
  badge.dataset.page = page > 0 ? String(page) : "…";
  const title = badgeTitle(page, studySession.pageCount, phase);
  badge.title = title;
  badge.setAttribute("aria-label", title);
  if (phase !== pageState.lastActivityPhase) {
    pageState.lastActivityPhase = phase;
    badge.classList.add("show-detail");
    cancelBadgeDetail?.();
    cancelBadgeDetail = lifetime.timeout(() => {
      cancelBadgeDetail = null;
      badge.classList.remove("show-detail");
    }, kBadgeDetailMs);
  }
}

function showBadge(text) {
  show("activityProgress");
  setText("activityText", text);
  $("activityProgress")?.setAttribute("aria-valuetext", text);
}

function preparing() {
  return pageState.pagePreparing || pageState.backgroundPrefetch;
}

function styleLabel(mode, fallback) {
  if (!mode) return fallback;
  return modeLabel(mode);
}

function sectionLabel(section) {
  return sectionLabelFromLibrary(section);
}

export async function refreshCurrentBookLabel(bookId) {
  try {
    await library.reload();
    if (bookId === studySession.bookId) {
      const book = library.find(bookId);
      if (book) {
        setText("bookTitle", book.title);
        const style = styleLabel(studySession.mode, "Study session");
        setText("bookMeta", `${book.category} · ${book.page_count} pages · ${style}`);
      }
    }
  } catch (error) {
    console.error("Could not refresh the book's header line:", error);
  }
}

// --- the base handler ------------------------------------------------------

export function showEvent(event) {
  const { name, value } = eventVariant(event);
  switch (name) {
    case "ChooseMode":
      return onChooseMode(value ?? {});
    case "TranscriptPartial":
      return onTranscript(value ?? {}, false);
    case "TranscriptFinal":
      return onTranscript(value ?? {}, true);
    case "StoryFinished":
      return onStoryFinished(value ?? {});
    case "PageSentenceStarted":
      return onSentence(value ?? {});
    case "AnswerChunk":
      return onAnswerChunk(value);
    case "Progress":
      return onProgress(value ?? {});
    case "Notice":
      return fire("toast", String(value ?? ""));
    case "Error":
      return onError(String(value ?? ""));
    case "State":
      return applyState(String(value ?? ""));
    default:
      return undefined;
  }
}

function onChooseMode({ book_id: bookId, title }) {
  const text = String(title ?? "");
  // The analysed book is the open one, on the range it was opened on.
  const range = studySession.bookId === Number(bookId) ? studySession.range : null;
  studySession.openBook({ id: bookId }, range, { mode: null });
  setText("bookTitle", text);
  Object.assign(pageState, {
    chosenMode: null,
    visualQuestionText: "",
    visualAnswerText: "",
    visualQuestionFocus: false,
  });
  narrationReports.analysed(bookId, text);
}

function onTranscript({ text }, final) {
  const heard = String(text ?? "").trim();
  setText("transcript", heard || (final ? kNoSpeech : "Listening…"));
  if (!heard) return;
  pageState.visualQuestionText = heard;
  pageState.visualAnswerText = "";
  pageState.visualQuestionFocus = Boolean(studySession.sentence);
}

function onStoryFinished({ book, page }) {
  if (book !== studySession.bookId) return;
  studySession.moveTo({ bookId: book, page });
  narrationReports.storyPageEnded(book, page);
}

function onSentence(started) {
  const key = sentenceKey(started);
  if (key === lastSentence) return;
  lastSentence = key;
  const { book, page } = started;
  const index = started.sentence_index ?? null;
  const text = String(started.text ?? "");

  if (pageState.studyPending) {
    narrationStart.began();
    pageState.metadataRefreshedBooks.add(book);
  } else if (book === studySession.bookId && narrationStart.recovered()) {
    pageState.metadataRefreshedBooks.add(book);
  } else if (!pageState.metadataRefreshedBooks.has(book)) {
    pageState.metadataRefreshedBooks.add(book);
    refreshCurrentBookLabel(book);
  }

  studySession.moveTo({ bookId: book, page, sentence: text, sentenceIndex: index });
  setText("pageNumber", pageNumberText(page));
  setText("sentenceLabel", sentenceLabelText(text, index));
  const section = innermostSection(studySession.sections, page);
  setText("liveSection", section ? "· " + sectionLabel(section) : "");
  setText("liveCategory", styleLabel(studySession.mode, "NARRATION"));

  pageState.visualQuestionFocus = false;
  narrationReports.sentenceBegun(book, page, text, index);

  if (preparing()) updateActivityBadge(pageState.lastActivityPhase, true);

  for (const row of document.querySelectorAll("#sessionMap [data-start-page]")) {
    const inside = Number(row.dataset.startPage) <= page && page <= Number(row.dataset.endPage);
    row.classList.toggle("active", inside);
    if (inside) setText("sessionMapProgress", `Page ${page} of ${studySession.pageCount}`);
  }
}

function onAnswerChunk(value) {
  const chunk = String(value ?? "");
  const row = $("spokenAnswer");
  const log = $("answerLog");
  if (row && row.classList.contains("hidden")) {
    show(row);
    log?.replaceChildren();
    const section = innermostSection(studySession.sections, studySession.page);
    setText("answerCategory", section ? "ANSWER · " + sectionLabel(section) : "TUTOR ANSWER · STUDY MATERIAL");
  }
  if (log) {
    log.append(el("p", null, chunk));
    log.scrollTop = log.scrollHeight;
  }
  pageState.visualAnswerText = pageState.visualAnswerText ? `${pageState.visualAnswerText} ${chunk}` : chunk;
  applyTalkLook("resting");
}

function onProgress({ phase, active }) {
  const flags = progressFlags(
    phase,
    active,
    { pagePreparing: pageState.pagePreparing, backgroundPrefetch: pageState.backgroundPrefetch },
    isPaused(studySession.state),
  );
  if (!flags) return;
  pageState.pagePreparing = flags.pagePreparing;
  pageState.backgroundPrefetch = flags.backgroundPrefetch;
  const any = preparing();
  show("activityProgress", any);
  if (active) showBadge(String(phase ?? ""));
  updateActivityBadge(String(phase ?? ""), any);
}

function onError(text) {
  const now = Date.now();
  const refreshAvailable = accountSignIn.renewable;
  if (wantsSignInRefresh(text, { refreshAvailable, lastRetryAt: pageState.lastAuthRetryAt, now })) {
    pageState.lastAuthRetryAt = now;
    Promise.resolve()
      .then(() => accountSignIn.renew(true))
      .then((ok) => {
        if (ok === false) throw new Error("refresh failed");
        if (pageState.lastStudyArgs) narrationStart.retry();
      })
      .catch(() => displayError(text, false));
    return;
  }
  displayError(text, true);
}

function displayError(text, updateStatus) {
  if (errorPlacement(text, pageState.studyPending !== null) === "bar") {
    narrationStart.failed(withoutTapRetry(text));
  } else {
    fire("toast", text);
  }
  if (updateStatus) fire("setStatus", "Needs attention", false);
}

// --- the state mapping -------------------------------------------------------

function applyState(state) {
  const previous = studySession.state;
  studySession.setState(state);
  const now = Date.now();
  if (state === "Analysing" && previous !== "Analysing") pageState.analysisStartedAt = now;
  const pending = pageState.studyPending;
  // Once the session reports anything else, it has taken the start up.
  if (pending && pending.staleError && state !== pending.staleError) pending.staleError = null;
  const talk = $("talkButton");
  const view = stateView(state, previous, {
    watched: pending !== null,
    watchedForMs: pending ? now - (pending.startedAt ?? now) : 0,
    watchedPage: pending ? pending.page : null,
    staleError: pending ? pending.staleError ?? null : null,
    activeStudyBook: studySession.bookId,
    activePage: studySession.page,
    pageCount: studySession.pageCount,
    analysisSeconds: (now - pageState.analysisStartedAt) / 1000,
    answerTextArrived: pageState.visualAnswerText.trim() !== "",
    holdPressed: talk?.getAttribute("aria-pressed") === "true",
    interviewRunning: pageState.interviewSession !== null,
  });

  if (view.enteredPause) {
    callGuarded(pushLastActiveNow);
    callGuarded(queueCloudSync);
  }
  const reader = $("visualOverlay");
  // Applied on every report: only what changed is written.
  if (reader) {
    if (reader.dataset.state !== view.dataState) reader.dataset.state = view.dataState;
    if (reader.classList.contains("answering") !== view.answering) reader.classList.toggle("answering", view.answering);
    if (view.endCalm && reader.classList.contains("calm")) reader.classList.remove("calm");
  }
  narrationReports.stateShown(view.startCalm);
  if (view.finishWatchedStart) narrationStart.began();

  const buttons = view.buttons;
  enable("talkButton", buttons.talk);
  enable("visualInterruptButton", buttons.interrupt);
  enable("pauseButton", buttons.pause);
  enable("resumeButton", buttons.resume);
  enable("visualPlaybackButton", buttons.playback);
  setText("visualPlaybackButton", buttons.playbackLabel);
  if (buttons.showStudy) {
    const study = $("visualButton");
    if (study) {
      show(study);
      study.disabled = false;
      study.classList.add("has-active-study");
    }
  }

  setText("statePill", view.pill);
  if (view.look) applyTalkLook(view.look);

  if (view.clearPreparation) {
    pageState.pagePreparing = false;
    pageState.backgroundPrefetch = false;
    hide("activityProgress");
  }
  if (view.activity) {
    showBadge(view.activity);
    updateActivityBadge(view.activity, true);
  } else if (!view.clearPreparation && !(pending && (state === "Generating" || state === "Loading"))) {
    if (!preparing()) {
      hide("activityProgress");
      updateActivityBadge("", false);
    }
  }
  if (view.status) fire("setStatus", view.status, true);

  if (view.openAnswer) {
    show("spokenAnswer");
    $("answerLog")?.replaceChildren();
  }
  if (view.failWatchedStart) narrationStart.failed("Narration couldn’t start.");
}
