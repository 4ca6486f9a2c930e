// The study session's start message as the learner sees it. The core's hint
// for a fresh session ("Models warmed…") names no book and tells what the
// library's own empty shelf already asks for, so it is not shown; any other
// message is shown as it is.
export const kFirstBookHint = "Models warmed. Import a PDF or text file to begin.";

export function startToastText(message) {
  const text = String(message ?? "");
  return text === kFirstBookHint ? "" : text;
}
