// Page turns, the page strip and pins: which turn plays, which pages the
// strip shows, the page-text cache's refetch rule, page headings and the
// reader's location line, the pin record with its ribbon colours, and where
// the book's ribbons hang.
export const kStripPages = 48;
export const kQuickTurnMs = 520;
export const kEmptyRefetchMs = 3000;
export const kPinLabelMax = 40;

export const kRibbonColors = [
  { id: "marigold", name: "Marigold", color: "#E2A33C" },
  { id: "clay", name: "Clay", color: "#D0673C" },
  { id: "rose", name: "Rose", color: "#C95F7B" },
  { id: "sage", name: "Sage", color: "#7C9C68" },
  { id: "lagoon", name: "Lagoon", color: "#4A8E93" },
  { id: "plum", name: "Plum", color: "#8B6BA8" },
];

export function ribbonColor(id) {
  return kRibbonColors.find((c) => c.id === id) ?? kRibbonColors[0];
}

// --- turns --------------------------------------------------------------------

// The turn for a page change of `distance` pages: "none", "fade", "slide",
// "flutter" or "curl". Answers {mode, lastTurn}: the time to keep as the last
// decision (unchanged when turns are off or reduced).
export function turnMode(distance, { off = false, reduced = false, now = 0, lastTurn = -Infinity } = {}) {
  if (off) return { mode: "none", lastTurn };
  if (reduced) return { mode: "fade", lastTurn };
  let mode = "curl";
  if (now - lastTurn < kQuickTurnMs) mode = "slide";
  else if (Math.abs(distance) > 1) mode = "flutter";
  return { mode, lastTurn: now };
}

export function turnsOff(stored) {
  return stored === "off";
}

// --- browsing -------------------------------------------------------------------

export function clampPage(page, pageCount) {
  const n = Math.trunc(Number(page)) || 0;
  if (!(pageCount > 0)) return n;
  return Math.min(pageCount, Math.max(1, n));
}

export function jumpPillText(shown, live, state) {
  if (!live) return `Page ${shown}`;
  const paused = String(state ?? "").startsWith("Paused");
  return `Page ${shown} · narration ${paused ? "paused" : "on"} p. ${live}`;
}

// --- page strip -------------------------------------------------------------------

export function stripWindow(pageCount, current) {
  const count = Math.max(0, Math.trunc(pageCount) || 0);
  if (count <= kStripPages) return { first: 1, last: count };
  let first = Math.max(1, current - kStripPages / 2);
  const last = Math.min(count, first + kStripPages);
  if (last - first < kStripPages) first = Math.max(1, last - kStripPages);
  return { first, last };
}

export function stripFill(current, { first, last }) {
  if (last <= first) return 100;
  return Math.max(2, ((current - first) / (last - first)) * 100);
}

// --- page text cache --------------------------------------------------------------

// Whether pages from..to must be fetched again: one is missing, or cached
// empty and last seen more than 3 s ago.
export function pagesNeedFetch(texts, emptySeen, from, to, now) {
  for (let p = from; p <= to; p += 1) {
    if (!texts.has(p)) return true;
    if (!texts.get(p) && now - (emptySeen.get(p) ?? 0) > kEmptyRefetchMs) return true;
  }
  return false;
}

export function cacheFetchedPages(texts, emptySeen, pages, now) {
  for (const entry of Array.isArray(pages) ? pages : []) {
    const page = Number(entry?.page);
    if (!Number.isInteger(page) || page < 1) continue;
    const text = String(entry.text ?? "");
    if (!text) {
      emptySeen.set(page, now);
      if (!texts.get(page)) texts.set(page, "");
    } else {
      texts.set(page, text);
    }
  }
}

// --- headings and location ----------------------------------------------------------

export function pageHeading(text) {
  const lines = String(text ?? "")
    .split(/\n/u)
    .map((l) => l.trim())
    .filter(Boolean);
  const numbered = lines.find((l) => /^\d+(?:\.\d+)+\s+\p{L}/u.test(l) && l.length < 60);
  if (numbered) return numbered;
  return lines.find((l) => /^(?:chapter|unit|part)\s+[\p{L}\p{N}]/iu.test(l) && l.length < 70) ?? "";
}

function smallest(sections, page, test) {
  let best = null;
  for (const s of sections ?? []) {
    if (!(s.start_page <= page && page <= s.end_page) || !test(String(s.kind ?? "").toLowerCase())) continue;
    if (!best || s.end_page - s.start_page < best.end_page - best.start_page) best = s;
  }
  return best;
}

// "{chapter} · {lesson}", either alone, or "".
export function readerLocation(sections, page, label = (s) => String(s.title ?? "")) {
  const chapter = smallest(sections, page, (k) => k === "chapter");
  const lesson = smallest(sections, page, (k) => k === "lesson" || k === "section" || k === "topic");
  return [chapter, lesson].filter(Boolean).map(label).filter(Boolean).join(" · ");
}

// --- pins ---------------------------------------------------------------------------

// The stored pins of a book, or an empty record when the stored one belongs
// to an earlier book with the same id or is not a record of this version. A
// record saved before the book's import time was known (or read before it
// is) keeps its pins; the known time is filled in.
export function pinRecord(stored, fingerprint) {
  const fp = fingerprint || null;
  const storedFp = stored && typeof stored === "object" ? stored.fp || null : null;
  const sameBook = storedFp === fp || storedFp === null || fp === null;
  if (!stored || typeof stored !== "object" || stored.v !== 1 || !Array.isArray(stored.pins) || !sameBook) {
    return { v: 1, fp, pins: [] };
  }
  const pins = [];
  const seen = new Set();
  for (const pin of stored.pins) {
    const page = Math.trunc(Number(pin?.page));
    if (!(page >= 1) || seen.has(page)) continue;
    seen.add(page);
    pins.push({ page, label: String(pin.label ?? "").slice(0, kPinLabelMax), color: String(pin.color ?? ""), at: Number(pin.at) || 0 });
  }
  return { v: 1, fp: fp ?? storedFp, pins };
}

export function pinsSorted(pins) {
  return [...(pins ?? [])].sort((a, b) => a.page - b.page);
}

// The colour of the next pin: the first not used yet, else by count.
export function nextPinColor(pins) {
  const used = new Set((pins ?? []).map((p) => p.color));
  const free = kRibbonColors.find((c) => !used.has(c.id));
  return (free ?? kRibbonColors[(pins ?? []).length % kRibbonColors.length]).id;
}

// The default label of a pin: the page heading, else the last section
// starting on the page (else the smallest holding it) without what precedes
// its first colon, else "Page {n}".
export function defaultPinLabel(page, text, sections, label = (s) => String(s.title ?? "")) {
  const heading = pageHeading(text);
  if (heading) return heading.slice(0, kPinLabelMax);
  const list = sections ?? [];
  const starting = list.filter((s) => s.start_page === page);
  let section = starting.length ? starting[starting.length - 1] : null;
  if (!section) section = smallest(list, page, () => true);
  if (section) {
    const name = String(label(section) ?? "");
    const colon = name.indexOf(":");
    const cut = (colon >= 0 ? name.slice(colon + 1) : name).trim().slice(0, kPinLabelMax);
    if (cut) return cut;
  }
  return `Page ${page}`;
}

export function commitPinLabel(typed, fallback) {
  const text = String(typed ?? "").trim().slice(0, kPinLabelMax);
  return text || fallback;
}

export function pinMatches(pin, term) {
  const t = String(term ?? "").trim().toLowerCase();
  if (!t) return true;
  return String(pin.page).includes(t) || String(pin.label ?? "").toLowerCase().includes(t);
}

// The flat ribbons: with more than 12 pins, the 12 nearest the shown page,
// in page order.
export function flatRibbonPins(pins, shown, limit = 12) {
  const sorted = pinsSorted(pins);
  if (sorted.length <= limit) return sorted;
  return pinsSorted(
    [...sorted].sort((a, b) => Math.abs(a.page - shown) - Math.abs(b.page - shown) || a.page - b.page).slice(0, limit),
  );
}

// Where the book's ribbons hang, as fractions of the book's width: pins
// before the shown page on the left half, after it on the right, the shown
// page's pin in the gutter. Answers {ribbons: [{pin, x, side}], hidden}.
export function bookRibbonLayout(pins, { shown, pageCount, width }) {
  const sorted = pinsSorted(pins);
  const total = Math.max(pageCount || 0, sorted.length ? sorted[sorted.length - 1].page : 0, shown || 0);
  const perHalf = Math.max(1, Math.min(6, Math.floor((0.34 * width) / 30)));
  const gap = width > 0 ? 30 / width : 0;
  const place = (list, start, end, side) => {
    const nearest = [...list]
      .sort((a, b) => Math.abs(a.page - shown) - Math.abs(b.page - shown))
      .slice(0, perHalf);
    const chosen = pinsSorted(nearest);
    const xs = chosen.map((pin) => (total <= 1 ? (start + end) / 2 : start + ((end - start) * (pin.page - 1)) / (total - 1)));
    for (let i = 1; i < xs.length; i += 1) if (xs[i] - xs[i - 1] < gap) xs[i] = xs[i - 1] + gap;
    if (xs.length && xs[xs.length - 1] > end) {
      const excess = xs[xs.length - 1] - end;
      const floor = start - 0.02;
      const shift = Math.min(excess, xs[0] - floor);
      for (let i = 0; i < xs.length; i += 1) xs[i] -= Math.max(0, shift);
    }
    return { ribbons: chosen.map((pin, i) => ({ pin, x: xs[i], side })), left: list.length - chosen.length };
  };
  const before = place(sorted.filter((p) => p.page < shown), 0.08, 0.44, "left");
  const after = place(sorted.filter((p) => p.page > shown), 0.56, 0.92, "right");
  const here = sorted.find((p) => p.page === shown);
  const ribbons = [...before.ribbons, ...(here ? [{ pin: here, x: 0.5, side: "gutter" }] : []), ...after.ribbons];
  return { ribbons, hidden: before.left + after.left };
}
