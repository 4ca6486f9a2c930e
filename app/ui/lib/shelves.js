// The shelves' pure logic: the stored arrangement and its clean-ups, shelf
// names and ids, which books stand on a shelf and in what order, moving a
// book, the subject of a book for automatic arrangement, and a spine's size.
import { hashStr } from "./library.js";

export const kShelvesKey = "tessaline.shelves";
export const kShelfThemeKey = "tessaline.shelf-theme";
export const kDefaultShelfId = "s-default";
export const kDefaultShelfName = "Study materials";
export const kShelfSpineLimit = 15;
export const kFullStorageMessage = "Shelves could not be saved: local storage is full.";
export const kConnectedMoveRefused =
  "Connected books stay together. Remove the connection before moving one to another shelf.";

export const kShelfThemes = [
  { id: "oak", label: "Warm Oak" },
  { id: "walnut", label: "Walnut" },
  { id: "minimal", label: "White Minimal" },
  { id: "night", label: "Night Library" },
];

// Shelves an earlier version added on its own; removed at load while empty.
const kLegacyShelves = [
  ["s-interviews", "Interviews"],
  ["s-stories", "Novels & stories"],
];

export function defaultShelfData() {
  return { v: 1, shelves: [{ id: kDefaultShelfId, name: kDefaultShelfName }], assign: {}, order: {} };
}

function plainObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// The arrangement from its stored value (parsed JSON, or anything else): the
// default shelf alone unless it is a version-1 record with shelves. `cleaned`
// says whether a legacy shelf was dropped, so the caller stores it again.
export function parseShelfData(stored) {
  if (!plainObject(stored) || stored.v !== 1 || !Array.isArray(stored.shelves)) {
    return { data: defaultShelfData(), cleaned: false };
  }
  const shelves = stored.shelves
    .filter((s) => plainObject(s) && typeof s.id === "string" && s.id !== "")
    .map((s) => ({ id: s.id, name: String(s.name ?? "") }));
  if (!shelves.length) return { data: defaultShelfData(), cleaned: false };
  const assign = plainObject(stored.assign) ? { ...stored.assign } : {};
  const order = {};
  if (plainObject(stored.order)) {
    for (const [id, list] of Object.entries(stored.order)) if (Array.isArray(list)) order[id] = list.map(String);
  }
  const used = new Set(Object.values(assign));
  let cleaned = false;
  const kept = shelves.filter((shelf, index) => {
    const legacy = index > 0 && kLegacyShelves.some(([id, name]) => shelf.id === id && shelf.name === name);
    if (!legacy || used.has(shelf.id)) return true;
    delete order[shelf.id];
    cleaned = true;
    return false;
  });
  return { data: { v: 1, shelves: kept, assign, order }, cleaned };
}

// "s-" with the time in milliseconds in base 36 and three random characters.
export function newShelfId(now = Date.now(), random = Math.random) {
  let tail = "";
  for (let i = 0; i < 3; i += 1) tail += Math.floor(random() * 36).toString(36);
  return "s-" + now.toString(36) + tail;
}

// "New shelf", else "New shelf 2", 3, ...: the first no shelf uses, in any case.
export function nextShelfName(shelves, base = "New shelf") {
  const used = new Set((shelves ?? []).map((s) => String(s.name).toLocaleLowerCase()));
  if (!used.has(base.toLocaleLowerCase())) return base;
  for (let n = 2; ; n += 1) {
    const name = `${base} ${n}`;
    if (!used.has(name.toLocaleLowerCase())) return name;
  }
}

export function shelfById(data, id) {
  return data.shelves.find((s) => s.id === id) ?? null;
}

// A book's shelf id: its assigned shelf when it exists, else the first.
export function shelfIdOf(data, bookId) {
  const assigned = data.assign[String(bookId)];
  return assigned && shelfById(data, assigned) ? assigned : data.shelves[0].id;
}

function activity(book) {
  return String(book.last_studied_at || book.imported_at || "");
}

// The books on a shelf in display order: those in the shelf's order list
// first, the rest newest activity first; then each connected group gathered
// by `gather` (the identity without connections).
export function booksOnShelf(data, books, shelfId, gather = (list) => list) {
  const here = (books ?? []).filter((b) => shelfIdOf(data, b.id) === shelfId);
  const listed = data.order[shelfId] ?? [];
  const rank = new Map(listed.map((id, i) => [String(id), i]));
  const ordered = here.filter((b) => rank.has(String(b.id))).sort((a, b) => rank.get(String(a.id)) - rank.get(String(b.id)));
  const rest = here
    .filter((b) => !rank.has(String(b.id)))
    .sort((a, b) => (activity(a) < activity(b) ? 1 : activity(a) > activity(b) ? -1 : 0));
  return gather([...ordered, ...rest]);
}

// The arrangement after moving a book, or null when nothing moves: onto
// `shelfId`, before the spine `targetId` (after it with `after`), or at the
// end without a target.
export function movedShelfData(data, books, bookId, shelfId, { targetId = null, after = false, gather } = {}) {
  const book = books.find((b) => String(b.id) === String(bookId));
  if (!book || !shelfById(data, shelfId)) return null;
  const from = shelfIdOf(data, book.id);
  if (from === shelfId && targetId === null) return null;
  if (targetId !== null && String(targetId) === String(bookId)) return null;
  const next = structuredClone(data);
  const remaining = booksOnShelf(data, books, shelfId, gather)
    .map((b) => String(b.id))
    .filter((id) => id !== String(book.id));
  let at = remaining.length;
  if (targetId !== null) {
    const index = remaining.indexOf(String(targetId));
    if (index >= 0) at = index + (after ? 1 : 0);
  }
  remaining.splice(at, 0, String(book.id));
  next.order[shelfId] = remaining;
  if (from !== shelfId) {
    next.order[from] = booksOnShelf(data, books, from, gather)
      .map((b) => String(b.id))
      .filter((id) => id !== String(book.id));
  }
  next.assign[String(book.id)] = shelfId;
  return next;
}

// The arrangement with shelf `id` moved before shelf `beforeId`.
export function shelfMovedBefore(data, id, beforeId) {
  if (id === beforeId) return null;
  const moving = shelfById(data, id);
  if (!moving || !shelfById(data, beforeId)) return null;
  const next = structuredClone(data);
  next.shelves = next.shelves.filter((s) => s.id !== id);
  next.shelves.splice(next.shelves.findIndex((s) => s.id === beforeId), 0, { ...moving });
  return next;
}

// The arrangement with shelf `id` swapped with its neighbour (`step` −1 or
// +1), or null at either end.
export function shelfSwapped(data, id, step) {
  const at = data.shelves.findIndex((s) => s.id === id);
  const to = at + step;
  if (at < 0 || to < 0 || to >= data.shelves.length) return null;
  const next = structuredClone(data);
  [next.shelves[at], next.shelves[to]] = [next.shelves[to], next.shelves[at]];
  return next;
}

// The arrangement without shelf `id`, its books assigned to the (new) first
// shelf; an "Unsorted" shelf is made when none is left.
export function shelfRemoved(data, id, makeId = newShelfId) {
  const next = structuredClone(data);
  next.shelves = next.shelves.filter((s) => s.id !== id);
  delete next.order[id];
  if (!next.shelves.length) next.shelves.push({ id: makeId(), name: "Unsorted" });
  const first = next.shelves[0].id;
  for (const [book, shelf] of Object.entries(next.assign)) if (shelf === id) next.assign[book] = first;
  return next;
}

// Assignments of books no longer in the library removed; `changed` says
// whether any was.
export function withoutMissingBooks(data, books) {
  const present = new Set((books ?? []).map((b) => String(b.id)));
  const next = structuredClone(data);
  let changed = false;
  for (const book of Object.keys(next.assign)) {
    if (!present.has(book)) {
      delete next.assign[book];
      changed = true;
    }
  }
  return { data: next, changed };
}

export function countText(n, one = "book", many = "books") {
  return `${n} ${n === 1 ? one : many}`;
}

// --- subjects for automatic arrangement -------------------------------------------

const kSubjectRules = [
  [/\b(?:bio|botany|zoology|ecology|genetics|life science)/iu, "Biology"],
  [/\bchem/iu, "Chemistry"],
  [/\b(?:physics|physical science)/iu, "Physics"],
  [/\b(?:math|algebra|calculus|geometry|statistic|trigonometry)/iu, "Mathematics"],
  [/\b(?:law|legal|constitution|tort|contract|jurisprud|penal|ipc)\b/iu, "Law"],
  [/\b(?:medicine|anatomy|physiology|pharmac|pathology|nursing|clinical)/iu, "Medicine"],
  [/\b(?:econom|finance|account|business|management|marketing)/iu, "Commerce & business"],
  [/\b(?:history|civics|politic|sociology|geograph|social)/iu, "Humanities"],
  [/\b(?:computer|programming|python|java|software|data|algorithm)/iu, "Computing"],
  [/\b(?:psycholog|philosoph)/iu, "Psychology & philosophy"],
  [/\b(?:english|literature|grammar|language|hornbill|poetry)/iu, "Languages & literature"],
];

function capitaliseWords(text) {
  return text.replace(/\S+/gu, (word) => word[0].toLocaleUpperCase() + word.slice(1));
}

// The subject shelf a book belongs on, or null. `kind` is its book kind.
export function subjectFor(book, kind = "study") {
  if (kind === "interview") return "Interviews";
  if (kind === "story") return "Stories & novels";
  const category = String(book?.category ?? "").trim();
  const text = `${category} ${String(book?.title ?? "")}`;
  const rule = kSubjectRules.find(([pattern]) => pattern.test(text));
  if (rule) return rule[1];
  return category ? capitaliseWords(category) : null;
}

// The groups of automatic arrangement, largest first: {name, books, shelfId}
// (the id of an existing shelf of that name, else null), and the books left.
export function arrangeGroups(data, books, kindOf = () => "study") {
  const groups = new Map();
  const left = [];
  for (const book of books ?? []) {
    const name = subjectFor(book, kindOf(book));
    if (!name) {
      left.push(book);
      continue;
    }
    const key = name.toLocaleLowerCase();
    if (!groups.has(key)) {
      const shelf = data.shelves.find((s) => s.name.toLocaleLowerCase() === key);
      groups.set(key, { name, books: [], shelfId: shelf ? shelf.id : null });
    }
    groups.get(key).books.push(book);
  }
  const list = [...groups.values()].sort((a, b) => b.books.length - a.books.length);
  return { groups: list, left };
}

// The arrangement after applying the chosen groups: `moved` counts the books
// that changed shelf.
export function appliedArrangement(data, books, groups, makeId = newShelfId) {
  const next = structuredClone(data);
  let moved = 0;
  for (const group of groups) {
    let shelf = next.shelves.find((s) => s.name.toLocaleLowerCase() === group.name.toLocaleLowerCase());
    if (!shelf) {
      shelf = { id: makeId(), name: group.name };
      next.shelves.push(shelf);
    }
    for (const book of group.books) {
      if (shelfIdOf(next, book.id) === shelf.id) continue;
      next.assign[String(book.id)] = shelf.id;
      moved += 1;
    }
  }
  const unsorted = shelfById(next, kDefaultShelfId);
  if (unsorted && unsorted.name === "Unsorted" && next.shelves.length > 1) {
    if (!(books ?? []).some((b) => shelfIdOf(next, b.id) === kDefaultShelfId)) {
      next.shelves = next.shelves.filter((s) => s.id !== kDefaultShelfId);
      delete next.order[kDefaultShelfId];
    }
  }
  return { data: next, moved };
}

// --- spines ---------------------------------------------------------------------

// A spine's width and height in pixels, from its page count and the hash of
// its title and id.
export function spineSize(book) {
  const pages = Math.max(1, Number(book?.page_count) || 0);
  const hash = hashStr(String(book?.title ?? "") + String(book?.id ?? ""));
  return {
    width: Math.round(Math.min(70, Math.max(26, 18 + Math.sqrt(pages) * 2.3))),
    height: Math.round(Math.min(246, 184 + Math.min(40, pages / 10) + (hash % 22))),
  };
}
