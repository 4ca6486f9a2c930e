// The three looks of the hold-to-ask controls: listening, thinking, resting.
import { $, pageState } from "../base/base.js";

const kLookClasses = ["active", "listening", "thinking"];

export function applyTalkLook(mode, label) {
  const talk = $("talkButton");
  const talkLabel = $("talkLabel");
  const interrupt = $("visualInterruptButton");
  const answering = pageState.currentState === "Answering";
  for (const button of [talk, interrupt]) button?.classList.remove(...kLookClasses);
  let talkText;
  let interruptText;
  if (mode === "listening") {
    for (const button of [talk, interrupt]) button?.classList.add("active", "listening");
    talkText = label || "Listening…";
    interruptText = "Listening… release to ask";
  } else if (mode === "thinking") {
    for (const button of [talk, interrupt]) button?.classList.add("thinking");
    talkText = label || "Preparing answer…";
    interruptText = "Preparing answer…";
  } else {
    talkText = answering ? "Hold to interrupt" : "Hold to ask";
    interruptText = answering ? "Hold to interrupt answer" : "Hold to interrupt narration";
  }
  if (talkLabel) talkLabel.textContent = talkText;
  if (interrupt) interrupt.textContent = interruptText;
}
