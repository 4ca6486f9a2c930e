import { test } from "node:test";
import assert from "node:assert/strict";
import {
  backoffDue,
  cleanBackendValue,
  cloudScriptMode,
  errorMessage,
  isFatal,
  isTombstone,
  restorable,
  rowWantsUpload,
  coreScriptFromCloud,
  localCloudScript,
  nextBackoff,
  sameTime,
  sourceObjectFor,
  sourceParts,
  tombstoneFields,
  utcTime,
  waves,
} from "../lib/cloud-sync-logic.js";

test("the back-off ladder doubles from 30 s and stops at 16 min", () => {
  const minutes = [0.5, 1, 2, 4, 8, 16, 16, 16];
  let entry = null;
  minutes.forEach((expected, i) => {
    entry = nextBackoff(entry, 1000);
    assert.equal(entry.at - 1000, expected * 60000, `failure ${i + 1}`);
  });
  assert.equal(entry.n, 6);
  assert.equal(backoffDue(entry, entry.at - 1), false);
  assert.equal(backoffDue(entry, entry.at), true);
  assert.equal(backoffDue(undefined, 0), true);
});

test("a row titled Deleted book never becomes a book here; the computer holding a real title gives it back", () => {
  const ready = { deleted_at: null, ready: true, source_object: "u/f.pdf", page_count: 12 };
  const cases = [
    // row, restorable, wants an upload from a copy titled "Rivers", from a copy titled "Deleted book"
    [{ ...ready, title: "Rivers" }, true, false, false],
    [{ ...ready, title: "Deleted book" }, false, true, false],
    [{ ...ready, title: "Deleted book", ready: false }, false, true, true],
    [{ ...ready, title: "Rivers", ready: false }, true, true, true],
    [{ ...tombstoneFields("2026-01-01T00:00:00Z") }, false, true, true],
    [{ ...ready, title: "Rivers", deleted_at: "2026-01-01T00:00:00Z" }, false, true, true],
    [null, false, true, true],
  ];
  for (const [row, canRestore, fromRivers, fromDeleted] of cases) {
    const what = JSON.stringify(row);
    assert.equal(restorable(row), canRestore, what);
    assert.equal(rowWantsUpload(row, "Rivers"), fromRivers, what);
    assert.equal(rowWantsUpload(row, "Deleted book"), fromDeleted, what);
  }
  assert.equal(rowWantsUpload({ ...ready, title: "Deleted book" }, "  "), false);
});

test("a tombstone is a deleted row or one still in the tombstone's shape", () => {
  const cases = [
    [{ deleted_at: "2026-01-01T00:00:00Z", title: "Physics", source_object: "u/a.pdf", page_count: 3 }, true],
    [{ ...tombstoneFields("2026-01-01T00:00:00Z") }, true],
    // an older client revived the row without finishing it
    [{ deleted_at: null, title: "Deleted book", source_object: "", page_count: 0 }, true],
    // a revived row with its file and pages (it is still never restored)
    [{ deleted_at: null, title: "Deleted book", source_object: "u/f.pdf", page_count: 12 }, false],
    [{ deleted_at: null, title: "Deleted book", source_object: "", page_count: 4 }, false],
    [{ deleted_at: null, title: "Physics", source_object: "", page_count: 0 }, false],
    [null, false],
  ];
  for (const [row, expected] of cases) assert.equal(isTombstone(row), expected, JSON.stringify(row));
});

test("a teaching script's cloud mode carries revision and end page and comes back", () => {
  const cases = [
    [{ mode: "casual@hi", teaching_revision: 10, source_end: 7, page_ordinal: 5 }, "casual@hi@teach10:7"],
    [{ mode: "live_tutor_v1", teaching_revision: 8, page_ordinal: 3 }, "live_tutor_v1@teach8:3"],
    [{ mode: "casual", teaching_revision: 0, page_ordinal: 3 }, "casual"],
    [{ mode: "story_v2", teaching_revision: 10, page_ordinal: 3 }, "story_v2"],
  ];
  for (const [script, mode] of cases) assert.equal(cloudScriptMode(script), mode);
  assert.deepEqual(
    localCloudScript({ mode: "casual@hi@teach10:7", page_ordinal: 5, script_text: "t", sentences: ["a"], updated_at: "x" }),
    { page_ordinal: 5, text: "t", sentences: ["a"], updated_at: "x", mode: "casual@hi", teaching_revision: 10, source_end: 7 },
  );
  const plain = localCloudScript({ mode: "story_v2", page_ordinal: 1, script_text: "s" });
  assert.equal(plain.teaching_revision, 0);
  assert.equal(plain.source_end, null);
  // The core's form: no language preference, and a row without a time sorts first.
  assert.deepEqual(coreScriptFromCloud({ mode: "story_v2", page_ordinal: 1, script_text: "s" }), {
    language_preference: null, teaching_revision: 0, source_end: null, page_ordinal: 1,
    mode: "story_v2", text: "s", sentences: [], updated_at: "1970-01-01 00:00:00",
  });
});

test("source objects of one and several parts", () => {
  assert.equal(sourceObjectFor("u", "ab", "pdf", { num_parts: 1, total_size: 10 }), "u/ab.pdf");
  assert.equal(sourceObjectFor("u", "ab", "pdf", null), "u/ab.pdf");
  const chunked = sourceObjectFor("u", "ab", "pdf", { num_parts: 2, total_size: 80000000 });
  assert.equal(chunked, "chunked:2:80000000:u/ab.pdf");
  assert.deepEqual(sourceParts(chunked), { parts: ["u/ab.pdf.part0", "u/ab.pdf.part1"], totalSize: 80000000 });
  assert.deepEqual(sourceParts("chunked:3:u/ab.pdf").parts, ["u/ab.pdf.part0", "u/ab.pdf.part1", "u/ab.pdf.part2"]);
  assert.equal(sourceParts("chunked:3:u/ab.pdf").totalSize, null);
  assert.deepEqual(sourceParts("u/ab.pdf"), { parts: ["u/ab.pdf"], totalSize: null });
  assert.deepEqual(sourceParts(""), { parts: [], totalSize: null });
});

test("fatal errors and the learner's text of an error", () => {
  const fatal = ["ENOSPC: write failed", "No space left on device", "JWT expired", "permission denied for table", "Invalid Refresh Token"];
  for (const text of fatal) assert.equal(isFatal(new Error(text)), true, text);
  for (const text of ["Failed to fetch", "Object not found", "timeout"]) assert.equal(isFatal(text), false, text);
  assert.match(errorMessage("Object not found"), /^The book is still uploading from your other device/);
  assert.equal(errorMessage("HTTP 500 from https://h.example/storage/v1/x?token=abc."), "HTTP 500 from [link]");
  assert.equal(errorMessage("x".repeat(300)).length, 200);
});

test("backend text loses NUL and lone surrogates everywhere, keeps pairs", () => {
  const value = { "ti\u0000tle": "A\u0000B\ud800C\udc00D😀", list: ["\ud83d", 3, null], nested: { t: "ok" } };
  assert.deepEqual(cleanBackendValue(value), { title: "ABCD😀", list: ["", 3, null], nested: { t: "ok" } });
});

test("batches go out in waves", () => {
  const list = Array.from({ length: 7 }, (_, i) => i);
  assert.deepEqual(waves(list, 2, 3), [[[0, 1], [2, 3], [4, 5]], [[6]]]);
  assert.deepEqual(waves([], 50, 3), []);
});

test("core times are read as UTC", () => {
  assert.equal(utcTime("2026-03-04 05:06:07"), "2026-03-04T05:06:07.000Z");
  assert.equal(utcTime(null), "1970-01-01T00:00:00.000Z");
  assert.equal(utcTime("2026-03-04T05:06:07+02:00"), "2026-03-04T03:06:07.000Z");
});

test("times are compared as instants", () => {
  assert.equal(sameTime("2026-01-02T03:04:05.000Z", "2026-01-02T03:04:05+00:00"), true);
  assert.equal(sameTime("2026-01-02T03:04:05.000Z", "2026-01-02T03:04:06Z"), false);
  assert.equal(sameTime(undefined, "2026-01-02T03:04:05Z"), false);
});
