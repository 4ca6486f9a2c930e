// Page notes: one record per book in local storage (own notes, questions
// with their answers, the lesson transcript), kept in step with the
// session's events, spoken "write this down" requests, the composer's own
// notes and the transcript list. Notes reach the page as text nodes only.
import {
  askQuestion,
  emptyRecord,
  finishQuestion,
  groupNotes as groupLiveNotes,
  liveNotes,
  newNoteId,
  noteOrder,
  noteText,
  ownNote,
  saveSpoken,
  smallestSection,
  spokenMaterial,
  transcriptCountLine,
} from "../../lib/page-notes.js";
import { removeKey } from "../../lib/storage.js";
import { $, el, setText, pageState, queueCloudSync, fire, callGuarded, accountDataKey, extend } from "../base/base.js";
import { updateVisualStudy, bookMode, bookShownPage, pinsForget, pinsForgetAll } from "../reader/reader.js";
import { cutText } from "../../lib/text-cut.js";
import { sectionLabel } from "../../lib/library.js";
import { bookNotes, readerFollow, studySession, styleChoice } from "../models/models.js";

const kComposerLimit = 600;
const kTranscriptShown = 400;
export const kStorageFull = "Notes could not be saved: local storage is full.";

export const notesUi = { book: null, current: null, linked: null, pinned: false, quote: null, qa: null, noteRequestContext: null };

// Writes the record; false (with the message shown) when storage refuses it.
export function notesSave(bookId) {
  const written = bookNotes.save(bookId);
  if (written === null) return false;
  if (!written) {
    fire("toast", kStorageFull);
    return false;
  }
  callGuarded(queueCloudSync);
  return true;
}

// The stored notes changed under the page (a cloud value arrived): read them again.
export function notesReread(bookId) {
  bookNotes.reread(bookId);
  if (notesUi.book === bookId) Object.assign(notesUi, { current: null, linked: null, qa: null });
}

export function notesForget(bookId) {
  bookNotes.forget(bookId);
  removeKey(localStorage, accountDataKey("tessaline.pins." + bookId));
  callGuarded(pinsForget, bookId);
  if (notesUi.book === bookId) Object.assign(notesUi, { current: null, linked: null, qa: null });
}

export function notesForgetAll() {
  const prefixes = [accountDataKey("tessaline.notes."), accountDataKey("tessaline.pins.")];
  const doomed = [];
  try {
    for (let i = 0; i < localStorage.length; i += 1) {
      const key = localStorage.key(i);
      if (key && prefixes.some((prefix) => key.startsWith(prefix))) doomed.push(key);
    }
  } catch {
    // An unreadable storage has nothing to forget.
  }
  for (const key of doomed) removeKey(localStorage, key);
  callGuarded(pinsForgetAll);
  bookNotes.forgetAll();
  Object.assign(notesUi, { book: null, current: null, linked: null, qa: null, noteRequestContext: null });
}

// Adds a note and saves; a refused save takes the note back.
function addAndSave(bookId, record, note) {
  record.notes.push(note);
  if (notesSave(bookId)) return true;
  record.notes.splice(record.notes.indexOf(note), 1);
  return false;
}

function sectionLabelOf(page) {
  const section = smallestSection(studySession.sections, page);
  if (!section) return "";
  return sectionLabel(section);
}

// --- the session's events ---------------------------------------------------------------

function finishPending() {
  const pending = notesUi.qa;
  if (!pending) return;
  notesUi.qa = null;
  const record = bookNotes.load(pending.bookId);
  if (!record) return;
  finishQuestion(record, pending, Date.now());
  notesSave(pending.bookId);
  fire("renderNotes");
}

export function notesOnEvent(event) {
  if (!event || typeof event !== "object") return;
  const name = Object.keys(event)[0];
  const value = event[name];
  switch (name) {
    case "SaveSpokenNote": {
      saveSpokenNote(String(value?.text ?? ""));
      const pending = notesUi.qa;
      if (pending && !String(pending.a ?? "").trim()) {
        const record = bookNotes.load(pending.bookId);
        const last = record?.transcript[record.transcript.length - 1];
        if (last && last.k === "q" && last.text === pending.q) record.transcript.pop();
        notesUi.qa = null;
        notesSave(pending.bookId);
      }
      notesUi.noteRequestContext = null;
      return;
    }
    case "ChooseMode":
      finishPending();
      notesUi.book = value?.book_id ?? null;
      notesUi.current = null;
      notesUi.linked = null;
      notesUnpin(false);
      return;
    case "TranscriptFinal": {
      const text = String(value?.text ?? "").trim();
      const bookId = studySession.bookId;
      if (!text || bookId === null) return;
      const record = bookNotes.load(bookId);
      notesUi.noteRequestContext = { bookId, qa: notesUi.qa ? { ...notesUi.qa } : null, transcript: record.transcript.slice() };
      finishPending();
      const page = Number(studySession.page) || 1;
      const pending = askQuestion(record, {
        currentKey: notesUi.current,
        page,
        si: studySession.sentenceIndex,
        text,
        now: Date.now(),
        id: newNoteId(),
        mode: studySession.mode ?? "",
      });
      notesUi.current = pending.key;
      notesUi.qa = { bookId, ...pending };
      notesSave(bookId);
      fire("renderNotes");
      return;
    }
    case "TranscriptPartial":
      setTimeout(() => fire("renderNotes"), 0);
      return;
    case "AnswerChunk":
      if (notesUi.qa) {
        const chunk = String(value ?? "");
        notesUi.qa.a = notesUi.qa.a ? `${notesUi.qa.a} ${chunk}` : chunk;
        fire("renderNotes");
      }
      return;
    case "State": {
      const state = String(value ?? "");
      if (notesUi.qa && String(notesUi.qa.a ?? "").trim() && !["Answering", "Listening", "Ducked"].includes(state)) finishPending();
      else if (notesUi.qa && !["Answering", "Listening", "Ducked"].includes(state) && notesUi.qa.sawAnswering) finishPending();
      if (notesUi.qa && state === "Answering") notesUi.qa.sawAnswering = true;
      return;
    }
    default:
      return;
  }
}

// A narrated line goes to the transcript (once per sentence).
export function notesCapture(bookId, page, sentenceIndex, sentence) {
  const text = String(sentence ?? "").trim();
  if (bookId === null || bookId === undefined || !text) return;
  const record = bookNotes.load(bookId);
  const si = Number.isInteger(sentenceIndex) ? sentenceIndex : null;
  const key = `${studySession.mode || "study"}|${page}|${si ?? "r"}`;
  const last = record.transcript[record.transcript.length - 1];
  if (last && last.k === "n" && last.key === key && last.text === text) return;
  record.transcript.push({ k: "n", key, page: Number(page) || 0, si, text, at: Date.now() });
  notesSave(bookId);
  renderTranscriptSoon();
}

let transcriptQueued = false;
function renderTranscriptSoon() {
  if (transcriptQueued) return;
  transcriptQueued = true;
  setTimeout(() => {
    transcriptQueued = false;
    fire("renderNotes");
  }, 0);
}

// --- spoken and typed notes ----------------------------------------------------------------

export function saveSpokenNote(request) {
  const bookId = studySession.bookId;
  const page = Number(studySession.page) || 0;
  if (bookId === null || !page) {
    fire("toast", "Open a book and start the lesson before saving a note.");
    return false;
  }
  const record = bookNotes.load(bookId);
  const context = notesUi.noteRequestContext && notesUi.noteRequestContext.bookId === bookId ? notesUi.noteRequestContext : null;
  const material = spokenMaterial(record, {
    pending: context ? context.qa : notesUi.qa,
    transcript: context ? context.transcript : record.transcript,
    activePage: page,
  });
  const result = saveSpoken(record, request, {
    material,
    sectionLabel: sectionLabelOf,
    now: Date.now(),
    id: newNoteId(),
    mode: studySession.mode ?? "",
  });
  if (result.note) {
    if (!notesSave(bookId)) {
      record.notes.splice(record.notes.indexOf(result.note), 1);
      return false;
    }
    fire("renderNotes");
  }
  fire("toast", result.message);
  return Boolean(result.note);
}

// The composer's own note.
export function noteAdd(text) {
  const body = cutText(String(text ?? "").trim(), kComposerLimit);
  if (!body) return false;
  const bookId = studySession.bookId ?? notesUi.book;
  if (bookId === null || bookId === undefined) {
    fire("toast", "Start studying a book to add notes.");
    return false;
  }
  const record = bookNotes.load(bookId);
  const current = notesUi.current ? record.notes.find((n) => n.key === notesUi.current) : null;
  const quote = notesUi.quote;
  const page = quote?.page ?? current?.page ?? (Number(studySession.page) || 1);
  const si = quote ? null : current ? current.si : studySession.sentenceIndex ?? null;
  const section = smallestSection(studySession.sections, page);
  const title = section && !String(section.kind ?? "").toLowerCase().includes("chapter") ? sectionLabelOf(page) : "";
  const note = ownNote({ id: newNoteId(), page, si, title, text: body, mode: studySession.mode ?? "", at: Date.now(), source: quote ? { page: quote.page, text: quote.text } : null });
  if (!addAndSave(bookId, record, note)) return false;
  notesUi.quote = null;
  drawQuote();
  fire("renderNotes");
  return note;
}

export function setNoteQuote(quote) {
  notesUi.quote = quote && quote.text ? { page: Number(quote.page), text: String(quote.text) } : null;
  drawQuote();
}

// The composer's quoted PDF line, with a button that removes it.
function drawQuote() {
  const composer = $("stickyComposer");
  let line = $("noteQuote");
  const quote = notesUi.quote;
  if (!quote) {
    line?.remove();
    return;
  }
  if (!composer) return;
  if (!line) {
    line = el("p", "note-quote secondary");
    line.id = "noteQuote";
    composer.prepend(line);
  }
  const text = quote.text.length > 120 ? cutText(quote.text, 118) + "…" : quote.text;
  const remove = el("button", "btn icon ghost small", "✕");
  remove.type = "button";
  remove.setAttribute("aria-label", "Remove the quoted line");
  remove.addEventListener("click", () => fire("setNoteQuote", null));
  line.replaceChildren(el("span", null, `About PDF page ${quote.page}: “${text}”`), remove);
}

// A click on a sentence of the left page quotes it in the composer.
function quotePassage(passage) {
  for (const linked of document.querySelectorAll("#visualSource .source-passage.is-linked")) linked.classList.remove("is-linked");
  passage.classList.add("is-linked");
  notesUi.linked = null;
  fire("setNoteQuote", { page: Number(passage.dataset.page) || Number(studySession.page) || 1, text: passage.textContent ?? "" });
  const composer = $("stickyComposer");
  composer?.scrollIntoView?.({ block: "nearest", behavior: document.body.classList.contains("reduce-motion") ? "auto" : "smooth" });
  composer?.querySelector("textarea")?.focus({ preventScroll: true });
}

export function notesUnpin(refresh) {
  notesUi.pinned = false;
  if (refresh && pageState.visualOpen && studySession.bookId !== null && studySession.page > 0) {
    updateVisualStudy(studySession.bookId, studySession.page, studySession.sentence, studySession.sentenceIndex);
  }
}

// --- scope and drawing --------------------------------------------------------------------------

export function notesScopeSection() {
  const record = bookNotes.load(shownBook());
  const current = notesUi.current && record ? record.notes.find((n) => n.key === notesUi.current) : null;
  const page = Number(studySession.page) || current?.page || 0;
  return page ? smallestSection(studySession.sections, page) : null;
}

export function notesInScope(record) {
  const live = liveNotes(record);
  const section = notesScopeSection();
  let scoped = section ? live.filter((n) => n.page >= section.start_page && n.page <= section.end_page) : live;
  if (bookMode()) {
    const left = bookShownPage() || 0;
    if (left) scoped = scoped.filter((n) => n.page === left);
  }
  return scoped;
}

function shownBook() {
  return notesUi.book ?? studySession.bookId;
}

export function renderNotes() {
  const bookId = shownBook();
  const record = bookId === null || bookId === undefined ? null : bookNotes.load(bookId);
  const section = notesScopeSection();
  setText("notesScope", section ? sectionLabel(section) : "This book");
  fire("renderTranscript", record);
  callGuarded(notesFollowCurrent);
}

export function renderTranscript(record) {
  const list = $("transcriptList");
  const count = $("transcriptCount");
  const section = notesScopeSection();
  const entries = (record?.transcript ?? []).filter((e) => !section || (e.page >= section.start_page && e.page <= section.end_page));
  if (count) count.textContent = transcriptCountLine(entries);
  if (!list) return;
  const fold = $("transcriptFold");
  if (fold && !fold.open) return;
  list.replaceChildren();
  if (!entries.length) {
    list.append(el("li", "secondary", "The full narration is kept here as the tutor speaks."));
    return;
  }
  for (const entry of entries.slice(-kTranscriptShown)) {
    const item = el("li", `tr-${entry.k}`);
    const time = new Date(entry.at || 0).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
    const prefix = entry.k === "q" ? "You: " : entry.k === "a" ? "Tutor: " : "";
    item.append(el("time", "secondary", time), el("span", null, prefix + String(entry.text ?? "")));
    item.dataset.key = String(entry.key ?? "");
    list.append(item);
  }
}

export function notesFollowCurrent() {
  // The right page's tutor notes follow the narration themselves; without
  // them there is nothing to scroll.
}

export function groupNotes(bookId, sections, filter) {
  const record = bookNotes.load(bookId);
  return groupLiveNotes(record?.notes ?? [], sections, filter, sectionLabel);
}

export function installNotes(pageLifetime) {
  // Every session event reaches the notes before the poll's base handler.
  extend("showEvent", "notes", (inner, event) => {
    callGuarded(notesOnEvent, event);
    return inner(event);
  });
  // The notes keep up with what the reader shows of the narration.
  pageLifetime.add(readerFollow.on("sentence", (lit) => fire("notesCapture", lit.bookId, lit.page, lit.sentenceIndex, lit.sentence)));
  pageLifetime.add(readerFollow.on("line", () => notesFollowCurrent()));
  pageLifetime.add(readerFollow.on("pages", () => fire("renderNotes")));
  pageLifetime.add(styleChoice.on("preparing", () => fire("renderNotes")));
  const fold = $("transcriptFold");
  if (fold) pageLifetime.listen(fold, "toggle", () => fire("renderNotes"));
  const source = $("visualSource");
  if (source) {
    pageLifetime.listen(source, "click", (event) => {
      const passage = event.target instanceof Element ? event.target.closest(".source-passage") : null;
      if (!passage || event.detail > 1 || String(window.getSelection?.() ?? "").trim()) return;
      if (studySession.bookId === null) return;
      quotePassage(passage);
    });
  }
}

export { emptyRecord, noteOrder, noteText, smallestSection };
