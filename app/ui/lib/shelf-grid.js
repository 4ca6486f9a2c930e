// The shelf grid's pure logic: which books it shows in what order, the count
// line, and the geometry of the virtualised rows.
export const SG = { cellWidth: 150, cellHeight: 262, gap: 18 };
export const kGridMarginRows = 2;

function activity(book) {
  return String(book.last_studied_at || book.imported_at || "");
}

const kTitleOrder = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

// The books shown: the shelf's books (in shelf order) matching the search,
// sorted by `sort` ("recent" keeps the shelf order). `progressOf` gives a
// book's progress percentage, −1 when unknown.
export function gridBooks(shelfBooks, { q = "", sort = "recent", progressOf = () => -1 } = {}) {
  const needle = String(q).trim().toLocaleLowerCase();
  const list = (shelfBooks ?? []).filter(
    (b) => !needle || `${b.title ?? ""} ${b.category ?? ""}`.toLocaleLowerCase().includes(needle),
  );
  if (sort === "title") return list.sort((a, b) => kTitleOrder.compare(String(a.title ?? ""), String(b.title ?? "")));
  if (sort === "progress") {
    const pct = new Map(list.map((b) => [b.id, progressOf(b)]));
    return list.sort(
      (a, b) => pct.get(b.id) - pct.get(a.id) || (activity(a) < activity(b) ? 1 : activity(a) > activity(b) ? -1 : 0),
    );
  }
  return list;
}

export function gridCountText(shown, all, loading = false) {
  const base = shown === all ? `${all} ${all === 1 ? "book" : "books"}` : `${shown} of ${all}`;
  return loading ? base + " · reading progress…" : base;
}

// Columns, rows, inner height and the left padding that centres the columns
// in a scroll box `boxWidth` wide.
export function gridLayout(boxWidth, count) {
  const width = Math.max(200, boxWidth - 8);
  const columns = Math.max(1, Math.floor((width + SG.gap) / (SG.cellWidth + SG.gap)));
  const rows = Math.ceil(count / columns);
  const padding = Math.max(0, (width - (columns * SG.cellWidth + (columns - 1) * SG.gap)) / 2);
  return { columns, rows, padding, height: Math.max(1, rows) * (SG.cellHeight + SG.gap) };
}

// The rows that exist as elements: those in view plus two above and below.
export function gridRowWindow(scrollTop, viewHeight, rows) {
  const pitch = SG.cellHeight + SG.gap;
  return {
    first: Math.max(0, Math.floor(scrollTop / pitch) - kGridMarginRows),
    end: Math.min(rows, Math.ceil((scrollTop + viewHeight) / pitch) + kGridMarginRows),
  };
}

export function cellPosition(index, layout) {
  const row = Math.floor(index / layout.columns);
  const column = index % layout.columns;
  return { x: layout.padding + column * (SG.cellWidth + SG.gap), y: row * (SG.cellHeight + SG.gap) };
}

// The progress percentage of a book: the narrated share when known, else −1
// until a progress record was read, then 0.
export function progressPct(narrated, progressCache, bookId) {
  if (Number.isFinite(narrated) && narrated >= 0) return Math.max(0, Math.min(100, narrated));
  return progressCache.has(bookId) ? 0 : -1;
}

// Runs `work` over `items` with at most `workers` at a time.
export async function runWorkers(items, workers, work) {
  let next = 0;
  const one = async () => {
    while (next < items.length) {
      const item = items[next];
      next += 1;
      await work(item);
    }
  };
  await Promise.all(Array.from({ length: Math.min(workers, items.length) }, one));
}
