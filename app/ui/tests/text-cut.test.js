import { test } from "node:test";
import assert from "node:assert/strict";
import { cutText } from "../lib/text-cut.js";

test("a cut never falls inside a surrogate pair", () => {
  const grin = "\u{1F600}";
  const long = "a".repeat(119) + grin + " Water cycle notes";
  const cases = [
    // [text, limit, expected]
    [long, 120, "a".repeat(119)],
    [long, 121, "a".repeat(119) + grin],
    [long, 119, "a".repeat(119)],
    [grin, 1, ""],
    [grin + grin, 3, grin],
    ["plain text", 5, "plain"],
    ["short", 120, "short"],
    ["", 10, ""],
    ["abc", 0, ""],
    // Half a pair already in the text is left to the core; only the cut is kept whole.
    ["a\ud83d" + "b", 2, "a\ud83d"],
    ["\ude00xyz", 1, "\ude00"],
    [null, 5, ""],
    [42, 1, "4"],
  ];
  for (const [text, limit, expected] of cases) {
    assert.equal(cutText(text, limit), expected, `${JSON.stringify(text)} to ${limit}`);
  }
  for (let limit = 0; limit <= long.length; limit += 1) {
    const cut = cutText(long, limit);
    assert.ok(cut.length <= limit && long.startsWith(cut));
    assert.equal(cut, cut.toWellFormed(), `cut to ${limit}`);
  }
});
