import { test } from "node:test";
import assert from "node:assert/strict";
import {
  BOOK_SWATCHES,
  BookLooks,
  isLightHex,
  kSwatchIndex,
  leanIndex,
  mixHash,
  publisherLine,
  resolveLook,
  shade,
  spineBox,
  spineVars,
  statePillWord,
} from "../lib/book-look.js";

function memoryStorage(entries = {}) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => map.set(k, String(v)),
    removeItem: (k) => map.delete(k),
  };
}

// The mixer computed with exact integers, as a reference for the 32-bit one.
function referenceMix(h) {
  const m = 0xffffffffn;
  let x = BigInt(h) & m;
  x ^= x >> 16n;
  x = (x * 0x7feb352dn) & m;
  x ^= x >> 15n;
  x = (x * 0x846ca68bn) & m;
  x ^= x >> 16n;
  return Number(x);
}

test("mixHash matches exact integer arithmetic and stays unsigned", () => {
  for (const h of [0, 1, 0x9e3779b9, 0xffffffff, 123456789, 0x80000000]) {
    assert.equal(mixHash(h), referenceMix(h), String(h));
  }
  assert.equal(mixHash(0), 0);
});

test("swatch ids are unique across styles and indexed with their style", () => {
  const all = Object.values(BOOK_SWATCHES).flat();
  assert.equal(kSwatchIndex.size, all.length);
  assert.deepEqual(kSwatchIndex.get("teal2"), { style: "paperback", id: "teal2", name: "Teal", c: "#2C7A78", foil: "white" });
  assert.equal(kSwatchIndex.get("vplum").foil, "aged");
});

test("a book keeps its look after renaming and across devices, and the look is frozen once", () => {
  const book = { id: 7, title: "Cell biology", category: "Biology", source_sha256: "ab12" };
  const here = memoryStorage();
  const looks = new BookLooks({ storage: here, key: (k) => "account.local:" + k });
  const first = looks.bookLook(book);
  const frozen = JSON.parse(here.map.get("account.local:tessaline.book-look.7"));
  assert.deepEqual(frozen, { style: first.style, swatch: first.swatch, automatic: true });
  assert.equal(first.user, false);

  // Renamed, and after a restart (a fresh cache over the same storage).
  const restarted = new BookLooks({ storage: here, key: (k) => "account.local:" + k });
  const renamed = restarted.bookLook({ ...book, title: "Cells, renamed" });
  assert.deepEqual(renamed, first);

  // Another device with another book id but the same source file agrees.
  const other = new BookLooks({ storage: memoryStorage() });
  const there = other.bookLook({ id: 99, title: "Different title", source_sha256: "ab12" });
  assert.equal(there.swatch, first.swatch);
  assert.equal(there.style, first.style);
  assert.equal(looks.bookLook({ title: "no id" }), null);
});

test("changing the library default restyles only books returned to automatic", () => {
  const storage = memoryStorage();
  const looks = new BookLooks({ storage });
  const books = Array.from({ length: 12 }, (_, i) => ({ id: i + 1, title: "Book " + i }));
  const before = books.map((b) => looks.bookLook(b).style);
  looks.setLibraryBookStyle("leather");
  assert.deepEqual(books.map((b) => looks.bookLook(b).style), before);
  const notLeather = books.find((b, i) => before[i] !== "leather");
  looks.setBookLook(notLeather.id, { automatic: true });
  const back = looks.bookLook(notLeather);
  assert.equal(back.style, "leather");
  assert.equal(back.user, false);
  const stored = JSON.parse(storage.map.get("tessaline.book-look." + notLeather.id));
  assert.equal(stored.automatic, true);
  assert.match(stored.changed_at, /^\d{4}-\d\d-\d\dT/u);
  // A fresh book now gets the new default.
  assert.equal(looks.bookLook({ id: 500, title: "New" }).style, "leather");
});

test("stored looks: learner's choices, foreign swatches and the cloth study book", () => {
  const book = { id: 3, title: "Anything" };
  const table = [
    // stored, kind, expected style, expected swatch (null: chosen by hash), user, frozen again
    [{ style: "leather", swatch: "tan", automatic: false }, "study", "leather", "tan", true, false],
    [{ style: "leather", swatch: "navy", automatic: false }, "study", "leather", null, true, true],
    [{ style: "paperback", swatch: "cream", automatic: true }, "study", "classic", "cream", false, true],
    [{ style: "classic", swatch: "cream", automatic: true }, "study", "classic", "cream", false, false],
    [{ style: "paperback", swatch: "cream", automatic: true }, "fiction", "paperback", "cream", false, false],
    [{ style: "classic", swatch: "cream", automatic: false }, "study", "classic", null, true, true],
    [{ style: "nonsense", swatch: "nothing", automatic: false, changed_at: "2025-01-02T03:04:05.000Z" }, "study", null, null, true, true],
  ];
  for (const [stored, kind, style, swatch, user, refrozen] of table) {
    const label = JSON.stringify(stored) + " " + kind;
    const { look, freeze } = resolveLook(book, stored, { kind });
    if (style) assert.equal(look.style, style, label);
    assert.equal(kSwatchIndex.has(look.swatch), true, label);
    if (swatch) assert.equal(look.swatch, swatch, label);
    else {
      assert.equal(kSwatchIndex.get(look.swatch).style, look.style, label);
      assert.equal(look.auto, true, label);
    }
    assert.equal(look.user, user, label);
    assert.equal(freeze !== null, refrozen, label);
    if (freeze) {
      assert.equal(freeze.automatic, stored.automatic === true, label);
      assert.equal(freeze.changed_at, stored.changed_at, label);
    }
  }
});

test("choosing a style keeps the swatch only when it belongs to that style", () => {
  const storage = memoryStorage();
  const looks = new BookLooks({ storage });
  const book = { id: 11, title: "T" };
  looks.setBookLook(11, { style: "leather", swatch: "cognac" });
  looks.chooseStyle(book, "leather");
  assert.equal(looks.bookLook(book).swatch, "cognac");
  looks.chooseStyle(book, "vintage");
  const look = looks.bookLook(book);
  assert.equal(look.style, "vintage");
  assert.equal(kSwatchIndex.get(look.swatch).style, "vintage");
  assert.equal(look.user, true);
});

test("the leaning spine: none below six books, then a stable index from 2 to n - 2", () => {
  for (const n of [0, 1, 5]) assert.equal(leanIndex("shelf-a", n), -1);
  for (const n of [6, 7, 15]) {
    for (const shelf of ["default", "shelf-a", "s9"]) {
      const i = leanIndex(shelf, n);
      assert.ok(i >= 2 && i <= n - 2, `${shelf} ${n}: ${i}`);
      assert.equal(leanIndex(shelf, n), i);
    }
  }
  const six = new Set(["a", "b", "c", "d", "e", "f", "g", "h"].map((s) => leanIndex(s, 6)));
  assert.ok(six.size > 1, "different shelves lean different books");
});

test("colours, spine variables and sizes", () => {
  assert.equal(shade("#1E2B45", 0), "rgb(30 43 69)");
  assert.equal(shade("#000000", 0.5), "rgb(128 128 128)");
  assert.equal(shade("#FFFFFF", -0.45), "rgb(140 140 140)");
  assert.equal(isLightHex("#E8DFCB"), true);
  assert.equal(isLightHex("#2E4D86"), false);
  assert.equal(isLightHex("#969696"), false); // exactly 150 is not light

  const vars = spineVars({ id: 1 }, { style: "vintage", c: "#46553F" });
  assert.equal(vars["--wear"], "0.9");
  assert.match(vars["--tex-x"], /^\d{1,3}px$/u);
  const wear = Number(spineVars({ id: 1 }, { style: "classic", c: "#46553F" })["--wear"]);
  assert.ok(wear >= 0 && wear <= 9 / 22);

  assert.deepEqual(spineBox("paperback", 20, 200), { w: 28, h: 180 });
  assert.deepEqual(spineBox("paperback", 40, 200), { w: 38, h: 180 });
  assert.deepEqual(spineBox("leather", 40, 200), { w: 44, h: 206 });
  assert.deepEqual(spineBox("vintage", 40, 200), { w: 42, h: 200 });
  assert.equal(publisherLine({ category: "Molecular biology basics" }, "study"), "Molecular biol");
  assert.equal(publisherLine({}, "fiction"), "Fiction");
  assert.equal(statePillWord("Paused(Narration)"), "PAUSED");
  assert.equal(statePillWord("AwaitingMode"), "READY");
  assert.equal(statePillWord("Narrating"), null);
  assert.equal(publisherLine({ category: " " }, "study"), "Study");
});
