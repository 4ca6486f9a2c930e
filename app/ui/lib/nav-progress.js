// Navigation state that needs no page: the trail of recent spots, reading
// percentages, page topics, detected lessons for books without an outline,
// and the short texts of the dock and the back popover.
import { cutText } from "./text-cut.js";

export const kTrailLimit = 40;
export const kTrailMergeMs = 20000;
const kTrailTextLimit = 220;

// The trail after adding `entry` {page, kind, text} at `now`: the last entry
// is replaced when it is on the same page and has the same kind or is less
// than 20 s old; a question is always appended. At most the last 40.
export function trailMerge(trail, entry, now) {
  const list = Array.isArray(trail) ? trail.filter((e) => e && typeof e === "object") : [];
  const next = { page: Number(entry.page), kind: entry.kind, text: cutText(entry.text, kTrailTextLimit), at: now };
  const last = list[list.length - 1];
  if (entry.kind !== "qa" && last && last.page === next.page && (last.kind === next.kind || now - last.at < kTrailMergeMs)) {
    list[list.length - 1] = next;
  } else {
    list.push(next);
  }
  return list.slice(-kTrailLimit);
}

// The back popover's recent spots: newest first, without the newest entry
// when it is on the current page, the first of each page-and-kind pair, at most 12.
export function recentSpots(trail, currentPage) {
  const list = (Array.isArray(trail) ? trail : []).slice().reverse();
  if (list.length && list[0].page === currentPage) list.shift();
  const seen = new Set();
  const out = [];
  for (const entry of list) {
    const key = `${entry.page}|${entry.kind}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(entry);
    if (out.length === 12) break;
  }
  return out;
}

// How many trail entries lie on another page (the "Back · n" count, at most 9).
export function backCount(trail, currentPage) {
  return Math.min(9, (Array.isArray(trail) ? trail : []).filter((e) => e.page !== currentPage).length);
}

export function agoText(ms) {
  const minutes = ms / 60000;
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${Math.round(minutes)} min ago`;
  const hours = minutes / 60;
  if (hours < 24) return `${Math.round(hours)} h ago`;
  return `${Math.round(hours / 24)} d ago`;
}

export function spotDescription(entry) {
  const text = String(entry.text ?? "");
  if (entry.kind === "qa") return `You asked “${shorten(text, 70)}”`;
  if (entry.kind === "stop") return text ? `Paused at “${shorten(text, 64)}”` : "Paused here";
  return text ? `Left from “${shorten(text, 64)}”` : "Jumped away from here";
}

// --- percentages ----------------------------------------------------------------------

// −1 before the narrated set is loaded; 0 without a page count.
export function bookPct(narrated, pageCount) {
  if (!narrated) return -1;
  const count = Number(pageCount) || 0;
  if (count <= 0) return 0;
  return Math.min(100, Math.round((narrated.size / count) * 100));
}

export function rangePct(narrated, start, end) {
  const length = end - start + 1;
  if (!narrated || length <= 0) return 0;
  let read = 0;
  for (let p = start; p <= end; p += 1) if (narrated.has(p)) read += 1;
  return Math.round((read / length) * 100);
}

// --- texts ---------------------------------------------------------------------------

// Text cut to n characters at a natural break, with "…".
export function shorten(text, n) {
  const t = String(text ?? "").replace(/\s+/gu, " ").trim();
  if (t.length <= n) return t;
  let cut = cutText(t, n);
  const mark = Math.max(cut.lastIndexOf(", "), cut.lastIndexOf(": "), cut.lastIndexOf(" — "));
  if (mark > 0.55 * n) cut = cut.slice(0, mark);
  else {
    const space = cut.lastIndexOf(" ");
    if (space > 20) cut = cut.slice(0, space);
  }
  return cut.replace(/[,:; ]+$/u, "") + "…";
}

const kHeadingWord = /^(?:chapter|unit|part|lesson|section|module)\s+\S/iu;
const kDotted = /^\d+(?:\.\d+)+\.?\s+\S/u;

function looksLikeHeading(line) {
  const t = line.trim();
  if (t.length < 3 || t.length > 70) return false;
  if (/[.;,]$/u.test(t) && !/^\d+(?:\.\d+)*\.?\s/u.test(t)) return false;
  if (kDotted.test(t) || kHeadingWord.test(t)) return true;
  const words = t.split(/\s+/u);
  if (words.length > 9 || /[.!?]\s/u.test(t)) return false;
  const capital = words.filter((w) => /^[\p{Lu}\d(]/u.test(w)).length;
  return capital / words.length >= 0.6;
}

export function cleanHeading(text) {
  return String(text ?? "")
    .trim()
    .replace(/^(?:chapter|unit|part|lesson|section)\s+[\divxlcdm]+\s*[:.\-–—]?\s*/iu, "")
    .replace(/^\d+(?:\.\d+)*\.?\s+/u, "")
    .trim();
}

// The topic of a page: {page, title, line, heading, scripted, source}.
// `heading` is the page heading found by the page-turn layer, if any.
export function pageTopic({ page, text = "", script = [], notes = [], heading = null }) {
  const lines = String(text).split(/\r?\n/u).map((l) => l.trim()).filter(Boolean);
  const head = heading || lines.slice(0, 2).find(looksLikeHeading) || null;
  const firstSaid = notes[0] || script[0] || "";
  let title = "";
  let source = "text";
  if (head && cleanHeading(head)) {
    title = cleanHeading(head);
    source = "heading";
  } else {
    const line = lines.find((l) => l.length > 2 && !/^\d+$/u.test(l));
    if (line) title = shorten(line, 60);
    else if (firstSaid) {
      title = shorten(firstSaid, 60);
      source = notes.length ? "notes" : "script";
    } else title = `Page ${page}`;
  }
  let line = "";
  if (firstSaid && shorten(firstSaid, 90) !== title) line = shorten(firstSaid, 90);
  else if (head) {
    const after = lines.slice(lines.indexOf(head.trim()) + 1).join(" ");
    const sentence = /^[^.!?]*[.!?]?/u.exec(after)?.[0] ?? "";
    line = sentence ? shorten(sentence, 90) : "";
  }
  return { page, title, line, heading: head, scripted: script.length > 0, source };
}

// The spoken form of a confirmation: dashes become commas, no ellipsis.
export function spokenForm(text) {
  return String(text ?? "")
    .replace(/ [—–] /gu, ", ")
    .replace(/…/gu, "")
    .replace(/\s+/gu, " ")
    .trim();
}

// --- lessons of a book without an outline ---------------------------------------------------

const kLessonLine = /^(?:chapter|lesson|unit|part)\s+(?:\d+|[ivxlcdm]+)\b/iu;
const kNumberedLine = /^\d{1,2} \p{Lu}[^.]{2,60}$/u;
const kBareLesson = /^(?:chapter|lesson|unit|part)\s+(?:\d+|[ivxlcdm]+)$/iu;

function lessonHeading(text) {
  const lines = String(text ?? "").split(/\r?\n/u).map((l) => l.trim()).filter(Boolean).slice(0, 3);
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    if ((kLessonLine.test(line) && line.length < 80) || kNumberedLine.test(line)) {
      if (kBareLesson.test(line) && lines[i + 1] && looksLikeHeading(lines[i + 1])) return `${line}: ${lines[i + 1]}`;
      return line;
    }
  }
  return null;
}

// Lessons found on the pages [{page, text}] (the first 1,500 at most), or
// groups of ten pages when fewer than two headings are found.
export function detectLessons(pages, pageCount) {
  const read = (pages ?? []).filter((p) => p.page >= 1 && p.page <= Math.min(pageCount, 1500)).sort((a, b) => a.page - b.page);
  if (!read.length) return [];
  const lastPage = read[read.length - 1].page;
  const starts = [];
  for (const p of read) {
    const heading = lessonHeading(p.text);
    if (heading) starts.push({ page: p.page, title: heading });
  }
  if (starts.length >= 2) {
    return starts.map((s, i) => ({
      title: s.title,
      kind: "lesson",
      start_page: s.page,
      end_page: i + 1 < starts.length ? starts[i + 1].page - 1 : lastPage,
    }));
  }
  const groups = [];
  for (let a = read[0].page; a <= lastPage; a += 10) {
    const z = Math.min(lastPage, a + 9);
    const inGroup = read.filter((p) => p.page >= a && p.page <= z);
    const first = inGroup.map((p) => lessonHeading(p.text) ?? String(p.text ?? "").split(/\r?\n/u).map((l) => l.trim()).find(looksLikeHeading)).find(Boolean);
    const cleaned = first ? cleanHeading(first) : "";
    groups.push({ title: cleaned ? `Pages ${a}–${z}: ${cleaned}` : `Pages ${a}–${z}`, kind: "lesson", start_page: a, end_page: z });
  }
  return groups;
}

// The progress blocks' title and the dock's text.
export function pctTitle(pct, read, count) {
  return `${pct}% narrated (${read} of ${count} pages)`;
}

// The spec a preview card draws as its thumbnail: the page's first stored
// diagram that is not a figure (rows as `page_diagrams` answers, any page),
// or null for the text sketch.
export function thumbnailSpec(rows, page) {
  for (const row of Array.isArray(rows) ? rows : []) {
    if (!row || Number(row.page) !== Number(page)) continue;
    const spec = row.spec;
    if (spec && typeof spec === "object" && typeof spec.type === "string" && spec.type !== "figure") return spec;
  }
  return null;
}
