// Filling the open-book stage for a book: cover, heading and facts on the
// inside of the cover, the saved place, the study history, the contents,
// and the edit panel for title and category. Book text goes in as text.
import { formatDate, offeredSections, sectionLabel } from "../../lib/library.js";
import { contentsSummary, listedSections } from "../../lib/toc-pages.js";
import { wholeBookMeta } from "../../lib/study-start.js";
import { groupNotes as groupLiveNotes, notesCountLine, noteText } from "../../lib/page-notes.js";
import { $, el, hide, setText, show, pageState, fire, callGuarded, commands } from "../base/base.js";
import { tocAdopt } from "./stage-contents.js";
import { notesSave, rememberStageBook, learnedExport } from "../notes/notes.js";
import { donePctSync, renderPinnedList, renderBrief } from "../reader/reader.js";
import { refreshStudyPlanUi } from "../study/study.js";
import { cutText } from "../../lib/text-cut.js";
import { isJunkChapterTitle } from "../../lib/study-plan.js";
import { bookNotes, library, modeLabel, studySession } from "../models/models.js";

const kHistoryShown = 12;
let fills = 0;
let stageBook = null;
let learnedSections = { bookId: null, sections: [] };

function shownStyle(mode) {
  return mode === "quiz" ? "plain" : mode || null;
}

function styleName(mode) {
  return mode ? modeLabel(mode) || "" : "";
}

function metaLine(book) {
  const count = Number(book.page_count) || 0;
  const when = book.last_studied_at ? `last studied ${formatDate(book.last_studied_at)}` : `imported ${formatDate(book.imported_at)}`;
  const style = styleName(shownStyle(book.mode));
  return `${count} pages · ${when}` + (style ? ` · ${style}` : "");
}

function isJunk(title) {
  return Boolean(isJunkChapterTitle(title));
}

export function stageBookRecord() {
  return stageBook;
}

// Fills the stage for a book; an older fill stops when a newer one began.
export async function fillBook(book) {
  if (!book) return;
  const fill = ++fills;
  stageBook = { ...book, mode: shownStyle(book.mode) };
  const colors = fire("bookColors", book);
  const openBook = $("openBook");
  if (openBook) {
    openBook.style.setProperty("--c1", colors.c1);
    openBook.style.setProperty("--c2", colors.c2);
    openBook.dataset.bookId = String(book.id);
  }
  $("detailCover")?.replaceChildren(fire("makeCover", book));
  const heading = $("detailTitle");
  if (heading) {
    heading.textContent = String(book.title ?? "");
    heading.title = String(book.title ?? "");
  }
  show("detailTitleRow");
  $("detailRenameForm")?.remove();
  setText("detailCategory", book.category || "Uncategorized");
  setText("detailMeta", metaLine(book));
  if ($("detailEditTitle")) $("detailEditTitle").value = String(book.title ?? "");
  if ($("detailEditCategory")) $("detailEditCategory").value = String(book.category ?? "");
  hide("detailEdit");
  callGuarded(renderBrief, $("detailBrief"), book.overview);
  renderLearned(book, learnedSections.bookId === book.id ? learnedSections.sections : []);
  callGuarded(renderPinnedList, book.id);
  setText("tocWholeMeta", wholeBookMeta(book.page_count));
  setText("detailOutlineSummary", "Loading…");
  $("detailOutline")?.replaceChildren();
  hide("tocSearch");
  setSavedPlace(book, null);

  let sections = [];
  let progress = null;
  let history = [];
  let readFailed = false;
  try {
    [sections, progress, history] = await Promise.all([
      commands.bookSections({ bookId: book.id }),
      commands.bookProgress({ bookId: book.id }),
      Promise.resolve(commands.studyHistory({ bookId: book.id })).catch(() => []),
    ]);
  } catch (error) {
    console.warn("Could not read the book's contents:", error);
    readFailed = true;
    sections = [];
    progress = null;
  }
  if (fill !== fills) return;
  const list = Array.isArray(sections) ? sections : [];
  studySession.setSections(book.id, list);
  callGuarded(rememberStageBook, book.id, list);
  setSavedPlace(book, progress);
  renderHistory(Array.isArray(history) ? history : []);
  const kept = listedSections(offeredSections(list), isJunk);
  if (readFailed) {
    setText("detailOutlineSummary", "");
    await tocAdopt([], 0, book.id);
  } else if (!kept.length) {
    setText("detailOutlineSummary", "No headings found");
    await tocAdopt([], 0, book.id);
    $("detailOutline")?.replaceChildren(
      el("p", "secondary", `No unit or chapter headings were detected in these ${Number(book.page_count) || 0} pages. Study the whole book above.`),
    );
  } else {
    setText("detailOutlineSummary", contentsSummary(kept));
    if (fill !== fills) return;
    await tocAdopt(kept, progress?.page ?? 0, book.id);
  }
  if (fill !== fills) return;
  callGuarded(refreshStudyPlanUi, book, list, progress?.page ?? 1);
  renderLearned(book, list);
}

function setSavedPlace(book, progress) {
  const resume = $("resumeDetail");
  const playing = book.id === studySession.bookId && studySession.state !== "Idle";
  const quote = $("savedPlaceQuote");
  if (progress && Number(progress.page) > 0) {
    setText("savedPlaceHead", "Your saved place");
    const sentence = Number.isInteger(progress.sentence_index) ? progress.sentence_index + 1 : 1;
    let line = `Page ${progress.page} of ${Number(book.page_count) || progress.page} · sentence ${sentence}`;
    const share = Number(donePctSync(book.id));
    if (share >= 0) line += ` · ${share}% done`;
    setText("savedPlaceLine", line);
    if (quote) {
      quote.replaceChildren();
      if (progress.sentence_text) quote.append(el("mark", null, `“${progress.sentence_text}”`));
      show(quote, Boolean(progress.sentence_text));
    }
    if (resume) resume.textContent = playing ? "Return to study" : "Resume where you left off";
  } else {
    setText("savedPlaceHead", "Not started yet");
    setText("savedPlaceLine", "Pick a chapter from the contents, or start at page 1.");
    if (quote) {
      quote.replaceChildren();
      hide(quote);
    }
    if (resume) resume.textContent = playing ? "Return to study" : "Start from the beginning";
  }
}

function renderHistory(entries) {
  const host = $("detailHistory");
  if (!host) return;
  host.replaceChildren();
  const finished = entries.slice(0, kHistoryShown);
  if (!finished.length) {
    host.append(el("p", "secondary", "Finished sessions for this book will appear here."));
    return;
  }
  for (const entry of finished) {
    const item = el("article", "history-entry");
    const range = `pages ${entry.start_page}–${entry.end_page}` + (entry.category ? ` · ${entry.category}` : "");
    item.append(el("strong", null, formatDate(entry.completed_at)), el("span", "secondary", range), el("p", null, entry.summary ?? ""));
    host.append(item);
  }
}

// --- "What you learned" ---------------------------------------------------------------------------

function label(section) {
  return sectionLabel(section);
}

function notesOf(bookId) {
  const record = bookNotes.load(bookId);
  return record?.notes ?? [];
}

// The left page's notes, grouped by chapter, with their questions.
export function renderLearned(book, sections) {
  if (!book) return;
  if (Array.isArray(sections) && sections.length) learnedSections = { bookId: book.id, sections };
  else if (learnedSections.bookId !== book.id) learnedSections = { bookId: book.id, sections: [] };
  const kept = learnedSections.sections;
  const notes = notesOf(book.id);
  const groups = groupLiveNotes(notes, kept, () => true, label);
  const live = groups.flatMap((g) => g.notes);
  setText("learnedCount", notesCountLine(live));
  const exportButton = $("learnedExportButton");
  if (exportButton) exportButton.disabled = live.length === 0;
  const host = $("learnedGroups");
  const empty = $("learnedEmpty");
  const fold = $("bookSummaryFold");
  if (!host) return;
  host.replaceChildren();
  if (!live.length) {
    if (empty) {
      empty.textContent =
        "Your notes will collect here as you study. Every key point the tutor explains is saved automatically, along with anything you ask.";
      show(empty);
    }
    if (fold) fold.open = true;
    return;
  }
  if (empty) hide(empty);
  if (fold) fold.open = false;
  for (const group of groups) {
    const section = el("section", "learned-group");
    const head = el("header", "learned-group-head");
    head.append(el("strong", null, group.title), el("span", "secondary", group.range));
    section.append(head);
    const list = el("ul", "learned-notes");
    for (const note of group.notes) list.append(learnedNote(book, note));
    section.append(list);
    host.append(section);
  }
}

function learnedNote(book, note) {
  const item = el("li", "learned-note");
  item.dataset.key = note.key;
  const top = el("div", "learned-note-top");
  if (note.starred) top.append(el("span", "learned-star", "★"));
  if (note.title) top.append(el("strong", null, note.title));
  item.append(top, el("p", null, noteText(note)));
  const foot = el("div", "learned-note-foot");
  foot.append(el("span", "secondary", note.own ? `your note · p. ${note.page}` : `p. ${note.page}`));
  const name = el("button", "btn small ghost", "Name note");
  name.type = "button";
  name.addEventListener("click", () => openNameForm(book, note, item));
  foot.append(name);
  item.append(foot);
  for (const qa of Array.isArray(note.qa) ? note.qa : []) {
    const pair = el("div", "learned-qa");
    pair.append(el("p", null, `Q ${qa.q}`), el("p", "secondary", `A ${qa.a}`));
    item.append(pair);
  }
  return item;
}

function openNameForm(book, note, item) {
  if (item.querySelector(".name-note-form")) return;
  const form = el("form", "name-note-form");
  form.setAttribute("aria-label", "Name note");
  const input = el("input");
  input.placeholder = "Note name";
  input.maxLength = 100;
  input.value = String(note.title ?? "");
  const save = el("button", "btn small primary", "Name note");
  save.type = "submit";
  form.append(input, save);
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    note.title = input.value.trim();
    note.rev = (Number(note.rev) || 1) + 1;
    notesSave(book.id);
    renderLearned(book, learnedSections.sections);
  });
  item.append(form);
  input.focus();
}

// --- the left page's tabs and the edit panel ----------------------------------------------------------

export function showLeftTab(name) {
  for (const tab of document.querySelectorAll("#obLeft .left-tab")) {
    const on = tab.dataset.leftTab === name;
    tab.classList.toggle("active", on);
    tab.setAttribute("aria-selected", String(on));
  }
  for (const body of document.querySelectorAll("#obLeft .left-body")) show(body, body.dataset.leftBody === name);
}

function openEdit() {
  hide("detailOptionsMenu");
  if (!stageBook) return;
  if ($("detailEditTitle")) $("detailEditTitle").value = String(stageBook.title ?? "");
  if ($("detailEditCategory")) $("detailEditCategory").value = String(stageBook.category ?? "");
  show("detailEdit");
  $("detailEditTitle")?.focus();
}

async function saveEdit(event) {
  event.preventDefault();
  if (!stageBook) return;
  const bookId = stageBook.id;
  const title = cutText(($("detailEditTitle")?.value ?? "").trim(), 120);
  const category = cutText(($("detailEditCategory")?.value ?? "").trim(), 60);
  try {
    await commands.saveBookMetadata({ bookId, title, category });
  } catch (error) {
    fire("toast", String(error));
    return;
  }
  hide("detailEdit");
  await library.reload();
  const book = library.books.find((b) => b.id === bookId);
  if (book) await fire("fillBook", book);
  fire("toast", "Study title and category saved.");
}

export function installStageFill(lifetime) {
  for (const tab of document.querySelectorAll("#obLeft .left-tab")) lifetime.listen(tab, "click", () => showLeftTab(tab.dataset.leftTab));
  if ($("editDetailButton")) lifetime.listen($("editDetailButton"), "click", openEdit);
  if ($("detailEdit")) lifetime.listen($("detailEdit"), "submit", saveEdit);
  if ($("detailEditCancel")) lifetime.listen($("detailEditCancel"), "click", () => hide("detailEdit"));
  if ($("learnedExportButton")) lifetime.listen($("learnedExportButton"), "click", (event) => learnedExport(event));
}
