// Where a failure's text goes and in which words.
export const kRestoreMessage = "Your library needs to be restored. Sign in and connect to the internet, then try again.";
export const kAuthRetryWindowMs = 15000;

const kDamagedLibrary = ["database disk image", "local database integrity", "local library is damaged"];

// What the start-up screen says for a failed session start: a damaged
// library asks for a restore, any other error is shown as it is.
export function launchFailureMessage(text) {
  const lower = String(text).toLowerCase();
  return kDamagedLibrary.some((marker) => lower.includes(marker)) ? kRestoreMessage : String(text);
}

export function isExpiredSignIn(text) {
  const lower = String(text).toLowerCase();
  return lower.includes("http 401") || lower.includes("session expired");
}

// Whether an Error event should ask for a forced sign-in refresh instead of
// being shown: at most one refresh per 15 s, and only with a backend.
export function wantsSignInRefresh(text, { refreshAvailable, lastRetryAt, now }) {
  if (!refreshAvailable || !isExpiredSignIn(text)) return false;
  return !(typeof lastRetryAt === "number" && now - lastRetryAt < kAuthRetryWindowMs);
}

// The retry bar shows the error when a start is being watched or the text
// itself offers a retry; everything else is a toast.
export function errorPlacement(text, watched) {
  return watched || /tap retry/i.test(String(text)) ? "bar" : "toast";
}

// The text without the sentence " Tap Retry to try again." (any spacing, with
// or without the final point).
export function withoutTapRetry(text) {
  return String(text).replace(/\s*Tap\s+Retry\s+to\s+try\s+again\s*\.?/gi, "").trim();
}

// A failure that names pages which are never taught (front matter, or no
// readable lesson text): the same start fails the same way, so Retry
// cannot help.
export function retryCannotHelp(text) {
  return /front matter|no readable lesson text/i.test(String(text));
}
