import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import {
  audioCandidates,
  audioIdentity,
  decide,
  localStamp,
  mergeNotes,
  mergeResultHistories,
  pastRow,
  validAskKey,
  validPauseKey,
  withFp,
  withoutFp,
} from "../lib/cloud-preferences-logic.js";
import { sha256Hex } from "../lib/sha256.js";

const T = (minute) => `2026-05-01T10:${String(minute).padStart(2, "0")}:00.000Z`;

test("the later setting wins by time, and the earlier computer takes it next run", () => {
  // Computer A changed the theme at :10 after agreeing on "light" at :00;
  // computer B changed it at :20 and uploaded.
  const agreed = { value: "light", updated_at: T(0) };
  const stampA = localStamp(agreed, "dark", T(10));
  assert.equal(stampA, T(10));
  const rowFromB = { value: "sepia", updated_at: T(20) };
  assert.equal(decide("dark", stampA, rowFromB), "cloud");
  // B's own value against A's older row: B's stays and is not sent again.
  assert.equal(decide("sepia", T(20), { value: "dark", updated_at: T(10) }), "upload");
  assert.equal(decide("sepia", T(20), { value: "sepia", updated_at: T(20) }), "keep");
  // Nothing here: the cloud value is taken; nothing anywhere: nothing happens.
  assert.equal(decide(null, "1970-01-01T00:00:00.000Z", rowFromB), "cloud");
  assert.equal(decide(null, T(0), null), "none");
  assert.equal(decide("", T(0), null), "upload");
  // An unchanged value keeps its agreed time.
  assert.equal(localStamp(agreed, "light", T(30)), T(0));
  assert.equal(localStamp(undefined, "light", T(30)), "1970-01-01T00:00:00.000Z");
  assert.equal(pastRow(T(5), T(20)), "2026-05-01T10:20:00.001Z");
});

test("a deleted quiz result stays deleted after meeting a computer that still holds it", () => {
  const held = { id: "q1", at: T(1), score: 3 };
  const deleted = { id: "q1", at: T(1), deleted: true };
  const other = { id: "q2", at: T(2), score: 5 };
  for (const [local, cloud] of [
    [[held, other], [deleted]],
    [[deleted], [held, other]],
  ]) {
    const merged = mergeResultHistories(JSON.stringify(local), JSON.stringify(cloud));
    assert.deepEqual(merged, [other, deleted]);
  }
  // A newer copy of a live result replaces the older; entries without an id drop out.
  const newer = { id: "q2", at: T(2), score: 6 };
  assert.deepEqual(mergeResultHistories([other, { at: T(3) }], [newer]), [newer]);
  assert.equal(mergeResultHistories("not json", "[]"), null);
});

test("a note edited on both computers keeps the higher revision and both question lists", () => {
  const local = {
    fp: "local-fp",
    notes: [
      { key: "p3", rev: 2, text: "local edit", qa: [{ at: T(1), q: "why?", a: "because" }] },
      { key: "p9", rev: 1, text: "only here" },
    ],
    transcript: [{ k: "q", key: "p3", at: T(1), text: "why?" }],
    extractions: { p3: { updatedAt: T(5), text: "mine" }, p4: { updatedAt: T(1), text: "old" } },
  };
  const cloud = {
    notes: [
      { key: "p3", rev: 3, text: "cloud edit", qa: [{ at: T(0), q: "what?", a: "this" }, { at: T(1), q: "why?", a: "because" }] },
      { key: "p5", rev: 1, text: "only there" },
    ],
    transcript: [{ k: "q", key: "p3", at: T(0), text: "what?" }],
    extractions: { p4: { updatedAt: T(2), text: "newer" } },
  };
  const merged = mergeNotes(local, cloud);
  assert.equal(merged.fp, "local-fp");
  assert.deepEqual(merged.notes.map((note) => [note.key, note.text]), [["p3", "cloud edit"], ["p9", "only here"], ["p5", "only there"]]);
  assert.deepEqual(merged.notes[0].qa.map((qa) => qa.q), ["what?", "why?"]);
  assert.deepEqual(merged.transcript.map((entry) => entry.text), ["what?", "why?"]);
  assert.deepEqual(merged.extractions, { p3: { updatedAt: T(5), text: "mine" }, p4: { updatedAt: T(2), text: "newer" } });
  // Equal revisions keep the local note.
  const tie = mergeNotes({ notes: [{ key: "a", rev: 1, text: "L" }] }, { notes: [{ key: "a", rev: 1, text: "C" }] });
  assert.equal(tie.notes[0].text, "L");
  assert.equal(mergeNotes({ notes: [] }, { other: 1 }), null);
});

test("an extraction keyed __proto__ stays an entry and changes no prototype", () => {
  const local = JSON.parse('{"notes": [], "extractions": {"__proto__": {"updatedAt": "2026-01-02T00:00:00.000Z", "polluted": true}}}');
  for (const cloudText of ['{"notes": [], "extractions": {"p1": {"text": "x"}}}',
    '{"notes": [], "extractions": {"__proto__": {"updatedAt": "2026-01-01T00:00:00.000Z"}, "p1": {"text": "x"}}}']) {
    const merged = mergeNotes(local, JSON.parse(cloudText));
    assert.equal(Object.getPrototypeOf(merged.extractions), Object.prototype);
    assert.equal(merged.extractions.polluted, undefined);
    assert.deepEqual(Object.keys(merged.extractions).sort(), ["__proto__", "p1"]);
    assert.equal(JSON.parse(JSON.stringify(merged.extractions)).__proto__.polluted, true);
  }
});

test("notes travel without the local fingerprint and take this computer's back", () => {
  const sent = withoutFp(JSON.stringify({ fp: "here", notes: [] }));
  assert.deepEqual(JSON.parse(sent), { notes: [] });
  assert.deepEqual(JSON.parse(withFp(sent, "there")), { notes: [], fp: "there" });
  assert.equal(withoutFp("[1]"), "[1]");
});

test("keys from the cloud that this computer cannot bind", () => {
  const cases = [
    [validAskKey, "[18]", true],
    [validAskKey, "[18,17]", false],
    [validAskKey, "[0]", false],
    [validAskKey, '["Alt"]', false],
    [validPauseKey, '["F7"]', true],
    [validPauseKey, '["Space"]', true],
    [validPauseKey, '["Ctrl"]', false],
    [validPauseKey, '["F13"]', false],
  ];
  for (const [check, value, expected] of cases) assert.equal(check(value), expected, `${check.name} ${value}`);
});

test("the page's SHA-256 agrees with node's", () => {
  for (const text of ["", "abc", "é😀", "x".repeat(55), "y".repeat(56), "z".repeat(1000)]) {
    assert.equal(sha256Hex(text), createHash("sha256").update(text, "utf8").digest("hex"), `length ${text.length}`);
  }
});

test("an audio row whose key does not match its entry's identity is never downloaded", () => {
  const hex = (c) => c.repeat(64);
  const entry = (page, sentence, audio) => ({ page, mode: "casual", sentence_index: sentence, voice: "v1", sentence_hash: hex("a"), audio_hash: hex(audio) });
  const row = (e, key) => ({ key: key ?? `book:fp:audio:${audioIdentity(e)}`, value: JSON.stringify(e) });
  const near = entry(4, 2, "b");
  const far = entry(9, 0, "c");
  const sameSentence = entry(4, 3, "d");
  const local = entry(1, 0, "e");
  const misfiled = entry(4, 2, "f");
  const rows = [
    row(far),
    row(sameSentence),
    row(near),
    row(local),
    row(misfiled, `book:fp:audio:${audioIdentity(far)}`),
    row(entry(4, 1, "g"), "book:other:audio:" + audioIdentity(entry(4, 1, "g"))),
    { key: "book:fp:audio:x", value: "{broken" },
    row({ ...entry(4, 2, "h"), audio_hash: "ABC" }),
  ];
  const chosen = audioCandidates(rows, "fp", [audioIdentity(local)], { page: 4, sentence: 2 });
  assert.deepEqual(chosen.map((e) => e.audio_hash[0]), ["b", "d", "c"]);
});
