// The study session's start message as the learner sees it. Its hint to
// import a first book is left out once a book is on the shelf or open in the
// reader; any other message is shown as it is.
export const kFirstBookHint = "Models warmed. Import a PDF or text file to begin.";

export function startToastText(message, { booksListed = 0, bookOpen = false } = {}) {
  const text = String(message ?? "");
  if (text === kFirstBookHint && (booksListed > 0 || bookOpen)) return "";
  return text;
}
