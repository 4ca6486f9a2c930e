import { test } from "node:test";
import assert from "node:assert/strict";
import { kFirstBookHint, startToastText } from "../lib/start-message.js";

test("the start message leaves out the first-book hint once a book is there", () => {
  const cases = [
    [kFirstBookHint, { booksListed: 0, bookOpen: false }, kFirstBookHint],
    [kFirstBookHint, { booksListed: 1, bookOpen: false }, ""],
    [kFirstBookHint, { booksListed: 0, bookOpen: true }, ""],
    [kFirstBookHint, { booksListed: 3, bookOpen: true }, ""],
    ["Quorindel is ready.", { booksListed: 3, bookOpen: true }, "Quorindel is ready."],
    [null, { booksListed: 0 }, ""],
  ];
  for (const [message, state, shown] of cases) assert.equal(startToastText(message, state), shown, JSON.stringify(state));
});
