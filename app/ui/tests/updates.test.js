import { test } from "node:test";
import assert from "node:assert/strict";
import {
  friendlyUpdateError,
  isStoreBuild,
  narrationWarning,
  noteBlocks,
  pillProgressLabel,
  releaseDateText,
  sheetLabels,
  sheetMetaText,
  sheetProgress,
  sizeText,
  timeLeftText,
} from "../lib/updates.js";

test("sizes and time left read at their thresholds", () => {
  const sizes = [[0, "0 KB"], [-5, "0 KB"], [999_499, "999 KB"], [1_000_000, "1.0 MB"], [99_950_000, "100.0 MB"],
    [100_000_000, "100 MB"], [999_999_999, "1000 MB"], [1_000_000_000, "1.00 GB"], [2_345_678_901, "2.35 GB"]];
  for (const [bytes, text] of sizes) assert.equal(sizeText(bytes), text, String(bytes));
  const times = [[NaN, ""], [Infinity, ""], [0, ""], [-3, ""], [49, "less than a minute left"], [50, "about 1 min left"],
    [3569, "about 59 min left"], [3570, "about 1 h left"], [5400, "about 1.5 h left"]];
  for (const [seconds, text] of times) assert.equal(timeLeftText(seconds), text, String(seconds));
});

test("release notes keep their first 14 lines as headings, lists and paragraphs", () => {
  const body = Array.from({ length: 20 }, (_, i) => `- change ${i + 1}`).join("\n");
  const blocks = noteBlocks(body);
  assert.equal(blocks.length, 1);
  assert.deepEqual(blocks[0].list, Array.from({ length: 14 }, (_, i) => `change ${i + 1}`));

  assert.deepEqual(noteBlocks("## What’s new\n\n  * **Faster** start  \n• Quieter fans\nThanks to **everyone**\n- one more\n####### not a heading"), [
    { heading: "What’s new" },
    { list: ["Faster start", "Quieter fans"] },
    { paragraph: "Thanks to everyone" },
    { list: ["one more"] },
    { paragraph: "####### not a heading" },
  ]);
  assert.deepEqual(noteBlocks("  \n\n"), [{ paragraph: "Fixes and improvements." }]);
  assert.deepEqual(noteBlocks(null), [{ paragraph: "Fixes and improvements." }]);
});

test("the meta line shows a readable release date and nothing for an unreadable one", () => {
  assert.equal(releaseDateText("2026-03-12 12:00:00 +00:00"), "12 Mar 2026");
  assert.equal(releaseDateText("2026-11-02T12:00:00Z"), "2 Nov 2026");
  assert.equal(releaseDateText("soon"), "");
  assert.equal(releaseDateText(null), "");
  assert.equal(sheetMetaText("0.1.77", "2026-03-12 12:00:00 +00:00"), "You have 0.1.77 · released 12 Mar 2026");
  assert.equal(sheetMetaText(null, "soon"), "A newer version");
});

test("friendly install errors are tried in order", () => {
  const cases = [
    ["error sending request for url", true, "You’re offline"],
    ["Operation timed out", true, "You’re offline"],
    ["anything", false, "You’re offline"],
    ["signature verification failed", true, "This update couldn’t be verified"],
    ["Invalid PUBKEY", true, "This update couldn’t be verified"],
    ["Access is denied.", true, "Windows blocked the installer"],
    ["needs elevation", true, "Windows blocked the installer"],
    ["network signature", true, "You’re offline"],
    ["disk full", true, "The update didn’t install"],
  ];
  for (const [error, online, title] of cases) assert.equal(friendlyUpdateError(error, online).title, title, error);
  const long = "x".repeat(200);
  assert.equal(friendlyUpdateError(new Error(long)).text, `Try again in a moment. Your books and notes are safe. (${"x".repeat(140)})`);
  assert.equal(friendlyUpdateError(null).text, "Try again in a moment. Your books and notes are safe.");
});

test("download progress: the pill stops at 99 %, the sheet paints bytes, percent and time left", () => {
  assert.equal(pillProgressLabel(0, 0), "Updating…");
  assert.equal(pillProgressLabel(995, 1000), "Updating 99%");
  assert.equal(pillProgressLabel(1000, 1000), "Updating 99%");
  assert.equal(pillProgressLabel(500, 1000), "Updating 50%");

  assert.deepEqual(sheetProgress(0, 0, 0), { percent: 0, width: 18, indeterminate: true, stats: "Starting download…", percentLine: "" });
  assert.deepEqual(sheetProgress(2_000_000, 0, 3), { percent: 0, width: 18, indeterminate: true, stats: "Downloading 2.0 MB", percentLine: "" });
  assert.deepEqual(sheetProgress(5_000_000, 20_000_000, 1), {
    percent: 25, width: 25, indeterminate: false, stats: "Downloading 5.0 MB of 20.0 MB", percentLine: "25%",
  });
  // 10 MB in 10 s, 10 MB left: about 10 s.
  assert.equal(sheetProgress(10_000_000, 20_000_000, 10).percentLine, "50% · less than a minute left");
  assert.equal(sheetProgress(20_000_000, 20_000_000, 10).percentLine, "100%");
});

test("sheet labels, the narration warning and store builds", () => {
  assert.deepEqual(sheetLabels("ready"), { button: "Install and restart", eyebrow: "Update available" });
  assert.deepEqual(sheetLabels("installing"), { button: "Installing…", eyebrow: "Update available" });
  assert.deepEqual(sheetLabels("restarting"), { button: "Restarting…", eyebrow: "Almost done" });
  assert.deepEqual(sheetLabels("error"), { button: "Try again", eyebrow: "Update paused" });
  assert.equal(narrationWarning("ready", 4, "Narrating"), true);
  assert.equal(narrationWarning("ready", 4, "Listening"), true);
  assert.equal(narrationWarning("ready", 4, "Paused"), false);
  assert.equal(narrationWarning("ready", null, "Narrating"), false);
  assert.equal(narrationWarning("error", 4, "Answering"), false);
  assert.equal(isStoreBuild("store", ""), true);
  assert.equal(isStoreBuild("direct", "STORE"), true);
  assert.equal(isStoreBuild("direct", undefined), false);
});
