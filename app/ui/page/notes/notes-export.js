// The notes export popover (`exportPop`): Markdown (a download and the
// clipboard), the printed notes, the Study PDF, and "Create study notes"
// (the tutor organises a chapter's material; the result is kept with the
// book's notes and reused while the material is unchanged).
import {
  exportSummary,
  extractionMaterial,
  extractionParts,
  notesMarkdown,
  notesPrintHtml,
  safeName,
  signatureOf,
  studyPdfHtml,
  studyPdfMarks,
  studyPdfPages,
  studyPdfRuns,
} from "../../lib/notes-export.js";
import { bestSourceMatch } from "../../lib/nav-search.js";
import { noteOrder } from "../../lib/page-notes.js";
import { sourceSentences } from "../../lib/reader-text.js";
import { $, el, hide, show, hideDialog, keptDialogElement, showDialog, pageState, queueCloudSync, fire, callGuarded, commands } from "../base/base.js";
import { groupNotes, notesSave, notesUi, smallestSection } from "./page-notes.js";
import { bookShownPage } from "../reader/reader.js";
import { sectionLabel } from "../../lib/library.js";
import { bookNotes, library, studySession } from "../models/models.js";

const kPrintDelayMs = 120;
const kStudyPrintDelayMs = 160;
const kFrameLifeMs = 60000;
const kSaveHint = "Choose “Save as PDF” in the print dialog.";

const ctx = { from: "notes", scope: "chapter", fmt: "pdf", opener: null };
let lifetime = null;
let stageBook = null;
let stageSections = [];

// The open book's left page remembers its book and sections here.
export function rememberStageBook(bookId, sections) {
  stageBook = bookId;
  stageSections = Array.isArray(sections) ? sections : [];
}

function exportBook() {
  if (ctx.from === "learned") return stageBook;
  return notesUi.book ?? studySession.bookId;
}

function exportSections() {
  return ctx.from === "learned" ? stageSections : studySession.sections ?? [];
}

function bookOf(bookId) {
  return library.books.find((b) => b.id === bookId) ?? null;
}

function chapterOf() {
  let page = 0;
  if (ctx.from === "notes") page = bookShownPage() || Number(studySession.page) || 0;
  else if (stageBook === studySession.bookId) page = Number(studySession.page) || 0;
  if (!page) return null;
  const sections = exportSections();
  return smallestSection(sections, page, (s) => String(s.kind ?? "").toLowerCase().includes("chapter")) ?? smallestSection(sections, page);
}

function sectionName(section) {
  return sectionLabel(section);
}

function scopeLabel(chapter) {
  if (ctx.scope === "starred") return "Starred notes";
  if (ctx.scope === "chapter") return chapter ? sectionName(chapter) : "This chapter";
  return "Whole book";
}

function chosenGroups(bookId, chapter) {
  const filter =
    ctx.scope === "starred"
      ? (n) => n.starred
      : ctx.scope === "chapter" && chapter
        ? (n) => n.page >= chapter.start_page && n.page <= chapter.end_page
        : () => true;
  return groupNotes(bookId, exportSections(), filter);
}

function localDate() {
  return new Date().toLocaleDateString();
}

// --- the popover ----------------------------------------------------------------------------

export function openExport(from, scope, opener) {
  ctx.from = from;
  if (scope) ctx.scope = scope;
  ctx.opener = opener ?? null;
  drawPopover();
  const pop = $("exportPop");
  if (!pop) return;
  show(pop);
  place(pop, opener);
  pop.querySelector(`[data-scope="${ctx.scope}"]`)?.focus();
}

function place(pop, opener) {
  const box = opener?.getBoundingClientRect?.();
  if (!box) return;
  const width = pop.offsetWidth || 320;
  const height = pop.offsetHeight || 300;
  const left = Math.max(12, Math.min(window.innerWidth - width - 12, box.right - width));
  const below = box.bottom + 8;
  const top = below + height + 12 <= window.innerHeight ? below : Math.max(12, box.top - height - 8);
  Object.assign(pop.style, { left: left + "px", top: top + "px", position: "fixed" });
}

export function closeExport() {
  hide("exportPop");
}

function choice(group, value, label, current, enabled = true, detail = "") {
  const button = el("button", "seg-option", label);
  button.type = "button";
  button.dataset[group] = value;
  button.setAttribute("aria-pressed", String(current === value));
  button.disabled = !enabled;
  if (detail) button.title = detail;
  button.addEventListener("click", () => {
    ctx[group] = value;
    drawPopover();
  });
  return button;
}

function drawPopover() {
  const pop = $("exportPop");
  if (!pop) return;
  const bookId = exportBook();
  const chapter = chapterOf();
  if (ctx.scope === "chapter" && !chapter) ctx.scope = "book";
  const groups = bookId === null || bookId === undefined ? [] : chosenGroups(bookId, chapter);
  const record = bookId === null || bookId === undefined ? null : bookNotes.load(bookId);
  const close = el("button", "btn icon ghost", "✕");
  close.type = "button";
  close.setAttribute("aria-label", "Close");
  close.addEventListener("click", closeExport);
  const scopes = el("div", "segmented");
  scopes.setAttribute("role", "group");
  scopes.setAttribute("aria-label", "Notes to export");
  scopes.append(
    choice("scope", "starred", "Starred only", ctx.scope),
    choice("scope", "chapter", "This chapter", ctx.scope, Boolean(chapter)),
    choice("scope", "book", "Whole book", ctx.scope),
  );
  const formats = el("div", "segmented");
  formats.setAttribute("role", "group");
  formats.setAttribute("aria-label", "Format");
  formats.append(
    choice("fmt", "pdf", "PDF", ctx.fmt),
    choice("fmt", "md", "Markdown", ctx.fmt),
    choice("fmt", "study", "Study PDF", ctx.fmt, true, "Each PDF page with its highlights, beside its notes page"),
  );
  const summary = el("p", "secondary export-summary", exportSummary(scopeLabel(chapter), groups));
  summary.id = "exportSummary";
  const go = el("button", "btn primary", "Export existing notes");
  go.type = "button";
  go.id = "exportExisting";
  go.disabled = !groups.some((g) => g.notes.length);
  go.addEventListener("click", () => exportNow(bookId, groups, scopeLabel(chapter)));
  const create = el("button", "btn", "Create study notes");
  create.type = "button";
  create.id = "createStudyNotes";
  create.disabled = !(
    bookId !== null &&
    bookId !== undefined &&
    ctx.scope !== "starred" &&
    record &&
    (record.transcript.length || record.notes.some((n) => !n.deleted))
  );
  create.addEventListener("click", () => createStudyNotes(bookId, chapter, create));
  pop.replaceChildren(el("p", "eyebrow", "Export notes"), close, scopes, formats, summary, go, create);
}

async function exportNow(bookId, groups, label) {
  const book = bookOf(bookId) ?? { title: "This book", category: "" };
  try {
    if (ctx.fmt === "md") await notesDownloadMd(book, groups, label);
    else if (ctx.fmt === "pdf") notesPrintPdf(book, groups, label);
    else await studyPdf(book, groups, label);
  } catch (error) {
    fire("toast", String(error));
  }
}

// --- files -----------------------------------------------------------------------------------

// Hands a file to the shell's download handler (a save dialog).
export function downloadText(name, text, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = el("a");
  link.href = url;
  link.download = name;
  link.rel = "noopener";
  document.body.append(link);
  link.click();
  link.remove();
  lifetime.timeout(() => URL.revokeObjectURL(url), kFrameLifeMs);
}

export async function notesDownloadMd(book, groups, scope) {
  const text = notesMarkdown({ title: book.title, category: book.category, scope, date: localDate(), groups });
  downloadText(`${safeName(book.title)} - notes.md`, text, "text/markdown");
  let copied = false;
  try {
    await navigator.clipboard.writeText(text);
    copied = true;
  } catch {
    copied = false;
  }
  fire("toast", copied ? "Notes exported as Markdown and copied to the clipboard." : "Notes exported as Markdown.");
  return text;
}

// The frame has an origin of its own (no allow-same-origin), so no script in
// it can reach the page or its bridge to the core; the one script it runs is
// the program's own print-frame.js, which prints the frame.
function printDocument(html, delay) {
  const frame = el("iframe", "print-frame");
  frame.setAttribute("sandbox", "allow-scripts allow-modals");
  frame.setAttribute("aria-hidden", "true");
  frame.tabIndex = -1;
  const stop = lifetime.listen(window, "message", (event) => {
    if (event.source !== frame.contentWindow || event.data?.printFrame === undefined) return;
    stop();
    if (event.data.printFrame === "failed") fire("toast", String(event.data.error));
  });
  const printer = `<script src="page/notes/print-frame.js" data-delay="${Number(delay) || 0}"></script>`;
  frame.srcdoc = html.replace("</head>", `${printer}</head>`);
  document.body.append(frame);
  lifetime.timeout(() => {
    stop();
    frame.remove();
  }, kFrameLifeMs);
  fire("toast", kSaveHint);
}

export function notesPrintPdf(book, groups, scope) {
  printDocument(notesPrintHtml({ title: book.title, scope, date: localDate(), groups }), kPrintDelayMs);
}

export async function studyPdf(book, groups, scope) {
  const notes = groups.flatMap((g) => g.notes).sort(noteOrder);
  const { pages, limited } = studyPdfPages(notes);
  if (limited) fire("toast", "The study PDF is limited to 150 pages. Pick a chapter or starred notes for a shorter one.");
  else fire("toast", "Preparing your study PDF…");
  const texts = new Map();
  try {
    for (const [first, last] of studyPdfRuns(pages)) {
      const got = await commands.sourcePages({ bookId: book.id, startPage: first, endPage: last });
      for (const p of Array.isArray(got) ? got : []) texts.set(Number(p.page), String(p.text ?? ""));
    }
  } catch (error) {
    fire("toast", `Could not read the PDF pages: ${String(error)}`);
    return;
  }
  const sections = exportSections();
  const sheets = pages.map((page) => {
    const sentences = sourceSentences(texts.get(page) ?? "");
    const section = smallestSection(sections, page);
    return { page, sentences, marks: studyPdfMarks(page, sentences, notes, bestSourceMatch), section: section ? sectionName(section) : "" };
  });
  printDocument(studyPdfHtml({ title: book.title, scope, date: localDate(), sheets }), kStudyPrintDelayMs);
}

// --- study notes -----------------------------------------------------------------------------

export async function createStudyNotes(bookId, chapter, button) {
  const record = bookNotes.load(bookId);
  const count = Number(bookOf(bookId)?.page_count) || Number(studySession.pageCount) || 0;
  const range = ctx.scope === "chapter" ? (chapter ? [chapter.start_page, chapter.end_page] : null) : count > 0 ? [1, count] : null;
  if (!range || !record) return;
  const parts = extractionParts({ scope: ctx.scope, chapter, sections: exportSections(), lo: range[0], hi: range[1] });
  if (button) {
    button.disabled = true;
    button.textContent = "Preparing study notes…";
  }
  try {
    const done = [];
    for (const part of parts) {
      const material = extractionMaterial(record, part.lo, part.hi);
      if (!material) continue;
      const title = part.title || `Pages ${part.lo}–${part.hi}`;
      const key = `${part.lo}-${part.hi}`;
      const signature = await signatureOf(material);
      record.extractions = record.extractions && typeof record.extractions === "object" ? record.extractions : {};
      let text = record.extractions[key]?.signature === signature ? record.extractions[key].text : null;
      if (text === null) {
        const result = await commands.extractStudyNotes({ bookId, scope: title, material });
        text = String(result ?? "");
        if (!text.trim()) throw new Error("The tutor returned empty notes. Please retry.");
        const previous = record.extractions[key];
        record.extractions[key] = { signature, text, updatedAt: Date.now() };
        if (!notesSave(bookId)) {
          if (previous) record.extractions[key] = previous;
          else delete record.extractions[key];
          throw new Error("The notes could not be saved on this device.");
        }
        callGuarded(queueCloudSync);
      }
      done.push(`# ${title}\n\n${text}`);
    }
    if (!done.length) {
      fire("toast", "No studied material or answered questions are saved in this selection yet.");
      return;
    }
    closeExport();
    const book = bookOf(bookId) ?? { title: "This book" };
    showStudyNotes(book, `# ${book.title} — study notes\n\n${done.join("\n\n")}`);
  } catch (error) {
    fire("toast", `Could not extract study notes: ${error instanceof Error ? error.message : String(error)}`);
  } finally {
    if (button && button.isConnected) {
      button.disabled = false;
      button.textContent = "Create study notes";
    }
  }
}

function showStudyNotes(book, text) {
  const dialog = keptDialogElement({ id: "studyNotesDialog", className: "modal study-notes", label: "Extracted study notes" });
  const body = el("pre", "study-notes-text", text);
  body.style.maxHeight = "55vh";
  const download = el("button", "btn primary", "Download notes");
  download.type = "button";
  download.addEventListener("click", () => downloadText(`${safeName(book.title)} - study notes.md`, text, "text/markdown"));
  const close = el("button", "btn", "Close");
  close.type = "button";
  close.addEventListener("click", () => hideDialog(dialog));
  const actions = el("div", "modal-actions");
  actions.append(download, close);
  dialog.replaceChildren(el("h2", null, "Extracted study notes"), body, actions);
  showDialog(dialog);
  close.focus();
}

// --- openers ---------------------------------------------------------------------------------

export function notesExport(event) {
  openExport("notes", null, event?.currentTarget ?? $("notesExportButton"));
}

export function extractNotesHeader(event) {
  openExport("notes", "chapter", event?.currentTarget ?? $("extractNotesHeader"));
}

export function learnedExport(event) {
  openExport("learned", "book", event?.currentTarget ?? null);
}

export function installNotesExport(pageLifetime) {
  lifetime = pageLifetime;
  lifetime.listen(document, "pointerdown", (event) => {
    const pop = $("exportPop");
    if (!pop || pop.classList.contains("hidden") || !(event.target instanceof Node)) return;
    if (pop.contains(event.target) || ctx.opener?.contains?.(event.target)) return;
    closeExport();
  });
  lifetime.listen(document, "keydown", (event) => {
    if (event.key === "Escape" && !$("exportPop")?.classList.contains("hidden")) closeExport();
  });
  for (const [id, open] of [["notesExportButton", notesExport], ["extractNotesHeader", extractNotesHeader]]) {
    const button = $(id);
    if (button) lifetime.listen(button, "click", open);
  }
}

