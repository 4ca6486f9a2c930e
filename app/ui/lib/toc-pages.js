// The open book's contents: which sections are listed, their summary line,
// their order, how they are spread over measured pages, and the search.
import { ownValue } from "./own-key.js";

const kUnitKinds = new Set(["unit", "part", "module"]);
const kPlurals = { unit: "units", chapter: "chapters", module: "modules", lesson: "lessons", part: "parts" };

export function isUnitRow(section) {
  return kUnitKinds.has(String(section?.kind ?? "").toLowerCase());
}

function kindOf(section) {
  return String(section?.kind ?? "").toLowerCase();
}

// Junk titles go; with at least 8 non-lessons and more than 12 lessons
// beyond them, only the non-lessons are listed.
export function listedSections(sections, isJunk = () => false) {
  const kept = (Array.isArray(sections) ? sections : []).filter((s) => !isJunk(String(s?.title ?? "")));
  const lessons = kept.filter((s) => kindOf(s) === "lesson").length;
  const others = kept.length - lessons;
  if (others >= 8 && lessons > 12) return kept.filter((s) => kindOf(s) !== "lesson");
  return kept;
}

const kSummaryOrder = (kind) => {
  if (kind === "chapter" || kind === "lesson") return 0;
  if (kUnitKinds.has(kind)) return 1;
  return 2;
};

// "12 chapters · 3 units": kinds in order of first appearance, then (once
// the rows are adopted) chapters and lessons first, then units, parts and
// modules, then the rest.
export function contentsSummary(sections, reorder = false) {
  const counts = new Map();
  for (const section of sections) counts.set(kindOf(section), (counts.get(kindOf(section)) ?? 0) + 1);
  let parts = [...counts];
  if (reorder) parts = parts.map((p, i) => [p, i]).sort((a, b) => kSummaryOrder(a[0][0]) - kSummaryOrder(b[0][0]) || a[1] - b[1]).map(([p]) => p);
  return parts.map(([kind, n]) => `${n} ${n === 1 ? kind : (ownValue(kPlurals, kind) ?? kind + "s")}`).join(" · ");
}

// Rows by first page; a unit goes before a chapter starting on its page.
export function sortRows(sections) {
  return sections
    .map((s, i) => [s, i])
    .sort(
      (a, b) =>
        Number(a[0].start_page) - Number(b[0].start_page) ||
        Number(isUnitRow(b[0])) - Number(isUnitRow(a[0])) ||
        a[1] - b[1],
    )
    .map(([s]) => s);
}

// Spreads the rows over pages. `fits(pageIndex, rowIndexes, continued)`
// says whether those rows fit on that page (the first row always stays);
// `continued` is true when a continuation page starts with a "continued"
// marker. A unit heading is never left last on a page when more follow.
export function paginateRows(rows, fits) {
  const pages = [];
  let next = 0;
  while (next < rows.length) {
    const index = pages.length;
    const page = [next];
    next += 1;
    const continued = index > 0 && !isUnitRow(rows[page[0]]);
    while (next < rows.length && fits(index, [...page, next], continued)) {
      page.push(next);
      next += 1;
    }
    while (page.length > 1 && next < rows.length && isUnitRow(rows[page[page.length - 1]])) {
      page.pop();
      next -= 1;
    }
    pages.push(page);
  }
  return evenOut(rows, pages, fits);
}

// With more than two pages the continuation pages hold at most
// ceil(remaining ÷ continuation pages) rows each, kept only when that
// gives the same number of pages.
export function evenOut(rows, pages, fits = () => true) {
  if (pages.length <= 2) return pages;
  const first = pages[0];
  const remaining = rows.length - first.length;
  const count = pages.length - 1;
  const cap = Math.ceil(remaining / count);
  const even = [first];
  let next = first.length;
  while (next < rows.length) {
    const index = even.length;
    const page = [next];
    next += 1;
    const continued = !isUnitRow(rows[page[0]]);
    while (next < rows.length && page.length < cap && fits(index, [...page, next], continued)) {
      page.push(next);
      next += 1;
    }
    while (page.length > 1 && next < rows.length && isUnitRow(rows[page[page.length - 1]])) {
      page.pop();
      next -= 1;
    }
    even.push(page);
  }
  return even.length === pages.length ? even : pages;
}

export function spreadCount(pageCount) {
  return 1 + Math.ceil(Math.max(0, pageCount - 1) / 2);
}

// Which contents pages a spread shows: spread 0 has page 0 on the right;
// spread s has page 2s − 1 on the continuation page and 2s on the right.
export function spreadPages(spread) {
  return spread === 0 ? { left: null, right: 0 } : { left: 2 * spread - 1, right: 2 * spread };
}

export function spreadOfPage(pageIndex) {
  return Math.ceil(pageIndex / 2);
}

// The unit a continuation page continues, when its first rows belong to a
// unit begun on an earlier page: "{unit title} · continued".
export function continuedHeading(rows, page) {
  if (!page.length || isUnitRow(rows[page[0]])) return "";
  for (let i = page[0] - 1; i >= 0; i -= 1) {
    const row = rows[i];
    if (!isUnitRow(row)) continue;
    const first = rows[page[0]];
    if (Number(first.start_page) > Number(row.end_page)) return "";
    return String(row.title ?? "").split(":")[0].trim() + " · continued";
  }
  return "";
}

export function rowRange(section) {
  return `${section.start_page}–${section.end_page}`;
}

// Rows whose title and page range hold every typed word.
export function searchRows(rows, query, label = (s) => String(s.title ?? "")) {
  const words = String(query ?? "").toLowerCase().split(/\s+/u).filter(Boolean);
  if (!words.length) return [];
  const found = [];
  rows.forEach((row, i) => {
    const hay = `${label(row)} ${rowRange(row)} ${row.start_page}-${row.end_page}`.toLowerCase();
    if (words.every((w) => hay.includes(w))) found.push(i);
  });
  return found;
}

export function searchCountText(n) {
  return n ? `${n} found` : "none";
}

// The smallest section holding a page (the saved place's row).
export function currentRowIndex(rows, page) {
  let best = -1;
  let span = Infinity;
  rows.forEach((row, i) => {
    const s = Number(row.start_page);
    const e = Number(row.end_page);
    if (page >= s && page <= e && e - s < span) {
      best = i;
      span = e - s;
    }
  });
  return best;
}
