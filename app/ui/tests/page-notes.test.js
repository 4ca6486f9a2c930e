import { test } from "node:test";
import assert from "node:assert/strict";
import {
  acceptRecord,
  askQuestion,
  emptyRecord,
  finishQuestion,
  groupNotes,
  kNoAnswer,
  newNoteId,
  notesCountLine,
  requestedTopic,
  saveSpoken,
  spokenMaterial,
  transcriptCountLine,
  trimTranscript,
} from "../lib/page-notes.js";

test("records of another book, version or shape start empty", () => {
  assert.deepEqual(acceptRecord(null, "t1"), emptyRecord("t1"));
  assert.deepEqual(acceptRecord({ v: 2, notes: [] }, "t1"), emptyRecord("t1"));
  assert.deepEqual(acceptRecord({ v: 1, fp: "t0", notes: [{ key: "own|a" }], transcript: [] }, "t1"), emptyRecord("t1"));
  const kept = acceptRecord({ v: 1, fp: "", notes: [{ key: "own|a" }] }, "t1");
  assert.deepEqual([kept.fp, kept.notes.length, kept.transcript], ["t1", 1, []]);
  const record = emptyRecord("t");
  for (let i = 0; i < 4005; i += 1) record.transcript.push({ k: "n", text: String(i) });
  assert.deepEqual([trimTranscript(record).transcript.length, record.transcript[0].text], [4000, "5"]);
  assert.match(newNoteId(1000, () => 0.5), /^rs[0-9a-z]{4}$/u);
});

test("questions: one placeholder for two questions, and the no-answer text", () => {
  const record = emptyRecord("t");
  let ids = 0;
  const ask = (text, currentKey, now) => askQuestion(record, { currentKey, page: 4, si: 2, text, now, id: "id" + ++ids });
  const first = ask("What is evaporation?", null, 10);
  assert.equal(record.notes[0].text, "Question on page 4");
  first.a = "Water turning into vapour.";
  finishQuestion(record, first, 11);
  const second = ask("And condensation?", first.key, 12);
  finishQuestion(record, second, 13);
  assert.equal(record.notes.length, 1);
  assert.deepEqual(record.notes[0].qa.map((qa) => qa.a), ["Water turning into vapour.", kNoAnswer]);
  assert.equal(record.notes[0].rev, 3);
  assert.deepEqual(record.transcript.map((e) => `${e.k}:${e.page}`), ["q:4", "a:4", "q:4", "a:4"]);
  assert.equal(transcriptCountLine(record.transcript), "0 lines · 2 questions");
  assert.equal(transcriptCountLine([]), "Nothing yet");
});

test("spoken saves: material, named topics and duplicates", () => {
  const record = emptyRecord("t");
  const label = () => "Weather";
  const save = (request, material, id) => saveSpoken(record, request, { material, sectionLabel: label, now: 5, id });
  assert.equal(save("write this down", null, "x").message, "I could not find an explanation to save. Ask about the topic first.");

  record.transcript.push(
    { k: "n", page: 7, text: "Warm seas lose water." },
    { k: "n", page: 7, text: "The vapour rises." },
  );
  const narrated = spokenMaterial(record, { pending: null, transcript: record.transcript, activePage: 7 });
  assert.deepEqual(narrated, { text: "Warm seas lose water. The vapour rises.", title: "", page: 7, si: null });
  assert.equal(
    save("write down the explanation about photosynthesis", narrated, "a").message,
    "I couldn't identify “photosynthesis” in the current explanation. Please ask about it first.",
  );
  assert.equal(record.notes.length, 0);
  assert.equal(save("save this to my notes", narrated, "b").message, "Saved to notes · page 7");
  assert.equal(record.notes[0].title, "Weather");
  assert.equal(save("save this to my notes", { ...narrated, text: " warm seas LOSE water.  The vapour rises. " }, "c").message,
    "That explanation is already in your notes.");
  const named = save("note about the vapour into my notes", { ...narrated, text: "The vapour cools." }, "d");
  assert.equal(named.note.title, "the vapour");

  // An answered question wins; a missing answer is never saved.
  const pendingNote = { key: "own|q", page: 3, si: 1, own: true, text: "Question on page 3", notes: [] };
  record.notes.push(pendingNote);
  const answered = spokenMaterial(record, { pending: { key: "own|q", q: "Why rain?", a: " Clouds cool. " }, transcript: [], activePage: 7 });
  assert.deepEqual(answered, { text: "Clouds cool.", title: "Why rain?", page: 3, si: 1 });
  const unanswered = [{ k: "q", key: "own|q", page: 7, text: "Why?" }, { k: "a", key: "own|q", page: 7, text: kNoAnswer }];
  assert.equal(spokenMaterial(record, { pending: null, transcript: unanswered, activePage: 7 }), null);
  assert.equal(requestedTopic("write that down"), null);
  assert.equal(requestedTopic("save what you said about the water cycle in the notes"), "the water cycle");
});

test("groups and the count line", () => {
  const sections = [
    { title: "Weather", kind: "chapter", start_page: 1, end_page: 10 },
    { title: "Rain", kind: "lesson", start_page: 5, end_page: 6 },
  ];
  const notes = [
    { key: "a", page: 5, si: 1, at: 2, starred: true, qa: [{ q: "1", a: "x" }, { q: "2", a: "y" }] },
    { key: "b", page: 30, si: null, at: 1 },
    { key: "c", page: 2, si: null, at: 3, deleted: true },
  ];
  const groups = groupNotes(notes, sections);
  assert.deepEqual(groups.map((g) => [g.title, g.range, g.notes.map((n) => n.key)]), [["Weather", "pp. 1–10", ["a"]], ["Other pages", "", ["b"]]]);
  assert.equal(notesCountLine(notes), "2 notes · 1 starred · 2 Q&A");
  assert.equal(notesCountLine([]), "No notes yet");
});
