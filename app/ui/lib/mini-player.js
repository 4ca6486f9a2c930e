// What the mini player and the preparation shimmer show, from the page's
// state: whether they are visible and the player's texts and controls.
export const kPlayerStates = new Set(["Narrating", "Resuming", "Ducked", "Listening", "Answering", "Paused(Narration)", "Generating"]);
export const kPreparingStates = new Set(["Loading", "Analysing", "Generating"]);
const kPlayable = new Set(["Narrating", "Resuming", "Ducked", "Listening", "Answering", "Paused(Narration)"]);

export function isPreparing({ activeBook, state, pagePreparing }) {
  if (activeBook !== null && activeBook !== undefined && kPreparingStates.has(state)) return true;
  return Boolean(pagePreparing) && state !== "Narrating";
}

// `stillWriting`: the tutor has written no words of the page for a while.
export function skeletonText({ saved, state, stillWriting = false }) {
  if (saved) return "Opening saved narration…";
  if (stillWriting) return "The tutor is still writing this page. A model on your own computer can take a minute or more.";
  if (state === "Analysing") return "Reading the chapter and finding its key points…";
  if (state === "Loading") return "Opening your book…";
  return "Preparing the narration and key points…";
}

export function playerVisible({ inLibrary, running, state, readerOpen, stageOpen, workspaceVisible }) {
  return Boolean(inLibrary && running && kPlayerStates.has(state) && !readerOpen && !stageOpen && workspaceVisible);
}

export function playerKind(state) {
  if (state === "Listening" || state === "Ducked") return "listening";
  if (state === "Answering") return "answering";
  if (state === "Paused(Narration)") return "paused";
  return "playing";
}

// The player's caption, play button and hint.
export function playerView({ state, heard = "", answer = "", sentence = "", title = "", keys = ["Alt"] }) {
  const kind = playerKind(state);
  let caption;
  if (kind === "listening") caption = heard || "Listening…";
  else if (kind === "answering") caption = answer || "Thinking about your question…";
  else if (state === "Generating") caption = "Preparing the next part…";
  else caption = sentence || title;
  const paused = kind === "paused";
  const names = (Array.isArray(keys) && keys.length ? keys : ["Alt"]).join(" + ");
  let hint = `Hold ${names} to ask`;
  if (kind === "listening") hint = "Listening… release to ask";
  else if (kind === "answering") hint = `Hold ${names} to interrupt`;
  return {
    kind,
    caption,
    playIcon: paused ? "play" : "pause",
    playLabel: paused ? "Resume narration" : "Pause narration",
    playEnabled: kPlayable.has(state),
    hint,
  };
}

export const kMiniTip = "Still playing. Click the bar at the bottom to go back to the page.";
export const kMiniTipPaused = "Paused. Click the bar at the bottom to go back to the page.";

// The tip of the first reader closed during a study: narration that waits
// paused is not said to be playing.
export function miniTipText(state) {
  return state === "Paused(Narration)" ? kMiniTipPaused : kMiniTip;
}
