import { test } from "node:test";
import assert from "node:assert/strict";
import { isPreparing, kMiniTip, kMiniTipPaused, miniTipText, playerView, playerVisible, skeletonText } from "../lib/mini-player.js";

test("the player shows only while a lesson plays with the reader and the stage closed", () => {
  const base = { inLibrary: true, running: true, state: "Narrating", readerOpen: false, stageOpen: false, workspaceVisible: true };
  assert.equal(playerVisible(base), true);
  for (const [change, why] of [
    [{ stageOpen: true }, "stage open"],
    [{ state: "Idle" }, "session idle"],
    [{ readerOpen: true }, "reader open"],
    [{ running: false }, "no session"],
    [{ inLibrary: false }, "book not listed"],
    [{ workspaceVisible: false }, "workspace hidden"],
    [{ state: "Loading" }, "preparing"],
  ]) assert.equal(playerVisible({ ...base, ...change }), false, why);
  for (const state of ["Resuming", "Ducked", "Listening", "Answering", "Paused(Narration)", "Generating"]) assert.equal(playerVisible({ ...base, state }), true, state);
});

test("the player's caption, button and hint follow the state", () => {
  const common = { heard: "", answer: "", sentence: "Rain falls.", title: "Weather", keys: ["Ctrl", "Space"] };
  const rows = [
    ["Narrating", "playing", "Rain falls.", "Pause narration", true, "Hold Ctrl + Space to ask"],
    ["Listening", "listening", "Listening…", "Pause narration", true, "Listening… release to ask"],
    ["Ducked", "listening", "Listening…", "Pause narration", true, "Listening… release to ask"],
    ["Answering", "answering", "Thinking about your question…", "Pause narration", true, "Hold Ctrl + Space to interrupt"],
    ["Paused(Narration)", "paused", "Rain falls.", "Resume narration", true, "Hold Ctrl + Space to ask"],
    ["Generating", "playing", "Preparing the next part…", "Pause narration", false, "Hold Ctrl + Space to ask"],
  ];
  for (const [state, kind, caption, label, enabled, hint] of rows) {
    const view = playerView({ ...common, state });
    assert.deepEqual([view.kind, view.caption, view.playLabel, view.playEnabled, view.hint], [kind, caption, label, enabled, hint], state);
  }
  assert.equal(playerView({ ...common, state: "Listening", heard: "what is rain" }).caption, "what is rain");
  assert.equal(playerView({ ...common, state: "Answering", answer: "Rain is" }).caption, "Rain is");
  assert.equal(playerView({ ...common, state: "Narrating", sentence: "" }).caption, "Weather");
  assert.equal(playerView({ ...common, state: "Paused(Narration)" }).playIcon, "play");
});

test("preparation and its skeleton text", () => {
  assert.equal(isPreparing({ activeBook: 3, state: "Analysing", pagePreparing: false }), true);
  assert.equal(isPreparing({ activeBook: null, state: "Analysing", pagePreparing: false }), false);
  assert.equal(isPreparing({ activeBook: 3, state: "Narrating", pagePreparing: true }), false);
  assert.equal(isPreparing({ activeBook: null, state: "Ducked", pagePreparing: true }), true);
  assert.equal(skeletonText({ saved: true, state: "Loading" }), "Opening saved narration…");
  assert.equal(skeletonText({ saved: false, state: "Analysing" }), "Reading the chapter and finding its key points…");
  assert.equal(skeletonText({ saved: false, state: "Loading" }), "Opening your book…");
  assert.equal(skeletonText({ saved: false, state: "Generating" }), "Preparing the narration and key points…");
  assert.equal(skeletonText({ saved: false, state: "Generating", stillWriting: true }),
    "The tutor is still writing this page. A model on your own computer can take a minute or more.");
});

test("the first closed reader's tip says paused narration is paused", () => {
  assert.equal(miniTipText("Narrating"), kMiniTip);
  assert.equal(miniTipText("Answering"), kMiniTip);
  assert.equal(miniTipText("Paused(Narration)"), kMiniTipPaused);
  assert.match(kMiniTipPaused, /^Paused\. Click the bar/);
});
