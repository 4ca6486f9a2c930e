// Story books on the page: the kind control of the open book, the story
// reader with its notes beside the page (characters so far, key moments,
// where the learner left off), the story touches on covers and the
// continue card, and the start-point chooser that asks where to begin when
// a chapter is already partly studied. Everything here extends hooks of
// the stage, the reader and the library.
import {
  bareQuote,
  chapterPercent,
  chooserRange,
  extractCharacters,
  isStoryUiMode,
  nameInitial,
  offersStartChooser,
  pickKeyMoments,
  previewText,
  reduceDoubledQuotes,
  sliderLabel,
  startChooserTexts,
  uiModeFor as storedUiModeAsRead,
} from "../../lib/story.js";
import { modeLabel as labelOf } from "../../lib/modes.js";
import { formatSectionTitle, offeredSections } from "../../lib/library.js";
import { readText } from "../../lib/storage.js";
import { $, el, pageState, extend, provided, fire, accountDataKey, commands } from "../base/base.js";
import { studyFromToc as stageStudyFromToc, bs } from "../stage/stage.js";
import { studiedBooksInOrder, guessTypeForBook } from "../library/library.js";
import { noteText } from "../notes/notes.js";
import { pageTexts, bookShownPage } from "../reader/reader.js";
import { bookNotes, bookType, bookTypeStored, library, setBookType, studySession, styleChoice } from "../models/models.js";

let lifetime = null;
let notesRevision = 0;
let readerWasVisible = false;
let notesTimer = null;
// book id → its sections, filled whenever a book's details are opened.
export const tocSectionsCache = new Map();
// The open start-point chooser: {pop, row, book, start, end, saved, base, previewRev, previewTimer}.
let chooser = null;

function listed(bookId) {
  return library.books.find((b) => b.id === Number(bookId)) ?? null;
}

function kindOf(book) {
  return bookType(book);
}

function isStory(book) {
  return Boolean(book) && kindOf(book) === "fiction";
}

export function uiModeFor(id) {
  return storedUiModeAsRead(readText(localStorage, accountDataKey("tessaline.ui-mode." + id), null));
}

export function currentSectionsFor(book) {
  return (book && tocSectionsCache.get(book.id)) || [];
}

function readerVisible() {
  const reader = $("visualOverlay");
  return Boolean(reader && !reader.classList.contains("hidden"));
}

function studyBook() {
  return listed(studySession.bookId);
}

// --- the kind control of the open book ------------------------------------------------

function stageBook() {
  return studySession.picked ? listed(studySession.picked.id) ?? studySession.picked : null;
}

function ensureTypeSeg() {
  let seg = $("bookTypeSeg");
  if (seg) return seg;
  const meta = $("detailMeta");
  if (!meta) return null;
  seg = el("div", "seg book-type-seg");
  seg.id = "bookTypeSeg";
  seg.setAttribute("role", "radiogroup");
  seg.setAttribute("aria-label", "Book type");
  for (const [type, text] of [
    ["study", "Study"],
    ["fiction", "Story"],
  ]) {
    const option = el("button", "seg-btn", text);
    option.type = "button";
    option.dataset.bookType = type;
    option.setAttribute("role", "radio");
    seg.append(option);
  }
  meta.after(seg);
  return seg;
}

function syncStoryButtons(book) {
  const story = isStory(book);
  // "Interview practice" and "Choose add-on books" are for study books.
  for (const node of document.querySelectorAll("#interviewPractice, #detailOverlay [data-study-only]")) {
    node.classList.toggle("hidden", story);
  }
}

export function syncBookTypeSeg() {
  const book = stageBook();
  const seg = ensureTypeSeg();
  if (!seg || !book) return;
  const type = isStory(book) ? "fiction" : "study";
  for (const option of seg.querySelectorAll("[data-book-type]")) {
    const on = option.dataset.bookType === type;
    option.classList.toggle("active", on);
    option.setAttribute("aria-checked", String(on));
  }
  syncStoryButtons(book);
}

function chooseSegType(type) {
  const book = stageBook();
  if (!book) return;
  setBookType(book.id, type, { user: true });
  fire("toast", 
    type === "fiction"
      ? "Story book: Storytelling mode and Page by page."
      : "Study book: Learn naturally, Detailed, Story analogy, Revision and Quiz.",
  );
}

// --- the story reader -----------------------------------------------------------------

function ensureStoryPanel() {
  let panel = document.querySelector("#mapPane .story-panel");
  if (panel) return panel;
  const head = document.querySelector('#mapPane [data-body="notes"] .notes-head');
  if (!head) return null;
  panel = el("section", "story-panel hidden");
  panel.setAttribute("aria-label", "Story notes");
  head.before(panel);
  return panel;
}

export function syncStoryReader() {
  const reader = $("visualOverlay");
  const book = studyBook();
  const story = isStory(book);
  if (reader) {
    reader.classList.toggle("story-book", story);
    reader.classList.toggle("mode-story", story && uiModeFor(book.id) === "story");
  }
  const panel = ensureStoryPanel();
  if (panel) panel.classList.toggle("hidden", !story);
  if (story) renderStoryNotes();
}

function shownPage() {
  const shown = Number(bookShownPage()) || 0;
  return shown || studySession.page || 1;
}

async function pageTextsOf(bookId, from, to) {
  return pageTexts(bookId, from, to);
}

function ownNotesOf(bookId) {
  try {
    const record = bookNotes.load(bookId);
    return Array.isArray(record?.notes) ? record.notes : [];
  } catch {
    return [];
  }
}

function noteTextOf(note) {
  return noteText(note);
}

export async function renderStoryNotes() {
  const rev = ++notesRevision;
  const book = studyBook();
  const panel = ensureStoryPanel();
  if (!book || !panel) return;
  const p = shownPage();
  let texts = [];
  let progress = null;
  try {
    texts = (await pageTextsOf(book.id, Math.max(1, p - 24), p)).map((page) => String(page?.text ?? ""));
  } catch (error) {
    console.warn("Story notes could not read the recent pages:", error);
  }
  if (rev !== notesRevision) return;
  const sentence = studySession.bookId === book.id ? studySession.sentence : "";
  if (!sentence) {
    try {
      progress = await commands.bookProgress({ bookId: book.id });
    } catch {
      progress = null;
    }
    if (rev !== notesRevision) return;
  }
  drawStoryNotes(panel, book, p, {
    characters: extractCharacters(texts.join("\n")),
    moments: pickKeyMoments(ownNotesOf(book.id), p, noteTextOf),
    sentence: sentence || progress?.sentence_text || "",
  });
}

function storyHeading(text) {
  return el("h3", "story-head", text);
}

function drawStoryNotes(panel, book, p, { characters, moments, sentence }) {
  panel.replaceChildren();
  const eyebrow = el("p", "eyebrow");
  eyebrow.append("Story notes", el("span", "secondary story-upto", ` up to p. ${p}`));
  panel.append(eyebrow);

  panel.append(storyHeading("Where you left off"));
  const where = el("p", "story-where");
  const page = studySession.page || p;
  where.textContent = sentence ? `p. ${page} · “${bareQuote(sentence, 160)}”` : `p. ${p}`;
  panel.append(where);

  panel.append(storyHeading("Characters so far"));
  if (characters.length) {
    const chips = el("div", "story-chips");
    for (const { name, count } of characters) {
      const chip = el("span", "story-chip");
      const initial = el("span", "story-initial", nameInitial(name));
      const colors = provided("bookColors") ? fire("bookColors", { title: name, category: "story" }) : null;
      if (colors) initial.style.background = colors.c1;
      chip.append(initial, el("span", "story-name", name), el("span", "secondary story-count", `${count}×`));
      chips.append(chip);
    }
    panel.append(chips);
  } else panel.append(el("p", "secondary", "Names show up here as they appear in the story."));

  panel.append(storyHeading("Key moments"));
  if (moments.length) {
    const list = el("ol", "story-moments");
    for (const moment of moments) {
      const item = el("li");
      item.append(el("span", "story-moment-page", `p. ${moment.page}`), document.createTextNode(" " + moment.text));
      list.append(item);
    }
    panel.append(list);
  } else panel.append(el("p", "secondary", "As the story is told, its key moments are noted here."));
}

function scheduleStoryNotes() {
  if (!readerVisible() || !isStory(studyBook())) return;
  notesTimer?.();
  notesTimer = lifetime.timeout(() => {
    notesTimer = null;
    renderStoryNotes();
  }, 250);
}

// --- the start-point chooser ---------------------------------------------------------------

export function closeStartChooser(focus) {
  if (!chooser) return;
  const { pop, row, previewTimer } = chooser;
  previewTimer?.();
  chooser = null;
  pop.remove();
  if (focus && row && typeof row.focus === "function") row.focus();
}

const kPopMargin = 8;

// Under the row, else above it, and always inside the window: a popover
// taller than the room scrolls.
function placePopover(pop, row) {
  const rect = row?.getBoundingClientRect?.();
  pop.style.position = "fixed";
  pop.style.maxHeight = `${Math.max(120, window.innerHeight - 2 * kPopMargin)}px`;
  pop.style.overflowY = "auto";
  if (!rect) {
    pop.style.left = "50%";
    pop.style.top = "20%";
    pop.style.transform = "translateX(-50%)";
    return;
  }
  const height = Math.min(pop.offsetHeight || 320, window.innerHeight - 2 * kPopMargin);
  const below = rect.bottom + kPopMargin;
  let top = below;
  if (below + height > window.innerHeight - kPopMargin) top = rect.top - height - kPopMargin;
  top = Math.min(Math.max(kPopMargin, top), window.innerHeight - kPopMargin - height);
  const left = Math.min(Math.max(kPopMargin, rect.left), Math.max(kPopMargin, window.innerWidth - (pop.offsetWidth || 340) - kPopMargin));
  pop.style.left = left + "px";
  pop.style.top = Math.max(kPopMargin, top) + "px";
}

function startAt(page) {
  if (!chooser) return;
  const { row, end, base } = chooser;
  closeStartChooser(false);
  return base(row, page, end);
}

function loadPreview(page) {
  if (!chooser) return;
  const state = chooser;
  state.previewTimer?.();
  state.previewTimer = lifetime.timeout(async () => {
    const rev = ++state.previewRev;
    let text = "";
    try {
      const pages = await pageTextsOf(state.book.id, page, page);
      text = String(pages.find((p) => Number(p.page) === page)?.text ?? "");
    } catch {
      text = "";
    }
    if (chooser !== state || rev !== state.previewRev) return;
    state.pop.querySelector(".start-preview").textContent = previewText(text);
  }, 140);
}

function updateSlider(page) {
  if (!chooser) return;
  const { pop, start, end, saved, part } = chooser;
  pop.querySelector(".start-slider-label").textContent = `${sliderLabel(page, start, end, saved, part)} · p. ${page}`;
  pop.querySelector(".start-pick").textContent = `Start at p. ${page}`;
  pop.querySelector(".start-pick").dataset.page = String(page);
}

// Opens the popover for a chapter of pages firstPage to lastPage (the whole
// book with `wholeBook`).
export function openStartChooser(row, book, firstPage, lastPage, progress, base = baseStudyFromToc, wholeBook = false, sectionTitle = "") {
  closeStartChooser(false);
  const start = firstPage;
  const end = lastPage;
  const savedPage = Number(progress?.page) || 0;
  const saved = savedPage >= start && savedPage <= end ? savedPage : start;
  const pop = el("div", "start-pop");
  pop.setAttribute("role", "dialog");
  pop.setAttribute("aria-label", "Where should we start?");
  const rowTitle = row?.querySelector?.(".toc-title")?.textContent?.trim() || row?.dataset?.title || sectionTitle;
  const { title, part, begin } = startChooserTexts({ rowTitle, wholeBook, start, saved });
  pop.append(el("p", "eyebrow", "Where should we start?"), el("h3", "start-title", title));
  pop.append(
    el("p", "secondary", `Pages ${start}–${end} · you’re on p. ${saved} (${chapterPercent(saved, start, end)}% through)`),
  );
  const main = el("button", "btn primary start-continue", saved > start ? `Continue from p. ${saved}` : `Start at p. ${start}`);
  main.type = "button";
  main.dataset.page = String(saved);
  pop.append(main);
  if (progress?.sentence_text) pop.append(el("p", "start-quote", `“${bareQuote(progress.sentence_text, 110)}”`));
  if (begin) {
    const fromStart = el("button", "btn start-begin", begin);
    fromStart.type = "button";
    fromStart.dataset.page = String(start);
    pop.append(fromStart);
  }
  pop.append(el("p", "secondary start-or", "or pick any page"));

  const slider = el("input", "start-slider");
  Object.assign(slider, { type: "range", min: String(start), max: String(end), step: "1", value: String(saved) });
  slider.setAttribute("aria-label", `Choose a page in this ${part}`);
  const track = el("div", "start-track");
  const tick = el("span", "start-tick");
  tick.title = "Where you left off";
  tick.style.left = chapterPercent(saved, start, end) + "%";
  track.append(slider, tick);
  const pick = el("button", "btn start-pick", `Start at p. ${saved}`);
  pick.type = "button";
  pick.dataset.page = String(saved);
  pop.append(track, el("p", "start-slider-label"), el("p", "secondary start-preview", "…"), pick);
  pop.append(el("p", "secondary start-note", "Narration starts at the top of the chosen page."));
  const close = el("button", "icon-btn start-close", "×");
  close.type = "button";
  close.setAttribute("aria-label", "Close");
  pop.append(close);

  chooser = { pop, row, book, start, end, saved, part, base, previewRev: 0, previewTimer: null };
  document.body.append(pop);
  placePopover(pop, row);
  updateSlider(saved);
  loadPreview(saved);
  lifetime.listen(slider, "input", () => updateSlider(Number(slider.value)));
  lifetime.listen(slider, "change", () => loadPreview(Number(slider.value)));
  lifetime.listen(pop, "click", (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    if (target.closest(".start-close")) closeStartChooser(true);
    else if (target.closest("[data-page]")) startAt(Number(target.closest("[data-page]").dataset.page));
  });
  main.focus();
}

// The contents' study start, kept so the chooser can call past itself.
let baseStudyFromToc = null;

function stageIsOpen() {
  const stage = $("detailOverlay");
  return Boolean(stage && !stage.classList.contains("hidden") && bs.phase === "open");
}

async function chooserStudyFromToc(row, startPage, endPage, ...rest) {
  const book = stageBook();
  if (!stageIsOpen() || startPage === null || startPage === undefined || !book) {
    return baseStudyFromToc(row, startPage, endPage, ...rest);
  }
  let progress = null;
  try {
    progress = await commands.bookProgress({ bookId: book.id });
  } catch {
    progress = null;
  }
  const last = endPage ?? book.page_count ?? startPage;
  if (!offersStartChooser(progress?.page, startPage, last)) return baseStudyFromToc(row, startPage, endPage, ...rest);
  openStartChooser(row, book, startPage, last, progress, baseStudyFromToc);
  return true;
}

// "Choose where to start…" on the open book.
async function openChooserFromLink() {
  const book = stageBook();
  if (!book) return;
  let progress = null;
  try {
    progress = await commands.bookProgress({ bookId: book.id });
  } catch {
    progress = null;
  }
  // Only a chapter the contents offer: a saved page in front matter opens the whole book.
  const sections = offeredSections(currentSectionsFor(book));
  const savedPage = Number(progress?.page) || 1;
  const { section, start, end } = chooserRange(sections, savedPage, book.page_count);
  const rows = [...document.querySelectorAll("#detailOutline .toc-row, #tocLeftRows .toc-row")];
  const row =
    rows.find((r) => Number(r.dataset.startPage) === start && Number(r.dataset.endPage) === end) ?? $("startChooserLink");
  openStartChooser(row, book, start, end, progress ?? { page: start, sentence_text: null }, baseStudyFromToc,
    !section, section ? formatSectionTitle(section.title) : "");
}

function ensureStartLink() {
  if ($("startChooserLink")) return;
  const resume = $("resumeDetail");
  if (!resume) return;
  const link = el("button", "link-btn start-link", "Choose where to start…");
  link.type = "button";
  link.id = "startChooserLink";
  resume.after(link);
}

// --- extending the stage, the reader and the library ---------------------------------------------

function extendFillBook() {
  if (!provided("fillBook")) return;
  extend("fillBook", "story", async (inner, book, ...rest) => {
    if (book) storeGuessedType(book);
    if (book) loadSections(book);
    const result = await inner(book, ...rest);
    syncBookTypeSeg();
    ensureStartLink();
    if (book && isStory(book) && isStoryUiMode(uiModeFor(book.id))) {
      const meta = $("detailMeta");
      const text = meta?.textContent ?? "";
      const dot = text.lastIndexOf("·");
      if (meta && dot >= 0) meta.textContent = text.slice(0, dot + 1) + " " + labelOf(uiModeFor(book.id) === "story" ? "story" : "pages");
    }
    return result;
  });
}

async function storeGuessedType(book) {
  syncBookTypeSeg();
  if (bookTypeStored(book.id) !== null) return;
  const guess = await guessTypeForBook(book);
  if (bookTypeStored(book.id) !== null) return;
  setBookType(book.id, guess.type);
  if (stageBook()?.id === book.id) syncBookTypeSeg();
}

async function loadSections(book) {
  try {
    const sections = await commands.bookSections({ bookId: book.id });
    tocSectionsCache.set(book.id, Array.isArray(sections) ? sections : []);
  } catch (error) {
    console.warn("Could not read the sections for the start chooser:", error);
  }
}

function extendMakeCover() {
  if (!provided("makeCover")) return;
  extend("makeCover", "story", (inner, book, ...rest) => {
    const cover = inner(book, ...rest);
    if (book && !String(book.category ?? "").trim() && isStory(book)) {
      const category = cover?.querySelector?.(".cover-cat");
      if (category) category.textContent = "Story";
    }
    return cover;
  });
}

function replaceInTexts(root, from, to) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (from && node.nodeValue.includes(from)) node.nodeValue = node.nodeValue.split(from).join(to);
  }
}

function extendRenderContinue() {
  if (!provided("renderContinue")) return;
  extend("renderContinue", "story", async (inner, ...args) => {
    const result = await inner(...args);
    const card = $("continueCard");
    if (!card) return result;
    const quote = card.querySelector(".continue-quote");
    if (quote) quote.textContent = reduceDoubledQuotes(quote.textContent);
    const first = studiedBooksInOrder()[0];
    const mode = first ? uiModeFor(first.id) : null;
    if (first && isStoryUiMode(mode)) replaceInTexts(card, labelOf(first.mode), mode === "story" ? "Storytelling mode" : "Page by page");
    return result;
  });
}

function extendAfterPageChange() {
  extend("afterPageChange", "story", (inner, ...args) => {
    const result = inner ? inner(...args) : undefined;
    scheduleStoryNotes();
    return result;
  });
}

export function installStory(pageLifetime) {
  lifetime = pageLifetime;
  lifetime.add(styleChoice.on("chosen", () => syncStoryReader()));
  // The chooser starts narration itself, through the stage's own start.
  if (provided("studyFromToc")) {
    baseStudyFromToc = stageStudyFromToc;
    extend("studyFromToc", "story", (inner, ...args) => chooserStudyFromToc(...args));
  }
  extendFillBook();
  extendMakeCover();
  extendRenderContinue();
  extendAfterPageChange();
  pageLifetime.listen(document, "booktype", () => {
    syncBookTypeSeg();
    if (studySession.bookId !== null) syncStoryReader();
  });
  pageLifetime.listen(document, "click", (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const option = target.closest("#bookTypeSeg [data-book-type]");
    if (option) chooseSegType(option.dataset.bookType);
    else if (target.closest("#startChooserLink")) openChooserFromLink();
  });
  // A press outside the chooser closes it; Escape closes it before the stage.
  pageLifetime.listen(document, "pointerdown", (event) => {
    if (chooser && event.target instanceof Node && !chooser.pop.contains(event.target)) closeStartChooser(false);
  }, true);
  pageLifetime.listen(document, "keydown", (event) => {
    if (event.key !== "Escape" || !chooser) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    closeStartChooser(true);
  }, true);
  // The reader becoming visible refreshes the story reader.
  const reader = $("visualOverlay");
  if (reader) {
    const observer = new MutationObserver(() => {
      const visible = readerVisible();
      if (visible && !readerWasVisible) syncStoryReader();
      readerWasVisible = visible;
    });
    observer.observe(reader, { attributes: true, attributeFilter: ["class"] });
    pageLifetime.add(() => observer.disconnect());
  }
}

