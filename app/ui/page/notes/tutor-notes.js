// The right page's tutor notes: numbered cards built ahead of narration from
// the stored page script (or the PDF text until the script is stored), lit
// card by card as sentences are spoken, and the learner's own notes below as
// sticky notes. Loaded after the page-notes layer: it takes over
// `notesCapture`, replaces `writeIn` and extends `renderNotes` and
// `setNoteQuote`.
import { visualWords } from "../../lib/reader-text.js";
import {
  NotesCache,
  isStickyNote,
  liveCards,
  liveLines,
  notesCacheKey,
  olderNotesCacheKey,
  pfBoldTerm,
  pfNorm,
  pfPageNoteItems,
  pfSpokenIn,
  quoteLine,
  scriptCards,
  stickyHue,
  stickyTilt,
  transcriptKey,
} from "../../lib/tutor-notes.js";
import { $, el, show, pageState, extend, provide, provided, replace, callGuarded, fire, fireGuarded, queueCloudSync, commands } from "../base/base.js";
import { notesInScope as pageNotesInScope, notesUi, notesSave, noteAdd } from "./page-notes.js";
import { modeChoiceId, studyDone } from "../study/study.js";
import { pageTexts, pagesUi, readerLocation, bookShownPage, renderHighlightedText, followVisual, bookMode } from "../reader/reader.js";
import { cutText } from "../../lib/text-cut.js";
import { modeData } from "../../lib/modes.js";
import { bookNotes, modeLabel, studySession } from "../models/models.js";

const kStaleMs = 2000;
const kFlashMs = 1200;
const kStickyMax = 600;

// lastIdx: the card last lit on each page, for showing a page again; bounded like the cards.
export const pfNote = { spoken: null, cache: new NotesCache(), seq: 0, lastIdx: new NotesCache() };

let lifetime = null;
let drawn = { key: null, display: null };
let stickySignature = null;
let editingSticky = false;

export function installTutorNotes(pageLifetime) {
  lifetime = pageLifetime;
  extend("renderNotes", "tutor notes", (inner, ...args) => {
    if (inner) {
      try {
        inner(...args);
      } catch (error) {
        console.error("renderNotes failed:", error);
      }
    }
    renderTutorSide();
  });
  if (provided("setNoteQuote")) {
    extend("setNoteQuote", "tutor notes", (inner, quote, ...rest) => {
      const result = inner(quote, ...rest);
      if (quote) openStickyComposer();
      return result;
    });
  }
  // The page's own notes give way to the tutor's; their scope is still read here.
  replace("notesCapture", "tutor notes", notesCapture);
  // The reader matches the spoken line against the note on it.
  bookNotes.noteTextWith((page) => pfCurrentNoteText(studySession.bookId, page, studySession.sentence));
  provide("pfRenderPageNotes", pfRenderPageNotes);
  const pane = $("mapPane");
  if (pane) {
    lifetime.listen(pane, "click", (event) => {
      const row = event.target instanceof Element ? event.target.closest("#pageNotes li.pn") : null;
      if (row && row.pfCard) showCardOnPage(row.pfCard);
    });
  }
  installStickyComposer();
}

export function writeIn() {}


// --- narrated lines -------------------------------------------------------------

function notesRecord(bookId) {
  if (bookId === null || bookId === undefined) return null;
  try {
    return bookNotes.load(bookId);
  } catch {
    return null;
  }
}

export function notesCapture(bookId, page, sentenceIndex, text) {
  const spoken = String(text ?? "").trim();
  if (!spoken) return;
  const record = notesRecord(bookId);
  if (notesUi.book !== bookId) {
    notesUi.book = bookId;
    notesUi.linked = null;
  }
  if (record) {
    if (!Array.isArray(record.transcript)) record.transcript = [];
    const key = transcriptKey(studySession.mode, page, sentenceIndex);
    const last = record.transcript[record.transcript.length - 1];
    if (!(last && last.key === key && last.text === spoken)) {
      record.transcript.push({ k: "n", key, page, si: Number.isInteger(sentenceIndex) ? sentenceIndex : null, text: spoken, at: Date.now() });
      if (notesSave(bookId) !== false) callGuarded(queueCloudSync);
    }
  }
  notesUi.current = null;
  pfNote.spoken = { book: bookId, page: Number(page) || 0, sentenceIndex: Number.isInteger(sentenceIndex) ? sentenceIndex : null, text: spoken, at: Date.now() };
  fire("renderNotes");
}

// --- loading ----------------------------------------------------------------------

export function pfNotesPage() {
  const shown = bookShownPage() ?? 0;
  return shown || studySession.page || 0;
}

function activeMode() {
  return studySession.mode || "default";
}

async function pageText(bookId, page) {
  try {
    const pages = await pageTexts(bookId, page, page);
    return String(pages.find((p) => Number(p.page) === page)?.text ?? "");
  } catch {
    return "";
  }
}

export async function pfLoadPageNotes(bookId, page) {
  const asked = studySession.mode || null;
  let sentences = [];
  let returnedMode = null;
  try {
    const result = await commands.pageScript({ bookId, startPage: page, endPage: page, mode: asked });
    const entry = (Array.isArray(result) ? result : []).find((e) => Number(e.page) === page);
    sentences = (entry?.sentences ?? []).map((s) => String(s ?? "").trim()).filter(Boolean);
    returnedMode = entry?.mode ?? null;
  } catch {
    sentences = [];
  }
  if (sentences.length) {
    if (pageState.studyPending && pageState.studyPending.page === page) callGuarded(studyDone);
    return { src: "script", mode: asked ?? returnedMode ?? "default", items: scriptCards(sentences), at: Date.now() };
  }
  const text = await pageText(bookId, page);
  return { src: "pdf", mode: activeMode(), items: pfPageNoteItems(text), at: Date.now() };
}

function cachedEntry(bookId, page) {
  return pfNote.cache.get(notesCacheKey(bookId, studySession.mode, page)) ?? pfNote.cache.get(olderNotesCacheKey(bookId, page));
}

export function pfCurrentNoteText(bookId, page, spokenText) {
  const entry = cachedEntry(bookId, page);
  if (!entry) return "";
  const found = pfSpokenIn(entry.items, { text: spokenText }, { script: entry.src !== "pdf" });
  return found.idx >= 0 ? String(entry.items[found.idx].text ?? "") : "";
}

// --- the right page -----------------------------------------------------------------

function notesList() {
  let list = $("pageNotes");
  if (!list) {
    list = document.createElement("ol");
    list.id = "pageNotes";
    list.className = "page-notes";
    list.setAttribute("aria-label", "Tutor’s notes for this page");
    const anchor = $("notesList");
    if (anchor) anchor.before(list);
    else $("mapPane")?.append(list);
  }
  return list;
}

function notesBook() {
  return studySession.bookId ?? notesUi.book ?? null;
}

function styleName(mode) {
  const data = Array.isArray(modeData) ? modeData : [];
  const id = modeChoiceId(mode) ?? mode;
  return data.find((m) => m.id === id) ? modeLabel(mode) : "";
}

function sourceRowText(entry) {
  if (entry.src === "live") return "Live tutor explanation · preparing the rest";
  if (entry.src === "pdf") return "From the PDF page · the tutor’s script for this page isn’t ready yet";
  const name = styleName(studySession.mode || entry.mode);
  return "From the tutor’s script" + (name ? " · " + name : "");
}

export async function pfRenderPageNotes() {
  const seq = ++pfNote.seq;
  const list = notesList();
  const book = notesBook();
  const page = pfNotesPage();
  const key = notesCacheKey(book, studySession.mode, page);
  if (drawn.key !== key) {
    list.replaceChildren();
    drawn = { key, display: null };
  }
  if (book === null || book === undefined || !page) {
    list.replaceChildren(el("li", "pn-empty", "Open a chapter to see the tutor’s notes for each page."));
    drawn = { key: null, display: null };
    return;
  }
  let entry = pfNote.cache.get(key);
  const stale = entry && (entry.src === "pdf" || entry.mode !== activeMode()) && Date.now() - entry.at > kStaleMs;
  if (!entry || stale) {
    const fresh = await pfLoadPageNotes(book, page);
    if (seq !== pfNote.seq || notesBook() !== book || pfNotesPage() !== page) return;
    if (!entry || fresh.src === "script" || entry.src === "pdf") {
      pfNote.cache.set(key, fresh);
      entry = fresh;
    } else {
      entry.at = Date.now();
    }
  }
  const spoken = pfNote.spoken;
  const onThisPage = Boolean(spoken && spoken.book === book && spoken.page === page);
  let shown = entry;
  let display = key + ":" + entry.src + ":" + JSON.stringify(entry.items.map((card) => card.text));
  const inScript =
    entry.src === "script" && spoken && entry.items.some((card) => (card.sents ?? []).some((s) => pfNorm(s) === pfNorm(spoken.text)));
  const browsing = Boolean(pagesUi.browsing);
  if (!inScript && onThisPage && !browsing) {
    // The transcript keys fall back to "study" without a style; the live list follows them.
    const prefix = studySession.mode || "study";
    const record = notesRecord(book);
    const lines = liveLines(record?.transcript, page, prefix, {
      key: transcriptKey(studySession.mode, page, spoken.sentenceIndex),
      text: spoken.text,
    });
    shown = { src: "live", items: liveCards(lines) };
    display = key + ":live:" + JSON.stringify(lines.map((l) => l.text));
  }
  if (drawn.display !== display) {
    drawRows(list, shown);
    drawn.display = display;
  }
  markCurrent(list, shown, key, onThisPage ? spoken : null, book, page);
}

function drawRows(list, entry) {
  list.replaceChildren(el("li", "pn-src", sourceRowText(entry)));
  if (!entry.items.length) {
    list.append(el("li", "pn-empty", "This page has no text to make notes from."));
    return;
  }
  let number = 0;
  for (const card of entry.items) {
    if (card.kind === "h") {
      list.append(el("li", "pn-h", card.text));
      continue;
    }
    number += 1;
    const row = el("li", "pn");
    row.pfCard = card;
    row.title = "Show this on the PDF page";
    row.append(el("span", "pn-num", String(number)), el("span", "pn-text"));
    row.dataset.highlight = "";
    fillCardText(row, card, { current: false, sent: -1, words: null });
    list.append(row);
  }
}

// Writes `text` as text nodes, the words of `words` marked.
function appendMarked(container, text, words) {
  if (words && words.size) {
    const span = el("span");
    renderHighlightedText(span, text, words);
    container.append(...span.childNodes);
  } else {
    container.append(document.createTextNode(text));
  }
}

function appendWithTerm(container, text, words) {
  const term = pfBoldTerm(text);
  if (term) {
    container.append(el("strong", "pn-term", term.term));
    appendMarked(container, term.rest, words);
  } else {
    appendMarked(container, text, words);
  }
}

function fillCardText(row, card, { current, sent, words }) {
  const host = row.querySelector(".pn-text");
  host.replaceChildren();
  if (card.script) {
    card.sents.forEach((sentence, j) => {
      const span = el("span", "pn-sent");
      if (current && sent >= 0) {
        if (j === sent) span.classList.add("now");
        else if (j < sent) span.classList.add("said");
      }
      if (j === 0) appendWithTerm(span, sentence, null);
      else span.textContent = sentence;
      if (j > 0) host.append(document.createTextNode(" "));
      host.append(span);
    });
  } else {
    appendWithTerm(host, card.text, current ? words : null);
  }
}

function anchorText(book, page) {
  const anchor = pageState.visualLastAnchor;
  return anchor && anchor.book === book && anchor.page === page ? anchor.sentence : null;
}

function markCurrent(list, entry, key, spoken, book, page) {
  let match;
  if (spoken) {
    match = pfSpokenIn(entry.items, { text: spoken.text, sentenceIndex: spoken.sentenceIndex }, {
      script: entry.src !== "pdf",
      anchor: anchorText(book, page),
    });
    if (match.idx >= 0) pfNote.lastIdx.set(key, { idx: match.idx, sent: match.sent, words: match.words });
  } else {
    match = pfNote.lastIdx.get(key) ?? { idx: -1, sent: -1, words: new Set() };
  }
  let currentRow = null;
  list.querySelectorAll("li.pn").forEach((row) => {
    const idx = entry.items.indexOf(row.pfCard);
    const current = match.idx >= 0 && idx === match.idx;
    row.classList.toggle("is-current", current);
    row.classList.toggle("is-read", match.idx >= 0 && idx < match.idx);
    if (current) row.setAttribute("aria-current", "true");
    else row.removeAttribute("aria-current");
    const signature = current ? `${match.sent}|${[...(match.words ?? [])].join(",")}` : "";
    if (row.dataset.highlight !== signature) {
      row.dataset.highlight = signature;
      fillCardText(row, row.pfCard, { current, sent: match.sent, words: match.words });
    }
    if (current) currentRow = row;
  });
  if (currentRow && spoken) {
    const target = currentRow.querySelector(".pn-sent.now") ?? currentRow;
    callGuarded(followVisual, target, "mapPane");
  }
}

function reducedMotion() {
  return document.documentElement.classList.contains("reduce-motion") || document.body.classList.contains("reduce-motion");
}

function showCardOnPage(card) {
  const cardWords = new Set(visualWords(card.text));
  let best = null;
  let bestShare = 0;
  for (const passage of $("visualSource")?.querySelectorAll(".source-passage") ?? []) {
    const words = visualWords(passage.textContent);
    if (!words.length) continue;
    const share = words.filter((w) => cardWords.has(w)).length / words.length;
    if (share > bestShare) {
      bestShare = share;
      best = passage;
    }
  }
  if (!best || bestShare <= 0.2) return;
  best.scrollIntoView({ block: "center", behavior: reducedMotion() ? "auto" : "smooth" });
  best.classList.add("pn-flash");
  lifetime.timeout(() => best.classList.remove("pn-flash"), kFlashMs);
}

// --- the notes pane's head and the sticky notes ---------------------------------------

function renderTutorSide() {
  const page = pfNotesPage();
  const eyebrow = $("notesEyebrow");
  if (eyebrow) eyebrow.textContent = "Tutor’s notes";
  const scope = $("notesScope");
  if (scope) {
    const location = readerLocation(page) ?? "";
    scope.textContent = page ? (location ? `${location} · Page ${page}` : `Page ${page}`) : "";
  }
  const empty = $("notesEmpty");
  if (empty && !empty.classList.contains("hidden")) {
    const bookLayout = bookMode() ?? false;
    if (bookLayout) {
      empty.textContent = page
        ? `The tutor’s notes for page ${page} appear here as it is explained, each one lighting up as it is read.`
        : "The tutor’s notes for this page appear here as it is explained.";
    } else if (!notesUi.starredOnly) {
      empty.textContent = "The tutor’s notes appear here as it explains, each one lighting up as it is read.";
    }
  }
  renderStickies();
  Promise.resolve(fire("pfRenderPageNotes")).catch((error) => console.error("Tutor notes failed:", error));
}

function stickyNotes() {
  const book = notesBook();
  const record = notesRecord(book);
  if (!record) return [];
  let inScope = [];
  try {
    inScope = pageNotesInScope(record) ?? [];
  } catch {
    inScope = [];
  }
  const asking = notesUi.qa ? (record.notes ?? []).find((n) => n.key === notesUi.qa.key) : null;
  return inScope.filter((note) => isStickyNote(note, asking));
}

function renderStickies() {
  const board = $("myNotesBoard");
  if (!board) return;
  const page = pfNotesPage();
  const scope = $("myNotesScope");
  if (scope) scope.textContent = bookMode() && page ? `Page ${page}` : "";
  const notes = stickyNotes();
  const signature = JSON.stringify(notes.map((n) => [n.key, n.rev ?? 0]));
  const composerOpen = !$("stickyComposer")?.classList.contains("hidden");
  show("myNotesEmpty", !notes.length && !composerOpen);
  if (signature === stickySignature || editingSticky) return;
  stickySignature = signature;
  board.replaceChildren(...notes.map(stickyCard));
}

function stickyCard(note) {
  const card = el("article", `sticky hue-${stickyHue(note.key)}`);
  card.style.setProperty("--tilt", `${stickyTilt(note.key)}deg`);
  if (note.title) card.append(el("strong", "sticky-title", note.title));
  const quoted = note.source && note.source.text ? note.source.text : "";
  if (quoted) card.append(el("p", "sticky-quote", `“${quoteLine(quoted)}”`));
  const body = el("p", "sticky-text", String(note.edited ?? note.text ?? ""));
  card.append(body);
  const foot = el("footer", "sticky-foot");
  const time = note.at ? new Date(note.at).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" }) : "";
  foot.append(el("span", "secondary", `p. ${note.page} · ${time}`));
  const edit = el("button", "btn small ghost", "Edit");
  edit.type = "button";
  const remove = el("button", "btn small ghost", "Remove");
  remove.type = "button";
  foot.append(edit, remove);
  card.append(foot);
  edit.addEventListener("click", () => editSticky(note, body));
  body.addEventListener("dblclick", () => editSticky(note, body));
  remove.addEventListener("click", () => {
    note.deleted = true;
    note.rev = (note.rev ?? 0) + 1;
    notesSave(notesBook());
    stickySignature = null;
    fire("toast", "Sticky note removed.");
    fire("renderNotes");
  });
  return card;
}

function editSticky(note, body) {
  if (editingSticky) return;
  editingSticky = true;
  const before = body.textContent;
  body.contentEditable = "true";
  body.focus();
  const range = document.createRange();
  range.selectNodeContents(body);
  range.collapse(false);
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
  const finish = (save) => {
    body.removeEventListener("keydown", onKey);
    body.removeEventListener("blur", onBlur);
    body.contentEditable = "false";
    editingSticky = false;
    const text = body.textContent.trim();
    if (!save) {
      body.textContent = before;
      return;
    }
    if (!text) note.deleted = true;
    else if (text !== before) {
      note.text = text;
      note.edited = text;
    } else return;
    note.rev = (note.rev ?? 0) + 1;
    notesSave(notesBook());
    stickySignature = null;
    fire("renderNotes");
  };
  const onKey = (event) => {
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      finish(true);
    } else if (event.key === "Escape") {
      event.preventDefault();
      finish(false);
    }
  };
  const onBlur = () => finish(true);
  body.addEventListener("keydown", onKey);
  body.addEventListener("blur", onBlur);
}

function installStickyComposer() {
  const open = $("stickyOpen");
  const form = $("stickyComposer");
  const input = $("stickyInput");
  if (!open || !form || !input) return;
  input.maxLength = kStickyMax;
  lifetime.listen(open, "click", () => openStickyComposer());
  lifetime.listen(form, "submit", (event) => {
    event.preventDefault();
    submitSticky();
  });
  lifetime.listen(input, "keydown", (event) => {
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      submitSticky();
    } else if (event.key === "Escape") {
      event.preventDefault();
      closeStickyComposer(true);
    }
  });
  const cancel = $("stickyCancel");
  if (cancel) lifetime.listen(cancel, "click", () => closeStickyComposer(true));
}

export function openStickyComposer() {
  const form = $("stickyComposer");
  if (!form) return;
  form.style.setProperty("--tilt", `${(Math.random() * 2 - 1).toFixed(2)}deg`);
  show(form);
  show("myNotesEmpty", false);
  const input = $("stickyInput");
  input?.focus();
  form.scrollIntoView({ block: "nearest", behavior: reducedMotion() ? "auto" : "smooth" });
}

function closeStickyComposer(clear) {
  const input = $("stickyInput");
  if (clear && input) input.value = "";
  if (clear) fireGuarded("setNoteQuote", null);
  show("stickyComposer", false);
  fire("renderNotes");
}

// The page-notes layer saves the note (its composer road); without it there
// is no notes record to hold one.
function submitSticky() {
  const input = $("stickyInput");
  const text = cutText(String(input?.value ?? "").trim(), kStickyMax);
  if (!text) return;
  if (noteAdd(text) === false) return;
  if (input) input.value = "";
  stickySignature = null;
  closeStickyComposer(false);
}
