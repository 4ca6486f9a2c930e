// The three looks of the hold-to-ask controls: listening, thinking, resting.
import { $, pageState, setText } from "../base/base.js";
import { studySession } from "../models/models.js";

const kLookClasses = ["active", "listening", "thinking"];

export function applyTalkLook(mode, label) {
  const talk = $("talkButton");
  const talkLabel = $("talkLabel");
  const interrupt = $("visualInterruptButton");
  const answering = studySession.state === "Answering";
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
  // Applied on every state report: only what changed is written, since each
  // write repaints the controls row.
  for (const button of [talk, interrupt]) {
    if (!button) continue;
    for (const look of kLookClasses) {
      if (button.classList.contains(look) !== looks.includes(look)) button.classList.toggle(look, looks.includes(look));
    }
  }
  setText(talkLabel, talkText);
  setText(interrupt, interruptText);
}
