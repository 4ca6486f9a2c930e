import { test } from "node:test";
import assert from "node:assert/strict";
import { setInvoke } from "../page/base/bridge.js";
import { library, narrated, studySession } from "../page/models/models.js";

// The core as the models see it: the listed books and each book's narrated
// pages, answered through the page's own binding.
function core({ books, pages = {} }) {
  const asked = [];
  setInvoke((command, args) => {
    asked.push(command);
    if (command === "recent_books") return Promise.resolve(books);
    if (command === "narrated_pages") return Promise.resolve(pages[args.bookId] ?? []);
    return Promise.reject(`no ${command} here`);
  });
  return asked;
}

const water = { id: 4, title: "Water", page_count: 12 };
const stone = { id: 9, title: "Stone", page_count: 30 };

test("a position in a book the page did not open opens it with the library's page count and share", async () => {
  core({ books: [water, stone], pages: { 4: [1, 2, 3] } });
  studySession.reset();
  await library.reload();
  const heard = [];
  const stop = studySession.on("changed", ({ what }) => heard.push(what));
  try {
    // The open_book command sent past the page: the first the page hears is a sentence.
    studySession.moveTo({ bookId: 4, page: 9, sentence: "Rain falls.", sentenceIndex: 2 });
    assert.deepEqual(
      [studySession.bookId, studySession.page, studySession.pageCount, studySession.sentence, studySession.sentenceIndex],
      [4, 9, 12, "Rain falls.", 2],
    );
    assert.deepEqual(studySession.range, { startPage: null, endPage: null });
    await narrated.load(4);
    assert.equal(studySession.progress, 25);
    assert.deepEqual(heard.slice(0, 2), ["book", "position"]);
    assert.ok(heard.includes("progress"));
  } finally {
    stop();
  }
});

test("opening, picking and counting keep to the book they are about", async () => {
  core({ books: [{ ...water, page_count: 0 }, stone] });
  studySession.reset();
  await library.reload();
  studySession.openBook({ id: 4 }, { startPage: 3, endPage: 6 }, { mode: "brief" });
  assert.deepEqual([studySession.bookId, studySession.pageCount, studySession.mode], [4, 0, "brief"]);
  assert.deepEqual(studySession.range, { startPage: 3, endPage: 6 });
  // Another book in hand leaves the open one alone, and its counts and sections are not the session's.
  studySession.pick(stone);
  studySession.setPageCount(9, 30);
  studySession.setSections(4, [{ title: "Rain", start_page: 1, end_page: 6 }]);
  assert.deepEqual([studySession.bookId, studySession.pickedId, studySession.pageCount], [4, 9, 0]);
  assert.equal(studySession.sections.length, 1);
  studySession.setSections(12, [{}, {}]);
  assert.equal(studySession.sections.length, 1);
  // The list read again carries the open book's page count.
  core({ books: [water, stone] });
  await library.reload();
  assert.equal(studySession.pageCount, 12);
  // Opened again without a count, the count it had stays; the position starts over.
  studySession.moveTo({ page: 5 });
  studySession.openBook({ id: 4, page_count: 0 }, null);
  assert.deepEqual([studySession.page, studySession.pageCount, studySession.mode], [0, 12, "brief"]);
  // A deleted book is neither open nor picked.
  studySession.pick(water);
  await studySession.forgetBook(4);
  assert.deepEqual([studySession.bookId, studySession.pickedId], [null, null]);
});

test("the library keeps its list when a read fails, and reloads asked for at once share one more read", async () => {
  const asked = core({ books: [water] });
  await library.reload();
  asked.length = 0;
  const reads = [library.reload(), library.reload(), library.reload()];
  assert.deepEqual(await Promise.all(reads), [true, true, true]);
  assert.equal(asked.filter((c) => c === "recent_books").length, 2);
  setInvoke(() => Promise.reject("the core stopped"));
  const logged = console.error;
  console.error = () => {};
  try {
    assert.equal(await library.reload(), false);
  } finally {
    console.error = logged;
  }
  assert.deepEqual(library.books.map((b) => b.id), [4]);
  setInvoke(null);
});

test("a study asked for from below picks its book before the study start hears it, and waits for the start", async () => {
  core({ books: [water, stone] });
  studySession.reset();
  await library.reload();
  const heard = [];
  let finish;
  const stop = studySession.on("studyAsked", (asked) => {
    heard.push({ picked: studySession.pickedId, ...asked });
    return new Promise((resolve) => (finish = resolve));
  });
  try {
    let answered = false;
    const asking = studySession.askToStudy(9, { startPage: 4, endPage: 7 }, { skipStoryChooser: true }).then(() => (answered = true));
    assert.deepEqual(heard, [{ picked: 9, startPage: 4, endPage: 7, options: { skipStoryChooser: true } }]);
    await Promise.resolve();
    assert.equal(answered, false, "the ask waits for the start");
    finish();
    await asking;
    assert.equal(answered, true);
    // Open ends ask for the saved place or the whole book.
    const second = studySession.askToStudy(4);
    finish();
    await second;
    assert.deepEqual(heard[1], { picked: 4, startPage: null, endPage: null, options: {} });
  } finally {
    stop();
    setInvoke(null);
  }
});
