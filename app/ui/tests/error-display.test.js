import { test } from "node:test";
import assert from "node:assert/strict";
import {
  errorPlacement,
  isExpiredSignIn,
  kRestoreMessage,
  launchFailureMessage,
  retryCannotHelp,
  wantsSignInRefresh,
  withoutTapRetry,
} from "../lib/error-display.js";

test("a damaged library asks for a restore; other start errors are shown as they are", () => {
  const table = [
    ["database disk image is malformed", kRestoreMessage],
    ["Could not open library: DATABASE DISK IMAGE is malformed", kRestoreMessage],
    ["local database integrity check failed: row 3 missing", kRestoreMessage],
    ["The local library is damaged and no verified backup is available. The original files have been preserved.", kRestoreMessage],
    ["The voice runtime is not installed for this computer. Complete voice setup and try again.",
      "The voice runtime is not installed for this computer. Complete voice setup and try again."],
    ["Invalid account identifier.", "Invalid account identifier."],
  ];
  for (const [error, shown] of table) assert.equal(launchFailureMessage(error), shown, error);
});

test("expired sign-ins refresh at most once per 15 s and only with a refresh", () => {
  assert.equal(isExpiredSignIn("Tutor request failed: HTTP 401"), true);
  assert.equal(isExpiredSignIn("Your Session Expired"), true);
  assert.equal(isExpiredSignIn("HTTP 500"), false);
  const text = "HTTP 401 from the tutor";
  assert.equal(wantsSignInRefresh(text, { refreshAvailable: true, lastRetryAt: undefined, now: 100000 }), true);
  assert.equal(wantsSignInRefresh(text, { refreshAvailable: true, lastRetryAt: 100000, now: 110000 }), false, "10 s later");
  assert.equal(wantsSignInRefresh(text, { refreshAvailable: true, lastRetryAt: 100000, now: 115000 }), true);
  assert.equal(wantsSignInRefresh(text, { refreshAvailable: false, lastRetryAt: undefined, now: 100000 }), false);
  assert.equal(wantsSignInRefresh("HTTP 500", { refreshAvailable: true, now: 1 }), false);
});

test("errors go to the retry bar when a start is watched or the text offers a retry", () => {
  const prepared = "Page 12 couldn't be prepared in time. Tap Retry to try again.";
  const noNarration = "No playable narration is available at this position. Choose a lesson chapter or tap Retry.";
  assert.equal(errorPlacement(prepared, false), "bar");
  assert.equal(withoutTapRetry(prepared), "Page 12 couldn't be prepared in time.");
  assert.equal(errorPlacement(noNarration, false), "bar");
  assert.equal(withoutTapRetry(noNarration), noNarration);
  assert.equal(errorPlacement("Microphone unavailable", true), "bar");
  assert.equal(errorPlacement("Microphone unavailable", false), "toast");
  for (const variant of ["Late.  Tap Retry to try again", "Late. tap retry  to try again .", "Late.Tap Retry to try again."])
    assert.equal(withoutTapRetry(variant), "Late.", variant);
});

test("Retry is offered only where the same start can go otherwise", () => {
  const cases = [
    ["Couldn't prepare page 17: Pages 17–21 are front matter, such as a preface or contents, which is not taught as a lesson. Choose a chapter after it", true],
    ["Couldn't prepare page 3: No readable lesson text is available in the selected page range. Check the source PDF or choose another chapter", true],
    ["Couldn't prepare page 191: HTTP 500: The tutor is unavailable", false],
    ["Starting page 12 is taking much longer than it should.", false],
    ["No playable narration is available at this position. Choose a lesson chapter or tap Retry.", false],
    ["No readable study text was found on pages 4–6. Try another page while text recognition finishes.", false],
  ];
  for (const [text, cannot] of cases) assert.equal(retryCannotHelp(text), cannot, text);
});
