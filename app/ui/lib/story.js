// What the front end shows for story books, as plain data: the characters
// named in the recent pages, the key moments from the tutor's notes, the
// quoted place where the learner left off, and the figures of the
// start-point chooser that asks where to begin inside a chapter.

const kHonorifics = ["Mr", "Mrs", "Miss", "Ms", "Dr", "Lady", "Sir"];
const kStopWords = new Set(
  (
    "The A An And But Or If When Then There This That These Those He She It They We You I His Her Its Their Our Your " +
    "My Mr Mrs Miss Ms Dr Sir Lady Chapter Page One Two Yes No Oh Well What Why How Who Where Which After Before As " +
    "At By For From In Into Of On To With Not Now Still Yet All Some Such Very"
  ).split(" "),
);
// An optional title, then one or two capitalised words of three letters or more.
const kNamePattern =
  /(?<![\p{L}\p{N}])(?:(Mr|Mrs|Miss|Ms|Dr|Lady|Sir|Captain|Colonel)\.? )?(\p{Lu}\p{Ll}{2,})(?: (\p{Lu}\p{Ll}{2,}))?(?![\p{L}\p{N}])/gu;
const kSentenceStart = /[.!?“"] ?$/;

export const kMaxCharacters = 6;

// Names seen at least twice, the most frequent first (ties by first
// appearance), at most six.
export function extractCharacters(text) {
  const source = String(text ?? "");
  const counts = new Map();
  for (const match of source.matchAll(kNamePattern)) {
    const [whole, title, first] = match;
    const honorific = Boolean(title) && kHonorifics.includes(title);
    // A bare "Mrs" or "Sir" with no name after it is not a character.
    if (!title && kHonorifics.includes(first)) continue;
    if (!honorific) {
      const before = source.slice(Math.max(0, match.index - 2), match.index);
      const firstWord = title || first;
      if (kSentenceStart.test(before) || kStopWords.has(firstWord)) continue;
    }
    const name = whole.replace(/\s+/g, " ");
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return [...counts.entries()]
    .filter(([, count]) => count >= 2)
    .map(([name, count], order) => ({ name, count, order }))
    .sort((a, b) => b.count - a.count || a.order - b.order)
    .slice(0, kMaxCharacters)
    .map(({ name, count }) => ({ name, count }));
}

// The name's initial without its title: "Mr. Darcy" → "D".
export function nameInitial(name) {
  const bare = String(name ?? "").replace(/^(?:Mr|Mrs|Miss|Ms|Dr|Lady|Sir|Captain|Colonel)\.? /, "");
  return bare.charAt(0).toUpperCase();
}

// Up to four tutor notes on pages up to `page`: the newest per page, the
// latest pages kept, shown from the earliest page.
export function pickKeyMoments(notes, page, noteText = (n) => String(n?.text ?? ""), limit = 4) {
  const candidates = (Array.isArray(notes) ? notes : []).filter(
    (n) => n && !n.deleted && !n.own && Number(n.page) <= page && noteText(n).trim() !== "",
  );
  candidates.sort((a, b) => b.page - a.page || (b.at ?? 0) - (a.at ?? 0));
  const picked = [];
  const seen = new Set();
  for (const note of candidates) {
    if (seen.has(note.page)) continue;
    seen.add(note.page);
    picked.push(note);
    if (picked.length >= limit) break;
  }
  return picked.reverse().map((n) => ({ page: Number(n.page), text: cutText(noteText(n), 140) }));
}

export function cutText(text, limit) {
  const value = String(text ?? "");
  return value.length > limit ? value.slice(0, limit).trimEnd() + "…" : value;
}

// A sentence without its surrounding quotes, cut to `limit` characters.
export function bareQuote(sentence, limit) {
  const text = String(sentence ?? "").trim().replace(/^[“”"'‘’]+|[“”"'‘’]+$/g, "").trim();
  return cutText(text, limit);
}

// Doubled opening or closing quotes around a quoted sentence read as one.
export function reduceDoubledQuotes(text) {
  return String(text ?? "").replace(/“{2,}/g, "“").replace(/”{2,}/g, "”").replace(/“"|"“/g, "“").replace(/”"|"”/g, "”");
}

// The style last chosen for a book, as the story layer reads it.
export function uiModeFor(stored) {
  if (stored === "live_tutor_v1" || stored === "casual") return "brief";
  return stored ?? null;
}

export function isStoryUiMode(mode) {
  return mode === "story" || mode === "pages";
}

// --- the start-point chooser -----------------------------------------------------------

// How far into a chapter of pages s to e a page lies, in whole percent.
export function chapterPercent(page, start, end) {
  return Math.round(((page - start) / Math.max(1, end - start)) * 100);
}

// Saved progress inside the chapter, past its first page, asks where to start.
export function offersStartChooser(progressPage, start, end) {
  const page = Number(progressPage);
  return Number.isFinite(page) && page > start && page <= end;
}

export function sliderLabel(page, start, end, saved, part = "chapter") {
  if (page === end) return "Near the end";
  if (page === start) return "Beginning";
  if (page === saved) return "Where you left off";
  return `${chapterPercent(page, start, end)}% into the ${part}`;
}

// The start chooser's words for a chapter, or for the whole book when the
// saved page lies in no section: {title, part, begin}; `begin` is the
// second button's label, null when it would only repeat the first (the
// saved page is not past the first page).
export function startChooserTexts({ rowTitle = "", wholeBook = false, start, saved }) {
  const part = wholeBook ? "book" : "chapter";
  const title = String(rowTitle ?? "").trim() || (wholeBook ? "The whole book" : "This chapter");
  const begin = saved > start ? `Start the ${part} from the beginning · p. ${start}` : null;
  return { title, part, begin };
}

export function previewText(text) {
  const flat = String(text ?? "").replace(/\s+/g, " ").trim();
  if (!flat) return "This page has no extractable text.";
  return flat.length > 220 ? flat.slice(0, 220) + "…" : flat;
}

// The section the "Choose where to start…" link opens: the smallest one
// holding the saved page, else the whole book.
export function chooserRange(sections, savedPage, pageCount) {
  let best = null;
  for (const s of Array.isArray(sections) ? sections : []) {
    if (!(s.start_page <= savedPage && savedPage <= s.end_page)) continue;
    if (!best || s.end_page - s.start_page < best.end_page - best.start_page) best = s;
  }
  if (best) return { section: best, start: best.start_page, end: best.end_page };
  return { section: null, start: 1, end: Math.max(1, Number(pageCount) || 1) };
}
