// The contents panel: the book's lessons and sections with their progress,
// the search over page texts and scripts, and jumping to an entry.
import { cleanHeading, detectLessons, rangePct, shorten } from "../../lib/nav-progress.js";
import { offeredSections } from "../../lib/library.js";
import { el, hide, icon, show, $, pageState, fire, commands } from "../base/base.js";
import {
  NAV,
  activeBook,
  bookPageCount,
  closePopovers,
  headingOf,
  lessonsCache,
  navBookPct,
  navJump,
  navScripts,
  navTexts,
  outlineRefreshed,
  popover,
  refreshProgress,
  savedNotesOf,
  shownPage,
} from "./study-nav.js";
import { startAtSentence, startAtText, keySentences } from "./nav-voice.js";
import { library, narrated, studySession } from "../models/models.js";

// --- contents ---------------------------------------------------------------------------------

async function bookSections(bookId) {
  const sections = bookId === activeBook() ? offeredSections(studySession.sections) : [];
  if (sections.length) return { list: sections, detected: false };
  if (!lessonsCache.has(bookId)) {
    const count = Math.min(bookPageCount(bookId), 1500);
    const texts = count > 0 ? await navTexts(bookId, 1, count) : new Map();
    lessonsCache.set(bookId, detectLessons([...texts].map(([page, text]) => ({ page, text })), count));
  }
  return { list: lessonsCache.get(bookId), detected: true };
}

function progressBlock(start, end) {
  const set = narrated.of(activeBook());
  const pct = rangePct(set, start, end);
  const read = set ? [...set].filter((p) => p >= start && p <= end).length : 0;
  const node = el("span", "nav-range-pct", pct >= 100 ? "100%" : `${pct}%`);
  node.dataset.start = String(start);
  node.dataset.end = String(end);
  node.classList.toggle("done", pct >= 100);
  node.classList.toggle("zero", pct === 0);
  node.title = `${pct}% narrated (${read} of ${end - start + 1} pages)`;
  return node;
}

export function paintContentsProgress() {
  const bookId = activeBook();
  const line = $("navContentsProgress");
  const set = narrated.of(bookId);
  if (line) {
    line.textContent = set ? `${navBookPct(bookId)}% of the book narrated · ${set.size} of ${bookPageCount(bookId)} pages` : "Reading progress…";
  }
  for (const node of document.querySelectorAll("#navContents .nav-range-pct")) {
    node.replaceWith(progressBlock(Number(node.dataset.start), Number(node.dataset.end)));
  }
}

export async function openContents() {
  const bookId = activeBook();
  if (bookId === null) {
    fire("toast", "Open a book first.");
    return;
  }
  closePopovers();
  NAV.open = "contents";
  if (!outlineRefreshed.has(bookId)) {
    outlineRefreshed.add(bookId);
    Promise.resolve(commands.refreshSourceOutline({ bookId }))
      .then((ok) => ok === false && outlineRefreshed.delete(bookId))
      .catch(() => outlineRefreshed.delete(bookId));
  }
  const panel = popover("navContents", "nav-contents-panel");
  panel.setAttribute("role", "dialog");
  panel.setAttribute("aria-label", "Contents");
  const close = el("button", "btn icon ghost");
  close.type = "button";
  close.innerHTML = icon("x");
  close.setAttribute("aria-label", "Close contents");
  close.addEventListener("click", () => closePopovers());
  const book = library.books.find((b) => b.id === bookId);
  const intro = el("p", "secondary", "Built from your book’s outline and the tutor’s notes · click any lesson or topic to jump there");
  const progress = el("p", "secondary", "Reading progress…");
  progress.id = "navContentsProgress";
  const search = el("input");
  search.type = "search";
  search.placeholder = "Search chapters or enter a page number";
  search.setAttribute("aria-label", "Search chapters or enter a page number");
  const list = el("div", "nav-contents-list");
  list.append(el("p", "secondary", "Reading the outline…"));
  panel.replaceChildren(close, el("h2", null, "Contents"), el("p", "nav-contents-book", book?.title || "This book"), intro, progress, search, list);
  show(panel);
  refreshProgress(bookId, true);
  search.addEventListener("keydown", (event) => {
    event.stopPropagation();
    if (event.key === "Escape") closePopovers();
    if (event.key !== "Enter") return;
    const query = search.value.trim();
    if (!/^\d+$/u.test(query)) return;
    const page = Number(query);
    const count = bookPageCount(bookId);
    if (page >= 1 && page <= count) navJump(page, { verb: "Jumping to" });
    else fire("toast", `Enter a page from 1 to ${count}.`);
  });
  search.addEventListener("input", () => filterContents(list, search.value));

  const { list: sections, detected } = await bookSections(bookId);
  if (NAV.open !== "contents" || activeBook() !== bookId) return;
  if (detected && sections.length) intro.textContent = "No outline in this PDF, so lessons come from the headings found on its pages · click to jump";
  list.replaceChildren();
  if (!sections.length) {
    list.append(el("p", "secondary", "This document has no pages to list yet."));
    return;
  }
  const here = shownPage();
  let group = null;
  let marked = null;
  for (const section of sections) {
    const title = cleanHeading(section.title) || String(section.title ?? "");
    const range = `pp. ${section.start_page}–${section.end_page}`;
    const inside = here >= section.start_page && here <= section.end_page;
    if (/unit|part|module|book|chapter/u.test(String(section.kind ?? "").toLowerCase())) {
      const lessons = sections.filter((s) => s !== section && s.start_page >= section.start_page && s.end_page <= section.end_page && /lesson/u.test(String(s.kind ?? "").toLowerCase())).length;
      group = el("section", "nav-group");
      group.dataset.title = title.toLowerCase();
      group.dataset.start = String(section.start_page);
      group.dataset.end = String(section.end_page);
      const head = el("button", "nav-group-head");
      head.type = "button";
      head.append(el("span", "chip", section.kind), el("strong", null, title), el("span", "secondary", `${lessons} ${lessons === 1 ? "lesson" : "lessons"} · ${range}${inside ? " · you are here" : ""}`), progressBlock(section.start_page, section.end_page));
      head.addEventListener("click", () => navJump(section.start_page, { sub: `Start of ${title}` }));
      group.append(head);
      list.append(group);
      continue;
    }
    if (group && !(section.start_page >= Number(group.dataset.start) && section.end_page <= Number(group.dataset.end))) group = null;
    const row = el("div", "nav-lesson");
    row.dataset.title = title.toLowerCase();
    const expand = el("button", "btn icon ghost nav-expand");
    expand.type = "button";
    expand.innerHTML = icon("down");
    expand.setAttribute("aria-label", `Show topics in ${title}`);
    const jump = el("button", "nav-lesson-title");
    jump.type = "button";
    jump.append(el("strong", null, title), el("span", "secondary", `${section.kind} · ${range}${inside ? " · you are here" : ""}`));
    jump.addEventListener("click", () => navJump(section.start_page, { sub: `Start of ${title}` }));
    const topics = el("div", "nav-topics hidden");
    expand.addEventListener("click", () => toggleLesson(bookId, section, title, topics));
    row.append(expand, jump, progressBlock(section.start_page, section.end_page), topics);
    (group ?? list).append(row);
    if (inside && !marked) {
      marked = row;
      row.classList.add("here");
    }
  }
  if (marked) {
    const topics = marked.querySelector(".nav-topics");
    const section = sections.find((s) => here >= s.start_page && here <= s.end_page && !/unit|part|module|book|chapter/u.test(String(s.kind ?? "").toLowerCase()));
    if (section) toggleLesson(bookId, section, cleanHeading(section.title) || section.title, topics);
    marked.scrollIntoView?.({ block: "center" });
  }
  paintContentsProgress();
}

function filterContents(list, value) {
  const query = value.trim().toLowerCase();
  const digits = /^\d+$/u.test(query);
  for (const group of list.querySelectorAll(".nav-group")) {
    const groupHit = !query || digits || group.dataset.title.includes(query);
    let any = false;
    for (const row of group.querySelectorAll(".nav-lesson")) {
      const hit = groupHit || row.dataset.title.includes(query);
      row.classList.toggle("hidden", !hit);
      any ||= hit;
    }
    group.classList.toggle("hidden", !(groupHit || any));
  }
  for (const row of list.querySelectorAll(":scope > .nav-lesson")) {
    row.classList.toggle("hidden", !(!query || digits || row.dataset.title.includes(query)));
  }
}

// Topics of a lesson: new headings, and note or script topics on pages without one.
export async function lessonTopics(bookId, section, label) {
  const last = Math.min(section.end_page, section.start_page + 150);
  await Promise.all([navTexts(bookId, section.start_page, last), navScripts(bookId, section.start_page, last)]);
  const seen = new Set([String(label).toLowerCase()]);
  const topics = [];
  let previous = -Infinity;
  for (let page = section.start_page; page <= last; page += 1) {
    const text = NAV.texts.get(bookId)?.get(page) ?? "";
    const heading = headingOf(text);
    const cleaned = heading ? cleanHeading(heading) : "";
    if (cleaned && !seen.has(cleaned.toLowerCase())) {
      seen.add(cleaned.toLowerCase());
      topics.push({ page, title: cleaned, fromNotes: false });
      previous = page;
    } else if (!heading) {
      const first = savedNotesOf(bookId, page)[0] ?? NAV.scripts.get(bookId)?.get(page)?.[0];
      if (first && page - previous >= 2 && !seen.has(first.toLowerCase())) {
        seen.add(first.toLowerCase());
        topics.push({ page, title: shorten(first, 64), fromNotes: true });
        previous = page;
      }
    }
  }
  return topics;
}

async function toggleLesson(bookId, section, title, host) {
  if (!host.classList.contains("hidden")) {
    hide(host);
    return;
  }
  show(host);
  if (host.dataset.loaded) return;
  host.dataset.loaded = "1";
  host.replaceChildren(el("p", "secondary", "Finding topics…"));
  const [topics, points] = await Promise.all([
    lessonTopics(bookId, section, title).catch(() => []),
    Promise.resolve(commands.lessonKeyPoints({ bookId, startPage: section.start_page, endPage: section.end_page })).then(
      (list) => (Array.isArray(list) ? list : []),
      () => null,
    ),
  ]);
  host.replaceChildren();
  if (points === null) host.append(el("p", "secondary", "Key points are unavailable right now."));
  else if (points.length) {
    host.append(el("p", "eyebrow", "Key points"));
    const ul = el("ul", "nav-points");
    for (const point of points) ul.append(el("li", null, String(point)));
    host.append(ul);
  }
  if (!topics.length && !points?.length) host.append(el("p", "secondary", "No headings on these pages yet. Click the lesson to start it."));
  const set = narrated.of(bookId);
  const here = shownPage();
  for (const topic of topics.slice(0, 18)) {
    const row = el("div", "nav-topic");
    const jump = el("button", "nav-topic-jump");
    jump.type = "button";
    const name = el(topic.fromNotes ? "em" : "span", null, topic.title);
    if (topic.fromNotes) jump.title = "From the tutor’s notes for this page";
    jump.append(el("span", "secondary", `p. ${topic.page}`), name);
    if (set?.has(topic.page)) row.classList.add("read");
    if (topic.page === here) row.classList.add("here");
    jump.addEventListener("click", () => navJump(topic.page));
    const sentences = el("div", "nav-key-sentences hidden");
    const more = el("button", "btn icon ghost");
    more.type = "button";
    more.innerHTML = icon("list");
    more.setAttribute("aria-label", "Key sentences");
    more.addEventListener("click", () => showKeySentences(bookId, topic.page, sentences));
    row.append(jump, more, sentences);
    host.append(row);
  }
  if (topics.length > 18) host.append(el("p", "secondary", `+ ${topics.length - 18} more topics in this lesson`));
}

async function showKeySentences(bookId, page, host) {
  if (!host.classList.contains("hidden")) {
    hide(host);
    return;
  }
  show(host);
  host.replaceChildren(el("p", "secondary", "Finding sentences…"));
  const list = await callKeySentences(bookId, page);
  host.replaceChildren();
  if (!list.length) host.append(el("p", "secondary", "No sentences on this page."));
  for (const item of list) {
    const row = el("div", "nav-key-sentence");
    const play = el("button", "btn icon ghost");
    play.type = "button";
    play.innerHTML = icon("play");
    play.title = `Read from: ${shorten(item.text, 60)}`;
    play.setAttribute("aria-label", play.title);
    const text = el("span", null, shorten(item.text, 130));
    text.title = "Double-click to read from here";
    const start = () => (item.idx !== undefined && item.idx !== null
      ? startAtSentence(page, item.idx, item.text)
      : startAtText(page, item.text, { rel: item.rel ?? null }));
    play.addEventListener("click", start);
    text.addEventListener("dblclick", start);
    row.append(play, text);
    host.append(row);
  }
}

function callKeySentences(bookId, page) {
  return Promise.resolve(keySentences(bookId, page)).catch(() => []);
}
