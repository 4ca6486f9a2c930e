// The hold-to-preview strip: holding a page button or its key shows the
// pages ahead or behind; releasing jumps to the chosen one.
import { thumbnailSpec } from "../../lib/nav-progress.js";
import { el, hide, show, $, callGuarded, fire, commands } from "../base/base.js";
import {
  NAV,
  activeBook,
  bookPageCount,
  closePopovers,
  kHoldArmMs,
  kHoldFirst,
  kHoldMax,
  kHoldStepMs,
  kKeyRepeatMs,
  lifetime,
  navJump,
  popover,
  readerShown,
  shownPage,
  topicOf,
} from "./study-nav.js";
import { openContents } from "./nav-contents.js";
import { drawSpec } from "../diagrams/diagrams.js";
import { pagesGoTo } from "../reader/reader.js";
import { narrated } from "../models/models.js";

// --- the preview strip ---------------------------------------------------------------------------

export function holdPress(event, button, dir) {
  if (event.button !== 0 || activeBook() === null || !shownPage()) return;
  button.setPointerCapture?.(event.pointerId);
  const timer = lifetime.timeout(() => holdOpenFor(dir, button), kHoldArmMs);
  NAV.hold = { dir, base: shownPage(), btn: button, kb: null, opened: false, sel: 0, pages: [], manual: false, timer, auto: null };
}

export function holdRelease(event) {
  const hold = NAV.hold;
  if (!hold || hold.kb) return;
  if (!hold.opened) {
    hold.timer?.();
    NAV.hold = null;
    callGuarded(pagesGoTo, hold.base + hold.dir);
    return;
  }
  const target = document.elementFromPoint(event.clientX, event.clientY);
  endPagePreview(!target?.closest?.(".nav-strip-cancel"));
}

export function holdMove(event) {
  const hold = NAV.hold;
  if (!hold?.opened) return;
  const card = document.elementFromPoint(event.clientX, event.clientY)?.closest?.(".nav-card");
  if (card) {
    hold.manual = true;
    holdSelect(Number(card.dataset.index));
  }
}

function stripPages(hold, count) {
  const list = [];
  const max = count > 0 ? count : Infinity;
  for (let k = 1; k <= count; k += 1) {
    const page = hold.base + hold.dir * k;
    if (page < 1 || page > max || list.length >= count) break;
    list.push(page);
  }
  return list;
}

export function holdOpenFor(dir, button = null) {
  const bookId = activeBook();
  if (bookId === null) return;
  const hold = NAV.hold ?? { dir, base: shownPage(), btn: button, kb: null, sel: 0, manual: false };
  NAV.hold = hold;
  hold.dir = dir;
  closePopovers();
  const count = bookPageCount(bookId);
  hold.pages = stripPages(hold, kHoldFirst).filter((p) => count <= 0 || p <= count);
  if (!hold.pages.length) {
    fire("toast", dir > 0 ? "This is the last page." : "This is the first page.");
    NAV.hold = null;
    return;
  }
  hold.opened = true;
  const strip = popover("navStrip", "nav-strip");
  strip.replaceChildren(
    el("p", "eyebrow", dir > 0 ? `Pages ahead of p. ${hold.base}` : `Pages before p. ${hold.base}`),
    el("p", "secondary", "Keep holding to go further · slide onto a page · release to jump"),
    el("div", "nav-cards"),
    el("p", "nav-strip-line"),
    el("div", "nav-strip-cancel", "Slide here to cancel"),
  );
  show(strip);
  drawCards(bookId);
  holdSelect(0);
  hold.auto = lifetime.interval(() => {
    if (hold.manual || NAV.hold !== hold) return;
    if (hold.sel + 1 < hold.pages.length) holdSelect(hold.sel + 1);
    else extendStrip(bookId);
  }, kHoldStepMs);
}

function extendStrip(bookId) {
  const hold = NAV.hold;
  if (!hold || hold.pages.length >= kHoldMax) return;
  const count = bookPageCount(bookId);
  const more = stripPages(hold, Math.min(kHoldMax, hold.pages.length + 4)).filter((p) => count <= 0 || p <= count);
  if (more.length === hold.pages.length) return;
  hold.pages = more;
  drawCards(bookId);
  holdSelect(hold.sel + 1);
}

function drawCards(bookId) {
  const hold = NAV.hold;
  const host = document.querySelector("#navStrip .nav-cards");
  if (!hold || !host) return;
  host.replaceChildren();
  const order = hold.dir > 0 ? hold.pages : [...hold.pages].reverse();
  const diagrams = stripDiagrams(bookId, hold.pages);
  const set = narrated.of(bookId);
  for (const page of order) {
    const index = hold.pages.indexOf(page);
    const k = index + 1;
    const card = el("div", "nav-card");
    card.dataset.index = String(index);
    if (set?.has(page)) card.classList.add("read");
    const sketch = el("div", "nav-sketch");
    sketch.append(el("span", "nav-sketch-head"));
    card.append(sketch, el("span", "secondary", `p. ${page} · ${hold.dir > 0 ? "+" : "−"}${k}`), el("strong", "nav-card-title", "…"), el("span", "secondary nav-card-line"));
    host.append(card);
    diagrams.then((rows) => {
      const thumb = diagramThumbnail(thumbnailSpec(rows, page));
      if (thumb && sketch.isConnected) sketch.replaceWith(thumb);
    });
    topicOf(bookId, page).then((topic) => {
      card.querySelector(".nav-card-title").textContent = topic.title;
      card.querySelector(".nav-card-line").textContent = topic.scripted ? topic.line : "Not narrated yet · topic from the page";
      card.dataset.title = topic.title;
      const length = (NAV.texts.get(bookId)?.get(page) ?? "").length;
      const lines = Math.max(3, Math.min(9, Math.round(length / 120)));
      for (let line = 0; line < lines; line += 1) {
        const bar = el("span", "nav-sketch-line");
        bar.style.width = 55 + ((page * 7 + line * 13) % 40) + "%";
        sketch.append(bar);
      }
      if (Number(card.dataset.index) === NAV.hold?.sel) holdSelect(NAV.hold.sel);
    });
  }
}

// The stored diagrams of the strip's pages, in one call; none on failure.
function stripDiagrams(bookId, pages) {
  if (!pages.length || !drawSpec) return Promise.resolve([]);
  const range = { bookId, startPage: Math.min(...pages), endPage: Math.max(...pages) };
  return Promise.resolve(commands.pageDiagrams(range)).then(
    (rows) => (Array.isArray(rows) ? rows : []),
    () => [],
  );
}

// A card's thumbnail: the diagram layer's drawing of `spec`, cut down to its
// first drawing, image or equation; null when nothing draws.
function diagramThumbnail(spec) {
  if (!spec) return null;
  const markup = drawSpec(spec, { thumb: true });
  if (!markup) return null;
  const parsed = document.createElement("template");
  parsed.innerHTML = markup;
  const drawing = parsed.content.querySelector("svg, img, .dg-eq");
  if (!drawing) return null;
  const thumb = el("div", "nav-thumb");
  thumb.title = "Tutor’s diagram for this page";
  thumb.append(document.importNode(drawing, true));
  return thumb;
}

export function holdSelect(index) {
  const hold = NAV.hold;
  if (!hold || !hold.pages.length) return;
  hold.sel = Math.max(0, Math.min(hold.pages.length - 1, index));
  for (const card of document.querySelectorAll("#navStrip .nav-card")) card.classList.toggle("selected", Number(card.dataset.index) === hold.sel);
  const page = hold.pages[hold.sel];
  const k = hold.sel + 1;
  const card = document.querySelector(`#navStrip .nav-card[data-index="${hold.sel}"]`);
  const line = document.querySelector("#navStrip .nav-strip-line");
  if (line) {
    line.replaceChildren(
      el("span", null, "Release to jump to"),
      el("strong", null, `page ${page} — ${card?.dataset.title ?? "…"}`),
      el("span", null, `${k} ${k === 1 ? "page" : "pages"} ${hold.dir > 0 ? "ahead" : "back"}`),
    );
  }
}

export function endPagePreview(jump) {
  const hold = NAV.hold;
  if (!hold) return;
  NAV.hold = null;
  hold.timer?.();
  hold.auto?.();
  const strip = $("navStrip");
  if (strip) {
    strip.animate?.([{ opacity: 1 }, { opacity: 0 }], { duration: 180 });
    lifetime.timeout(() => hide(strip), 180);
  }
  if (!jump || !hold.opened) return;
  const page = hold.pages[hold.sel];
  const k = hold.sel + 1;
  navJump(page, { sub: `${k} ${k === 1 ? "page" : "pages"} ${hold.dir > 0 ? "ahead" : "back"} · narration picks up here` });
}

function typing(event) {
  return event.target instanceof Element && event.target.closest("input, textarea, select, [contenteditable='true']") !== null;
}

export function onKeyDown(event) {
  if (!readerShown() || typing(event) || event.ctrlKey || event.altKey || event.metaKey) return;
  if (event.key === "Escape" && NAV.hold) {
    endPagePreview(false);
    return;
  }
  if (event.key === "Escape" && NAV.open) {
    closePopovers();
    return;
  }
  if (event.key === "g" || event.key === "G") {
    $("navPageField")?.focus();
    event.preventDefault();
  } else if ((event.key === "t" || event.key === "T") && !event.repeat) {
    if (NAV.open === "contents") closePopovers();
    else openContents();
    event.preventDefault();
  } else if ((event.key === "ArrowLeft" || event.key === "ArrowRight") && event.repeat) {
    const dir = event.key === "ArrowRight" ? 1 : -1;
    const hold = NAV.hold;
    if (!hold) {
      NAV.hold = { dir, base: shownPage(), btn: null, kb: event.key, opened: false, sel: 0, pages: [], manual: true, timer: null, auto: null, last: Date.now() };
      holdOpenFor(dir);
    } else if (hold.opened && Date.now() - (hold.last ?? 0) >= kKeyRepeatMs) {
      hold.last = Date.now();
      if (dir === hold.dir && hold.sel + 1 >= hold.pages.length) extendStrip(activeBook());
      else holdSelect(hold.sel + (dir === hold.dir ? 1 : -1));
    }
    event.preventDefault();
    event.stopImmediatePropagation();
  }
}

export function onKeyUp(event) {
  const hold = NAV.hold;
  if (hold && hold.kb === event.key) endPagePreview(true);
}
