import { test } from "node:test";
import assert from "node:assert/strict";
import { library, openBookStage } from "../page/models/models.js";

test("the book flies home only when a listed book is out, and the stage hears the ask", async () => {
  await library.replace([{ id: 4, title: "Water" }]);
  let heard = 0;
  const stop = openBookStage.on("toShelf", () => (heard += 1));
  const cases = [
    ["nothing out", null, false],
    ["a listed book out", 4, true],
    ["a book out that the library no longer lists", 9, false],
  ];
  for (const [name, out, flies] of cases) {
    openBookStage.markOut(out);
    const before = heard;
    assert.equal(openBookStage.toShelf(), flies, name);
    assert.equal(heard - before, flies ? 1 : 0, name);
  }
  openBookStage.markOut(undefined);
  assert.equal(openBookStage.outId, null, "no book is out once none is marked");
  stop();
});
