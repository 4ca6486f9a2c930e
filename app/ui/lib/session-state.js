// How a session state text turns into the screen: buttons, chip, status line,
// activity label and the talk control's look. Pure: the page applies what
// `stateView` answers. State texts are "Idle", "Loading", "Analysing",
// "AwaitingMode", "Generating", "Narrating", "Ducked", "Listening",
// "Answering", "Resuming", "Paused(...)" and "Error(...)".
export const kAnalysisSlowSeconds = 20;
export const kEarlyNarratingMs = 2000;

const kPausable = new Set(["Narrating", "Resuming", "Ducked", "Listening", "Answering", "Generating", "Analysing"]);
const kPlayback = new Set(["Narrating", "Resuming", "Ducked", "Listening", "Answering", "Paused(Narration)"]);
const kShowsStudy = new Set(["AwaitingMode", "Generating", "Narrating", "Resuming", "Paused(Narration)"]);
const kStartingChip = new Set(["Generating", "Loading", "Idle"]);
// What "Hold to interrupt" can interrupt: narration or an answer that plays,
// or the hold it is itself part of. With nothing playing, "Hold to ask" asks.
const kInterruptible = new Set(["Narrating", "Resuming", "Answering", "Listening", "Ducked"]);

export function isPaused(state) {
  return typeof state === "string" && state.startsWith("Paused(");
}

export function isError(state) {
  return typeof state === "string" && state.startsWith("Error(");
}

// "Paused(Narration)" gives "Paused".
export function stateFamily(state) {
  const text = String(state ?? "");
  const open = text.indexOf("(");
  return open < 0 ? text : text.slice(0, open);
}

export function canAskQuestion(state, activeStudyBook, activePage) {
  if (state === "Narrating" || state === "Answering" || state === "Paused(Narration)") return true;
  return state === "Idle" && activeStudyBook !== null && activeStudyBook !== undefined && activePage > 0;
}

function pagesText(pageCount) {
  return pageCount > 0 ? `${pageCount} pages` : "all pages";
}

// The activity badge's words for a state, or null for none.
export function activityLabel(state, ctx) {
  const watched = Boolean(ctx.watched);
  switch (state) {
    case "Loading":
      return watched ? null : "Opening your document…";
    case "Analysing": {
      const seconds = Math.max(0, Math.floor(ctx.analysisSeconds ?? 0));
      const pages = pagesText(ctx.pageCount ?? 0);
      if (seconds < kAnalysisSlowSeconds) return `Reading ${pages} and building the summary and key ideas · ${seconds}s`;
      return `Still analyzing ${pages} · ${seconds}s. Narration starts after analysis and style selection.`;
    }
    case "Generating":
      if (watched) return null;
      return ctx.watchedPage ? `Getting page ${ctx.watchedPage} ready…` : "Getting the next part ready…";
    case "Answering":
      return "Preparing your answer…";
    default:
      return null;
  }
}

// The status line for a state, or null to leave it as it is.
export function stateStatus(state, watched) {
  if (state === "Narrating") return "Narrating";
  if (state === "Answering") return "Answering";
  if (state === "Generating") return watched ? "Starting" : "Preparing narration";
  if (state === "Analysing") return "Analyzing";
  if (state === "AwaitingMode") return "Analysis complete";
  if (isPaused(state)) return "Paused";
  return null;
}

// "listening", "thinking", "resting", or null to leave the look as it is.
export function talkLook(state, ctx) {
  if (state === "Listening" || state === "Ducked") return "listening";
  if (state === "Answering") return ctx.answerTextArrived ? "resting" : "thinking";
  if (ctx.holdPressed || ctx.interviewRunning) return null;
  return "resting";
}

// The chip's words for each state: the learner never reads a state's own
// name, and a state this page does not know yet still gets words.
const kPillWords = {
  Idle: "IDLE",
  Loading: "LOADING",
  Analysing: "ANALYSING",
  AwaitingMode: "READY",
  Generating: "GENERATING",
  Narrating: "NARRATING",
  Ducked: "LISTENING",
  Listening: "LISTENING",
  Answering: "ANSWERING",
  Resuming: "RESUMING",
  "Error(ImportFailed)": "BOOK NOT READ",
  "Error(ModelMissing)": "CAN'T LISTEN",
  "Error(PreparationFailed)": "PAGE NOT READY",
  "Error(AudioDevice)": "NO SOUND",
  "Error(Storage)": "LIBRARY PROBLEM",
};

export function statePillText(state, watched) {
  if (watched && kStartingChip.has(state)) return "STARTING";
  if (Object.hasOwn(kPillWords, state)) return kPillWords[state];
  if (isPaused(state)) return "PAUSED";
  if (isError(state)) return "NEEDS ATTENTION";
  return "WORKING";
}

// Everything one State report changes. `previous` is the state before it;
// `ctx` holds what the page knows: {watched, watchedForMs, watchedPage,
// staleError, activeStudyBook, activePage, pageCount, analysisSeconds,
// answerTextArrived, holdPressed, interviewRunning}. `staleError` is the
// error state an earlier failure left, which a watched start reports until
// the session has taken the new start up: it fails nothing and reads as the
// start.
export function stateView(state, previous, ctx) {
  const watched = Boolean(ctx.watched);
  const stale = watched && isError(state) && state === ctx.staleError;
  const paused = isPaused(state);
  const canAsk = canAskQuestion(state, ctx.activeStudyBook, ctx.activePage);
  const talkEnabled = canAsk || state === "Listening" || state === "Ducked";
  return {
    dataState: stateFamily(state),
    answering: state === "Answering",
    enteredPause: paused && !isPaused(previous),
    startCalm: state === "Narrating" && previous !== "Narrating",
    endCalm: state !== "Narrating",
    finishWatchedStart: watched && state === "Narrating" && (ctx.watchedForMs ?? 0) > kEarlyNarratingMs,
    failWatchedStart: watched && isError(state) && !stale,
    analysisStarted: state === "Analysing" && previous !== "Analysing",
    openAnswer: state === "Answering" && previous !== "Answering",
    clearPreparation: paused,
    buttons: {
      talk: talkEnabled,
      interrupt: kInterruptible.has(state),
      pause: kPausable.has(state),
      resume: paused,
      playback: kPlayback.has(state),
      playbackLabel: state === "Paused(Narration)" ? "Resume here" : "Stop narration",
      // null: leave the button as it is.
      showStudy: ctx.activeStudyBook !== null && ctx.activeStudyBook !== undefined && kShowsStudy.has(state) ? true : null,
    },
    pill: stale ? "STARTING" : statePillText(state, watched),
    look: talkLook(state, ctx),
    activity: activityLabel(state, ctx),
    status: stateStatus(state, watched),
  };
}
