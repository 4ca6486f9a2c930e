// The library's pure logic: dates, book colours, section titles, the
// single-shelf listing and the texts of the import flow.
export const kLibraryVisibleLimit = 60;
export const kContinuingLimit = 12;

export const kPlayingStates = new Set([
  "Narrating",
  "Resuming",
  "Ducked",
  "Listening",
  "Answering",
  "Paused(Narration)",
  "Generating",
]);

// A date text of the core ("2024-03-05 10:00:00", read as UTC, or an ISO
// text) as the locale's short date. `options` may fix the locale and the
// time zone (tests do).
export function formatDate(value, { locale, timeZone } = {}) {
  const text = String(value ?? "");
  if (!text) return "Not studied yet";
  let iso = text.replace(" ", "T");
  if (!/(?:Z|[+-]\d\d:?\d\d)$/iu.test(iso)) iso += "Z";
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return text.slice(0, 10);
  return date.toLocaleDateString(locale, { year: "numeric", month: "short", day: "numeric", timeZone });
}

// The time of a date text in milliseconds (read as UTC without a zone), or
// NaN.
export function dateMs(value) {
  const text = String(value ?? "");
  if (!text) return Number.NaN;
  let iso = text.replace(" ", "T");
  if (!/(?:Z|[+-]\d\d:?\d\d)$/iu.test(iso)) iso += "Z";
  return new Date(iso).getTime();
}

// 32-bit FNV-1a over the text's code points, unsigned.
export function hashStr(text) {
  let hash = 2166136261;
  for (const ch of String(text ?? "")) {
    hash ^= ch.codePointAt(0);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

const kSubjectHues = [
  [/bio|botany|zoology|life|ecology/u, 150],
  [/chem/u, 212],
  [/phys/u, 4],
  [/math|algebra|calculus|statistic/u, 36],
  [/english|literature|language|hornbill/u, 285],
  [/history|civics|politic|social|econom/u, 22],
  [/geo/u, 174],
  [/computer|program|code/u, 222],
];
const kHuePalette = [150, 212, 6, 268, 36, 174, 222, 328, 82, 18, 196, 290];

// The two cover colours of a book, from its subject and title.
export function bookColors(book) {
  const category = String(book?.category || "Uncategorized").trim().toLowerCase();
  const categoryHash = hashStr(category);
  const titleHash = hashStr(book?.title ?? "");
  const subject = kSubjectHues.find(([pattern]) => pattern.test(category));
  const base = subject ? subject[1] : kHuePalette[categoryHash % 12];
  const hue = base + (titleHash % 15) - 7;
  const light = 27 + ((titleHash >>> 4) % 13);
  const sat = 34 + ((categoryHash >>> 3) % 14);
  return { c1: `hsl(${hue}, ${sat}%, ${light + 7}%)`, c2: `hsl(${hue}, ${sat}%, ${light - 5}%)` };
}

const kTitleKind = /^(unit|chapter|part|module|lesson)(?=[\s\d:.\-–—]|$)/iu;

function capitalised(word) {
  const text = String(word ?? "");
  return text ? text[0].toUpperCase() + text.slice(1).toLowerCase() : "";
}

// "CHAPTER 3: Rivers" → "Chapter 3: Rivers".
export function formatSectionTitle(title) {
  return String(title ?? "").replace(kTitleKind, (kind) => capitalised(kind));
}

export function sectionLabel(section) {
  const title = formatSectionTitle(section?.title);
  const kind = capitalised(section?.kind);
  if (!kind || title.toLowerCase().startsWith(kind.toLowerCase())) return title;
  return `${kind}: ${title}`;
}

// Where a section's bar starts and how wide it is, in percent of the book.
// The sections a learner is offered as chapters: front matter (a preface
// and its parts, acknowledgements) is not taught as a lesson, so it is not
// offered.
export function offeredSections(sections) {
  return (Array.isArray(sections) ? sections : []).filter((s) => s && s.front_matter !== true);
}

export function rangeBar(section, total) {
  const pages = Math.max(1, Number(total) > 0 ? Number(total) : Number(section?.end_page) || 1);
  const start = Number(section?.start_page) || 1;
  const end = Number(section?.end_page) || start;
  return {
    left: Math.min(97, ((start - 1) / pages) * 100),
    width: Math.max(3, Math.min(100, ((end - start + 1) / pages) * 100)),
  };
}

// The style a book is listed with: the one chosen on this computer wins over
// the core's; "quiz" is listed as "plain".
export function listedMode(coreMode, storedChoice) {
  let mode = storedChoice ? (storedChoice === "live_tutor_v1" || storedChoice === "casual" ? "brief" : storedChoice) : coreMode;
  if (mode === "quiz") mode = "plain";
  return mode ?? null;
}

// The style a study runs in, shown: "quiz" as "plain", "live_tutor_v1" as
// "brief".
export function shownStudyMode(mode) {
  if (mode === "quiz") return "plain";
  if (mode === "live_tutor_v1") return "brief";
  return mode ?? null;
}

function plural(count, one, many) {
  return `${count} ${count === 1 ? one : many}`;
}

// The single shelf: which books match the search and collection, which are
// drawn, and the texts around them.
export function shelfListing(books, { query = "", category = "", limit = kLibraryVisibleLimit } = {}) {
  const all = Array.isArray(books) ? books : [];
  const q = String(query).trim().toLocaleLowerCase();
  const matches = all.filter((book) => {
    if (category && book.category !== category) return false;
    return `${book.title ?? ""} ${book.category ?? ""}`.toLocaleLowerCase().includes(q);
  });
  const visible = matches.slice(0, limit);
  const remaining = matches.length - visible.length;
  const filtered = q !== "" || category !== "";
  let count = "";
  if (all.length) {
    count = filtered
      ? `${matches.length} of ${plural(all.length, "book", "books")}`
      : plural(all.length, "book", "books");
  }
  return {
    matches,
    visible,
    title: category || (q ? "Search results" : "Your shelf"),
    count,
    more: remaining > 0 ? `Show next ${Math.min(kLibraryVisibleLimit, remaining)} · ${visible.length} of ${matches.length}` : "",
  };
}

// The distinct subjects of the library, in the locale's order.
export function libraryCategories(books) {
  const names = new Set();
  for (const book of Array.isArray(books) ? books : []) {
    const name = String(book.category ?? "").trim();
    if (name) names.add(name);
  }
  return [...names].sort((a, b) => a.localeCompare(b));
}

// An import error as the learner reads it: without a leading "Error:".
export function importErrorText(error) {
  return String(error ?? "").replace(/^\s*error:\s*/iu, "");
}

// The import banner's detail while the import runs, by whole seconds.
export function importProgressDetail(seconds, name) {
  if (seconds >= 18) return "Still reading the PDF and preparing its pages…";
  if (seconds >= 6) return "Extracting pages, text, and chapter headings…";
  return `Reading pages and extracting headings from “${name}”…`;
}

// A book title from a chosen file's path: its name without the folder and
// the extension, with separators turned into spaces.
export function titleFromPath(path) {
  const name = String(path ?? "").split(/[\\/]/u).pop() || "";
  const stem = name.replace(/\.[^.]+$/u, "");
  return (stem.replace(/[_]+/gu, " ").replace(/\s+/gu, " ").trim() || name).trim();
}

// A book overview for the brief: the text before a line "Key ideas" as the
// lead, the lines after it (bullets stripped) as the ideas.
export function briefParts(overview) {
  const text = String(overview ?? "").trim();
  if (!text) return null;
  const lines = text.split(/\r?\n/u);
  const at = lines.findIndex((line) => /^\s*key ideas\s*:?\s*$/iu.test(line));
  if (at < 0) return { lead: text, ideas: [] };
  return {
    lead: lines.slice(0, at).join("\n").trim(),
    ideas: lines
      .slice(at + 1)
      .map((line) => line.trim().replace(/^[•*-]\s*/u, "").trim())
      .filter(Boolean),
  };
}

// The studied books, newest study first (ties: the larger id first).
export function studiedBooksInOrder(books) {
  return (Array.isArray(books) ? books : [])
    .filter((book) => book.last_studied_at)
    .sort((a, b) => dateMs(b.last_studied_at) - dateMs(a.last_studied_at) || b.id - a.id);
}

// The progress of "book:ocr-progress", or null when it changes nothing.
export function recognitionStatus({ done, total }) {
  if (!Number(total)) return null;
  return Number(done) >= Number(total) ? "Page recognition complete." : `Recognizing scanned pages (${done}/${total})…`;
}
