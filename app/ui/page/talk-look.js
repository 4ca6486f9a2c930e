// The three looks of the hold-to-ask controls: listening, thinking, resting.
import { $, setText } from "./dom.js";
import { pageState } from "./shared-state.js";

const kLookClasses = ["active", "listening", "thinking"];

export function applyTalkLook(mode, label) {
  const talk = $("talkButton");
  const talkLabel = $("talkLabel");
  const interrupt = $("visualInterruptButton");
  const answering = pageState.currentState === "Answering";
  let looks = [];
  let talkText;
  let interruptText;
  if (mode === "listening") {
    looks = ["active", "listening"];
    talkText = label || "Listening…";
    interruptText = "Listening… release to ask";
  } else if (mode === "thinking") {
    looks = ["thinking"];
    talkText = label || "Preparing answer…";
    interruptText = "Preparing answer…";
  } else {
    talkText = answering ? "Hold to interrupt" : "Hold to ask";
    interruptText = answering ? "Hold to interrupt answer" : "Hold to interrupt narration";
  }
  // Every state report comes here: only what changes is written.
  for (const button of [talk, interrupt]) {
    for (const look of kLookClasses) button?.classList.toggle(look, looks.includes(look));
  }
  if (talkLabel) setText(talkLabel, talkText);
  if (interrupt) setText(interrupt, interruptText);
}
