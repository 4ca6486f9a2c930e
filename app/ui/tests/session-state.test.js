import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { activityLabel, canAskQuestion, stateFamily, statePillText, stateView, talkLook } from "../lib/session-state.js";

const idle = { watched: false, activeStudyBook: 1, activePage: 3, pageCount: 40 };

test("buttons, chip and status by state", () => {
  // state, previous, talk, interrupt, pause, resume, playback, playback label, chip, status, data-state
  const table = [
    ["Narrating", "Generating", true, true, true, false, true, "Stop narration", "NARRATING", "Narrating", "Narrating"],
    ["Answering", "Listening", true, true, true, false, true, "Stop narration", "ANSWERING", "Answering", "Answering"],
    ["Listening", "Ducked", true, true, true, false, true, "Stop narration", "LISTENING", null, "Listening"],
    ["Ducked", "Narrating", true, true, true, false, true, "Stop narration", "LISTENING", null, "Ducked"],
    ["Generating", "AwaitingMode", false, false, true, false, false, "Stop narration", "GENERATING", "Preparing narration", "Generating"],
    ["Analysing", "Loading", false, false, true, false, false, "Stop narration", "ANALYSING", "Analyzing", "Analysing"],
    ["AwaitingMode", "Analysing", false, false, false, false, false, "Stop narration", "READY", "Analysis complete", "AwaitingMode"],
    // Nothing plays: a question is asked, not interrupting anything.
    ["Paused(Narration)", "Narrating", true, false, false, true, true, "Resume here", "PAUSED", "Paused", "Paused"],
    ["Paused(Generating)", "Generating", false, false, false, true, false, "Stop narration", "PAUSED", "Paused", "Paused"],
    ["Idle", "Narrating", true, false, false, false, false, "Stop narration", "IDLE", null, "Idle"],
    ["Error(Storage)", "Narrating", false, false, false, false, false, "Stop narration", "LIBRARY PROBLEM", null, "Error"],
  ];
  for (const [state, previous, talk, interrupt, pause, resume, playback, label, pill, status, dataState] of table) {
    const view = stateView(state, previous, idle);
    assert.deepEqual(
      [view.buttons.talk, view.buttons.pause, view.buttons.resume, view.buttons.playback, view.buttons.playbackLabel],
      [talk, pause, resume, playback, label],
      state,
    );
    assert.equal(view.buttons.interrupt, interrupt, state);
    assert.equal(view.pill, pill, state);
    assert.equal(view.status, status, state);
    assert.equal(view.dataState, dataState, state);
    assert.equal(view.answering, state === "Answering", state);
  }
});

test("a watched start: chip, status, early narrating and error states", () => {
  const watched = { ...idle, watched: true, watchedPage: 12 };
  assert.equal(stateView("Generating", "Idle", watched).pill, "STARTING");
  assert.equal(stateView("Idle", "Idle", watched).pill, "STARTING");
  assert.equal(stateView("Generating", "Idle", watched).status, "Starting");
  assert.equal(stateView("Generating", "Idle", watched).activity, null, "the start watchdog writes the badge");
  assert.equal(stateView("Narrating", "Narrating", { ...watched, watchedForMs: 2500 }).finishWatchedStart, true);
  assert.equal(stateView("Narrating", "Generating", { ...watched, watchedForMs: 1500 }).finishWatchedStart, false);
  assert.equal(stateView("Error(PreparationFailed)", "Generating", watched).failWatchedStart, true);
  assert.equal(stateView("Error(PreparationFailed)", "Generating", idle).failWatchedStart, false);
});

test("a start after a failure is not failed by the session's report of that failure", () => {
  const after = { ...idle, watched: true, watchedPage: 195, staleError: "Error(PreparationFailed)" };
  const stale = stateView("Error(PreparationFailed)", "Error(PreparationFailed)", after);
  assert.equal(stale.failWatchedStart, false);
  assert.equal(stale.pill, "STARTING");
  // Another failure, or the same one once the session has moved on, fails it.
  assert.equal(stateView("Error(ImportFailed)", "Error(PreparationFailed)", after).failWatchedStart, true);
  assert.equal(stateView("Error(PreparationFailed)", "Generating", { ...after, staleError: null }).failWatchedStart, true);
});

test("transitions happen once", () => {
  assert.equal(stateView("Paused(Narration)", "Narrating", idle).enteredPause, true);
  assert.equal(stateView("Paused(Narration)", "Paused(Narration)", idle).enteredPause, false);
  assert.equal(stateView("Narrating", "Generating", idle).startCalm, true);
  assert.equal(stateView("Narrating", "Narrating", idle).startCalm, false);
  assert.equal(stateView("Answering", "Listening", idle).openAnswer, true);
  assert.equal(stateView("Answering", "Answering", idle).openAnswer, false);
  assert.equal(stateView("Analysing", "Loading", idle).analysisStarted, true);
  assert.equal(stateView("Answering", "Answering", idle).endCalm, true);
});

test("the now-studying button shows only for an active study in a studying state", () => {
  assert.equal(stateView("Generating", "Idle", idle).buttons.showStudy, true);
  assert.equal(stateView("Paused(Narration)", "Narrating", idle).buttons.showStudy, true);
  assert.equal(stateView("Listening", "Ducked", idle).buttons.showStudy, null);
  assert.equal(stateView("Narrating", "Idle", { ...idle, activeStudyBook: null }).buttons.showStudy, null);
});

test("a question can be asked while narrating, answering, paused narration, or idle on a page", () => {
  assert.equal(canAskQuestion("Narrating", null, 0), true);
  assert.equal(canAskQuestion("Paused(Narration)", null, 0), true);
  assert.equal(canAskQuestion("Idle", 4, 2), true);
  assert.equal(canAskQuestion("Idle", 4, 0), false);
  assert.equal(canAskQuestion("Idle", null, 2), false);
  assert.equal(canAskQuestion("Generating", 4, 2), false);
});

test("activity labels", () => {
  assert.equal(activityLabel("Loading", idle), "Opening your document…");
  assert.equal(activityLabel("Analysing", { ...idle, analysisSeconds: 7.9 }), "Reading 40 pages and building the summary and key ideas · 7s");
  assert.equal(
    activityLabel("Analysing", { ...idle, pageCount: 0, analysisSeconds: 21 }),
    "Still analyzing all pages · 21s. Narration starts after analysis and style selection.",
  );
  assert.equal(activityLabel("Analysing", { ...idle, analysisSeconds: -3 }), "Reading 40 pages and building the summary and key ideas · 0s");
  assert.equal(activityLabel("Generating", idle), "Getting the next part ready…");
  assert.equal(activityLabel("Answering", idle), "Preparing your answer…");
  assert.equal(activityLabel("Narrating", idle), null);
});

test("the talk control's look", () => {
  assert.equal(talkLook("Listening", {}), "listening");
  assert.equal(talkLook("Ducked", {}), "listening");
  assert.equal(talkLook("Answering", { answerTextArrived: false }), "thinking");
  assert.equal(talkLook("Answering", { answerTextArrived: true }), "resting");
  assert.equal(talkLook("Narrating", {}), "resting");
  assert.equal(talkLook("Narrating", { holdPressed: true }), null);
  assert.equal(talkLook("Narrating", { interviewRunning: true }), null);
});

test("state families drop the parenthesis", () => {
  assert.equal(stateFamily("Paused(Narration)"), "Paused");
  assert.equal(stateFamily("Error(AudioDevice)"), "Error");
  assert.equal(stateFamily("Narrating"), "Narrating");
});

// Every state text the study session sends, as the core declares them.
function sessionStateTexts() {
  const header = readFileSync(new URL("../../../components/runtime/controller/ui_texts.h", import.meta.url), "utf8");
  return [...header.matchAll(/kState\w+ = "([^"]+)"/g)].map((m) => m[1]);
}

test("the state chip says every state in words, never by its name", () => {
  const words = {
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
    "Paused(Analysing)": "PAUSED",
    "Paused(Generating)": "PAUSED",
    "Paused(Narration)": "PAUSED",
    "Error(ImportFailed)": "BOOK NOT READ",
    "Error(ModelMissing)": "CAN'T LISTEN",
    "Error(PreparationFailed)": "PAGE NOT READY",
    "Error(AudioDevice)": "NO SOUND",
    "Error(Storage)": "LIBRARY PROBLEM",
    // States this page does not know yet.
    "Error(SomethingNew)": "NEEDS ATTENTION",
    "Paused(SomethingNew)": "PAUSED",
    SomethingNew: "WORKING",
  };
  const sent = sessionStateTexts();
  assert.equal(sent.length, 18, "the core's state texts were read");
  for (const state of sent) assert.ok(Object.hasOwn(words, state), `${state} has words of its own here`);
  for (const [state, pill] of Object.entries(words)) {
    assert.equal(statePillText(state, false), pill, state);
    assert.equal(stateView(state, "Narrating", idle).pill, pill, state);
    assert.doesNotMatch(pill, /[()]/, state);
    if (/[a-z][A-Z]|\(/.test(state)) assert.notEqual(pill, state.toUpperCase(), state);
  }
});
