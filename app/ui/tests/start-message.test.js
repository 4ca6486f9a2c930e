import { test } from "node:test";
import assert from "node:assert/strict";
import { kFirstBookHint, startToastText } from "../lib/start-message.js";

test("the start message leaves out the core's first-book hint and shows any other", () => {
  const cases = [
    [kFirstBookHint, ""],
    ["Quorindel is ready.", "Quorindel is ready."],
    [null, ""],
  ];
  for (const [message, shown] of cases) assert.equal(startToastText(message), shown, String(message));
});
