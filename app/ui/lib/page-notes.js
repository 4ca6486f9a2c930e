// The notes record of a book and what changes it: own notes with revisions
// and tombstones, questions and their answers, the lesson transcript (the
// last 4,000 entries) and spoken "write this down" requests. Records are
// plain JSON; these functions change the record they are given.
import { cutText } from "./text-cut.js";

export const kTranscriptLimit = 4000;
export const kNoAnswer = "(No answer was given.)";
const kPlaceholder = /^Question on page \d+$/u;

export function emptyRecord(fp) {
  return { v: 1, fp: fp ?? "", notes: [], transcript: [] };
}

// A stored value as a record of the book imported at `fp`: a missing,
// unreadable, other-version or other-book value gives an empty record.
export function acceptRecord(raw, fp) {
  if (!raw || typeof raw !== "object" || raw.v !== 1 || !Array.isArray(raw.notes)) return emptyRecord(fp);
  if (fp && raw.fp && raw.fp !== fp) return emptyRecord(fp);
  const record = { ...raw, fp: raw.fp || fp || "", transcript: Array.isArray(raw.transcript) ? raw.transcript : [] };
  return record;
}

export function trimTranscript(record) {
  if (record.transcript.length > kTranscriptLimit) record.transcript = record.transcript.slice(-kTranscriptLimit);
  return record;
}

export function newNoteId(now = Date.now(), random = Math.random) {
  let tail = "";
  for (let i = 0; i < 4; i += 1) tail += Math.floor(random() * 36).toString(36);
  return now.toString(36) + tail;
}

export function noteText(note) {
  return note && note.edited ? String(note.edited) : String(note?.text ?? "");
}

export function isPlaceholder(note) {
  return Boolean(note?.own) && kPlaceholder.test(String(note.text ?? ""));
}

export function noteOrder(a, b) {
  if (a.page !== b.page) return a.page - b.page;
  const sa = a.si === null || a.si === undefined ? Infinity : a.si;
  const sb = b.si === null || b.si === undefined ? Infinity : b.si;
  if (sa !== sb) return sa < sb ? -1 : 1;
  return (a.at ?? 0) - (b.at ?? 0);
}

export function liveNotes(record) {
  return (record?.notes ?? []).filter((n) => n && !n.deleted).sort(noteOrder);
}

export function smallestSection(sections, page, accept = () => true) {
  let best = null;
  for (const s of Array.isArray(sections) ? sections : []) {
    if (!accept(s) || !(s.start_page <= page && page <= s.end_page)) continue;
    if (!best || s.end_page - s.start_page < best.end_page - best.start_page) best = s;
  }
  return best;
}

export function ownNote({ id, page, si = null, title = "", text, mode = "", at, source = null }) {
  return { key: `own|${id}`, id, page, si, title, text, mode, at, starred: false, edited: null, qa: [], source, own: true, rev: 1 };
}

// --- questions -------------------------------------------------------------------------

// A final transcript arrived: the question is held on the current note, or a
// placeholder on the page. Returns the pending question.
export function askQuestion(record, { currentKey, page, si, text, now, id, mode = "" }) {
  let note = currentKey ? record.notes.find((n) => n.key === currentKey && !n.deleted) : null;
  if (!note) {
    const at = page > 0 ? page : 1;
    note = ownNote({ id, page: at, si: si ?? null, text: `Question on page ${at}`, mode, at: now });
    record.notes.push(note);
  }
  record.transcript.push({ k: "q", key: note.key, page: note.page, si: note.si ?? null, text, at: now });
  return { key: note.key, q: text, a: "", at: now };
}

// The pending question is answered (or never was): kept on its note.
export function finishQuestion(record, pending, now) {
  const note = record.notes.find((n) => n.key === pending.key);
  const answer = String(pending.a ?? "").trim() || kNoAnswer;
  if (note) {
    note.qa = Array.isArray(note.qa) ? note.qa : [];
    note.qa.push({ q: pending.q, a: answer, at: pending.at ?? now });
    note.rev = (Number(note.rev) || 1) + 1;
  }
  record.transcript.push({ k: "a", key: pending.key, page: note?.page ?? 0, si: note?.si ?? null, text: answer, at: now });
}

// --- spoken saves ---------------------------------------------------------------------------

const kVague = /^(?:this|that|it|what|the topic|the explanation|whatever)\b/u;

// The topic a spoken save request names ("… about X to my notes"), or null.
export function requestedTopic(request) {
  const text = String(request ?? "").toLowerCase();
  const match = /\b(?:about|on|of) (.+?)(?: (?:to|in|into)(?: (?:my|the))? notes?\b|[.!?]|$)/u.exec(text);
  if (!match) return null;
  const topic = match[1].trim();
  if (!topic || kVague.test(topic)) return null;
  return topic;
}

function plainWords(text) {
  return String(text ?? "").toLowerCase().replace(/[^\p{L}\p{N}]+/gu, " ").trim();
}

function collapsed(text) {
  return String(text ?? "").replace(/\s+/gu, " ").trim().toLowerCase();
}

// What a spoken save would keep: {text, title, page, si} or null. `snapshot`
// is the state taken when the request's words arrived.
export function spokenMaterial(record, { pending, transcript, activePage }) {
  if (pending && String(pending.a ?? "").trim()) {
    const note = record.notes.find((n) => n.key === pending.key);
    return { text: String(pending.a).trim(), title: pending.q, page: note?.page ?? activePage, si: note?.si ?? null };
  }
  const lines = Array.isArray(transcript) ? transcript : [];
  const last = lines[lines.length - 1];
  if (last && last.k === "a" && last.page === activePage && last.text !== kNoAnswer) {
    const question = [...lines].reverse().find((e) => e.k === "q" && e.key === last.key);
    return { text: last.text, title: question ? question.text : "", page: activePage, si: last.si ?? null };
  }
  if (last && last.k === "n" && last.page === activePage) {
    const run = [];
    for (let i = lines.length - 1; i >= 0 && run.length < 5; i -= 1) {
      if (lines[i].k !== "n" || lines[i].page !== activePage) break;
      run.unshift(lines[i].text);
    }
    return { text: run.join(" "), title: "", page: activePage, si: last.si ?? null };
  }
  return null;
}

// Saves a spoken note into the record: {message, note?}. `sectionLabel`
// names the smallest section holding a page (or null).
export function saveSpoken(record, request, { material, sectionLabel, now, id, mode = "" }) {
  if (!material) return { message: "I could not find an explanation to save. Ask about the topic first." };
  let title = material.title || "";
  const topic = requestedTopic(request);
  if (topic) {
    const words = plainWords(topic).split(" ").filter(Boolean);
    const haystack = ` ${plainWords(title + " " + material.text)} `;
    if (!words.every((w) => haystack.includes(` ${w} `))) {
      return { message: `I couldn't identify “${topic}” in the current explanation. Please ask about it first.` };
    }
    title = topic;
  }
  if (!title) title = sectionLabel(material.page) || `Page ${material.page}`;
  title = cutText(title, 100);
  const same = collapsed(material.text);
  if (record.notes.some((n) => n.own && !n.deleted && n.page === material.page && collapsed(noteText(n)) === same)) {
    return { message: "That explanation is already in your notes." };
  }
  const note = ownNote({ id, page: material.page, si: material.si, title, text: material.text, mode, at: now });
  record.notes.push(note);
  return { message: `Saved to notes · page ${material.page}`, note };
}

// --- grouping -------------------------------------------------------------------------------

// The live notes grouped under the smallest chapter holding their page,
// else the smallest section, else "Other pages" (last).
export function groupNotes(notes, sections, filter = () => true, label = (s) => String(s.title ?? "")) {
  const groups = new Map();
  for (const note of (notes ?? []).filter((n) => n && !n.deleted && filter(n)).sort(noteOrder)) {
    const home =
      smallestSection(sections, note.page, (s) => String(s.kind ?? "").toLowerCase().includes("chapter")) ??
      smallestSection(sections, note.page);
    const key = home ? `${home.start_page}-${home.end_page}-${home.title}` : "other";
    if (!groups.has(key)) {
      groups.set(key, home
        ? { title: label(home), range: `pp. ${home.start_page}–${home.end_page}`, start: home.start_page, notes: [] }
        : { title: "Other pages", range: "", start: Infinity, notes: [] });
    }
    groups.get(key).notes.push(note);
  }
  return [...groups.values()].sort((a, b) => a.start - b.start);
}

// "{n} note(s) · {s} starred · {q} Q&A", or "No notes yet".
export function notesCountLine(notes) {
  const live = (notes ?? []).filter((n) => n && !n.deleted);
  if (!live.length) return "No notes yet";
  const starred = live.filter((n) => n.starred).length;
  const qa = live.reduce((sum, n) => sum + (Array.isArray(n.qa) ? n.qa.length : 0), 0);
  let text = `${live.length} ${live.length === 1 ? "note" : "notes"}`;
  if (starred) text += ` · ${starred} starred`;
  if (qa) text += ` · ${qa} Q&A`;
  return text;
}

// The transcript count line: "{n} line(s) · {q} question(s)" or "Nothing yet".
export function transcriptCountLine(entries) {
  const list = entries ?? [];
  if (!list.length) return "Nothing yet";
  const lines = list.filter((e) => e.k === "n").length;
  const questions = list.filter((e) => e.k === "q").length;
  let text = `${lines} ${lines === 1 ? "line" : "lines"}`;
  if (questions) text += ` · ${questions} ${questions === 1 ? "question" : "questions"}`;
  return text;
}
