// The open book's contents pages: rows adopted after each fill, measured
// onto real pages (the right page, then continuation pages over the left
// one), turned spread by spread, and searched.
import {
  contentsSummary,
  continuedHeading,
  currentRowIndex,
  isUnitRow,
  paginateRows,
  rowRange,
  searchCountText,
  searchRows,
  sortRows,
  spreadCount,
  spreadOfPage,
  spreadPages,
} from "../../lib/toc-pages.js";
import { $, el, hide, setText, show, fire } from "../base/base.js";
import { paperTurnBegin, turnMode } from "../reader/reader.js";
import { bs } from "./book-stage.js";
import { sectionLabel } from "../../lib/library.js";

export const tocUi = { rows: [], pages: [[]], spread: 0, turn: null, q: "", rev: 0, current: -1, bookId: null };

const kMeasureTries = 60;
const kSearchRowsMin = 8;

function label(section) {
  return sectionLabel(section);
}

function rowButton(index) {
  const section = tocUi.rows[index];
  const row = el("button", "toc-row");
  row.type = "button";
  if (isUnitRow(section)) row.classList.add("is-unit");
  row.dataset.index = String(index);
  row.dataset.startPage = String(section.start_page);
  row.dataset.endPage = String(section.end_page);
  row.append(el("span", "toc-title", label(section)), el("span", "toc-leader"), el("span", "toc-pages", rowRange(section)));
  if (index === tocUi.current) {
    row.classList.add("is-current");
    row.setAttribute("aria-description", "your saved place");
    row.append(el("span", "toc-here", "You are here"));
  }
  return row;
}

function markerFor(page) {
  if (!page.length || isUnitRow(tocUi.rows[page[0]])) return null;
  return el("p", "toc-continued secondary", "continued");
}

function fillPage(host, page) {
  host.replaceChildren();
  const marker = page === tocUi.pages[0] ? null : markerFor(page);
  if (marker) host.append(marker);
  for (const index of page) host.append(rowButton(index));
}

// Adopts the rows of a fill; `current` is the saved page (or 0).
export function tocAdopt(sections, savedPage = 0, bookId = null) {
  tocUi.rev += 1;
  tocUi.bookId = bookId;
  tocUi.rows = sortRows(sections);
  tocUi.current = savedPage > 0 ? currentRowIndex(tocUi.rows, savedPage) : -1;
  tocUi.spread = 0;
  tocUi.q = "";
  const search = $("tocSearch");
  if (search) {
    search.value = "";
    show(search, tocUi.rows.length >= kSearchRowsMin);
  }
  hide("tocCount");
  if (tocUi.rows.length) setText("detailOutlineSummary", contentsSummary(tocUi.rows, true));
  return tocPaginate();
}

// Measures the rows onto pages of the contents page's real size.
export async function tocPaginate() {
  const rev = tocUi.rev;
  const right = $("detailOutline");
  if (!right) return;
  if (!tocUi.rows.length) {
    tocUi.pages = [[]];
    tocRender();
    return;
  }
  let tries = 0;
  while (right.clientHeight === 0 && tries < kMeasureTries) {
    await new Promise((resolve) => requestAnimationFrame(resolve));
    if (rev !== tocUi.rev) return;
    tries += 1;
  }
  const firstHeight = right.clientHeight;
  const leftRows = $("tocLeftRows");
  const probe = el("div", "toc-rows toc-probe");
  probe.setAttribute("aria-hidden", "true");
  right.parentElement.append(probe);
  const contHeight = continuationHeight(leftRows) || firstHeight;
  const fits = (pageIndex, indexes, continued) => {
    if (firstHeight === 0) return indexes.length <= 12;
    probe.style.width = right.clientWidth + "px";
    probe.replaceChildren();
    if (continued) probe.append(el("p", "toc-continued secondary", "continued"));
    for (const index of indexes) probe.append(rowButton(index));
    return probe.scrollHeight <= (pageIndex === 0 ? firstHeight : contHeight) + 1;
  };
  try {
    tocUi.pages = paginateRows(tocUi.rows, fits);
  } finally {
    probe.remove();
  }
  if (tocUi.spread >= spreadCount(tocUi.pages.length)) tocUi.spread = 0;
  tocRender();
}

// The continuation page's room for rows, measured even while it is hidden.
function continuationHeight(rows) {
  const page = $("tocLeft");
  if (!rows || !page) return 0;
  if (!page.classList.contains("hidden")) return rows.clientHeight;
  page.style.visibility = "hidden";
  page.classList.remove("hidden");
  const height = rows.clientHeight;
  page.classList.add("hidden");
  page.style.visibility = "";
  return height;
}

export function tocRender() {
  const total = tocUi.pages.length;
  const spreads = spreadCount(total);
  const { left, right } = spreadPages(tocUi.spread);
  const rightHost = $("detailOutline");
  if (tocUi.q) return;
  if (rightHost) {
    if (right < total) fillPage(rightHost, tocUi.pages[right]);
    else rightHost.replaceChildren(el("p", "secondary toc-end", "End of contents"));
  }
  const showLeft = left !== null;
  show("tocLeft", showLeft);
  show("obLeft", !showLeft);
  if (showLeft) {
    const host = $("tocLeftRows");
    if (host) fillPage(host, tocUi.pages[left]);
    setText("tocLeftHead", continuedHeading(tocUi.rows, tocUi.pages[left]) || "Contents");
    setText("tocFolioL", `Contents ${left + 1} of ${total}`);
  }
  setText("tocFolioR", total > 1 && right < total ? `Contents ${right + 1} of ${total}` : "");
  show("tocNext", tocUi.spread < spreads - 1);
  show("tocWhole", tocUi.spread === 0);
}

// Turns to a spread, as a page turn unless `instant`.
export async function tocGo(spread, { instant = false } = {}) {
  const spreads = spreadCount(tocUi.pages.length);
  const target = Math.max(0, Math.min(spreads - 1, spread));
  if (target === tocUi.spread) return;
  const distance = Math.abs(target - tocUi.spread);
  const direction = target > tocUi.spread ? 1 : -1;
  tocUi.spread = target;
  let handle = null;
  const mode = turnMode(distance);
  if (!instant && mode && mode !== "none") {
    try {
      const leftPage = $("tocLeft")?.classList.contains("hidden") ? $("obLeft") : $("tocLeft");
      handle = paperTurnBegin({ layer: $("tocTurnLayer"), owner: tocUi, stage: $("openBook"), left: leftPage, right: $("obRight"), direction, mode });
    } catch (error) {
      console.warn("Contents turn failed:", error);
      handle = null;
    }
  }
  tocRender();
  handle?.play();
}

// --- search ----------------------------------------------------------------------------------

function listMatches(query) {
  const found = searchRows(tocUi.rows, query, label);
  const host = $("detailOutline");
  if (!host) return found;
  host.replaceChildren();
  const count = $("tocCount");
  if (!found.length) {
    host.append(el("p", "secondary", `Nothing in the contents matches “${query}”.`));
  } else {
    for (const index of found) host.append(rowButton(index));
  }
  if (count) {
    count.textContent = searchCountText(found.length);
    show(count);
  }
  return found;
}

function onSearchInput() {
  const input = $("tocSearch");
  const query = input?.value.trim() ?? "";
  if (!query) {
    clearSearch();
    return;
  }
  if (tocUi.spread !== 0) {
    tocUi.spread = 0;
    tocUi.q = "";
    tocRender();
  }
  tocUi.q = query;
  show("tocWhole", false);
  hide("tocNext");
  setText("tocFolioR", "");
  listMatches(query);
}

function clearSearch() {
  const input = $("tocSearch");
  if (input) input.value = "";
  tocUi.q = "";
  hide("tocCount");
  tocRender();
}

function onSearchKey(event) {
  const input = event.currentTarget;
  if (event.key === "Escape" && input.value) {
    event.preventDefault();
    event.stopPropagation();
    clearSearch();
  } else if (event.key === "ArrowDown") {
    const first = $("detailOutline")?.querySelector(".toc-row");
    if (first) {
      event.preventDefault();
      first.focus();
    }
  } else if (event.key === "Enter") {
    event.preventDefault();
    const found = searchRows(tocUi.rows, input.value, label);
    clearSearch();
    if (!found.length) return;
    const pageIndex = tocUi.pages.findIndex((page) => page.includes(found[0]));
    tocGo(spreadOfPage(Math.max(0, pageIndex)), { instant: true }).then(() => {
      const row = document.querySelector(`#detailOverlay .toc-row[data-index="${found[0]}"]`);
      if (!row) return;
      row.classList.add("is-flash");
      setTimeout(() => row.classList.remove("is-flash"), 1400);
      row.focus();
    });
  }
}

// --- rows and keys -----------------------------------------------------------------------------

function onRowClick(event) {
  const row = event.target instanceof Element ? event.target.closest(".toc-row") : null;
  if (!row) return;
  fire("studyFromToc", row, Number(row.dataset.startPage), Number(row.dataset.endPage));
}

function typing(target) {
  return target instanceof Element && Boolean(target.closest("input, textarea, select, [contenteditable='true']"));
}

function onKey(event) {
  const stage = $("detailOverlay");
  if (!stage || stage.classList.contains("hidden") || bs.phase !== "open") return;
  if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey || typing(event.target)) return;
  let step = 0;
  if (event.key === "ArrowLeft" || event.key === "PageUp") step = -1;
  else if (event.key === "ArrowRight" || event.key === "PageDown") step = 1;
  if (!step) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  tocGo(tocUi.spread + step);
}

export function installStageContents(lifetime) {
  const search = $("tocSearch");
  if (search) {
    lifetime.listen(search, "input", onSearchInput);
    lifetime.listen(search, "keydown", onSearchKey);
  }
  for (const id of ["detailOutline", "tocLeftRows"]) if ($(id)) lifetime.listen($(id), "click", onRowClick);
  if ($("tocNext")) lifetime.listen($("tocNext"), "click", () => tocGo(tocUi.spread + 1));
  if ($("tocPrev")) lifetime.listen($("tocPrev"), "click", () => tocGo(tocUi.spread - 1));
  if ($("tocWhole"))
    lifetime.listen($("tocWhole"), "click", () => fire("studyFromToc", $("tocWhole"), null, null));
  // Capture, so the spreads turn before the reader's own arrow keys.
  lifetime.listen(document, "keydown", onKey, { capture: true });
}
