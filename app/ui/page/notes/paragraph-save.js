// Right-click on a sentence of the reader's PDF page: save the selection
// (or the whole paragraph) to the book's notes, quoting its source.
import { newNoteId, noteText, ownNote, smallestSection } from "../../lib/page-notes.js";
import { $, el, hide, show, pageState, fire } from "../base/base.js";
import { notesSave } from "./page-notes.js";
import { sectionLabel } from "../../lib/library.js";
import { bookNotes, library, studySession } from "../models/models.js";

let target = null; // {bookId, page, text}

function label(section) {
  return sectionLabel(section);
}

function menu() {
  let node = $("passageMenu");
  if (node) return node;
  node = el("div", "menu passage-menu hidden");
  node.id = "passageMenu";
  node.setAttribute("role", "menu");
  node.setAttribute("aria-label", "Selected text");
  const head = el("p", "menu-name eyebrow", "Selected text");
  const save = el("button", "menu-item", "Save paragraph to notes");
  save.id = "passageSave";
  save.type = "button";
  save.setAttribute("role", "menuitem");
  save.addEventListener("click", () => {
    hide(node);
    saveTarget();
  });
  node.append(head, save);
  document.body.append(node);
  return node;
}

function selectionInside(passage) {
  const selection = window.getSelection?.();
  if (!selection || selection.isCollapsed) return "";
  const text = String(selection).trim();
  if (!text) return "";
  const range = selection.rangeCount ? selection.getRangeAt(0) : null;
  return range && passage.contains(range.commonAncestorContainer) ? text : "";
}

function onContextMenu(event) {
  const passage = event.target instanceof Element ? event.target.closest(".source-passage") : null;
  if (!passage || studySession.bookId === null) return;
  event.preventDefault();
  const selected = selectionInside(passage);
  const page = Number(passage.dataset.page) || Number(studySession.page) || 1;
  target = { bookId: studySession.bookId, page, text: selected || passage.textContent.trim() };
  const node = menu();
  $("passageSave").textContent = selected ? "Save selection to notes" : "Save paragraph to notes";
  show(node);
  const width = node.offsetWidth || 220;
  const height = node.offsetHeight || 80;
  node.style.position = "fixed";
  node.style.left = Math.max(8, Math.min(window.innerWidth - width - 8, event.clientX)) + "px";
  node.style.top = Math.max(8, Math.min(window.innerHeight - height - 8, event.clientY)) + "px";
  $("passageSave").focus();
}

const same = (a, b) => String(a ?? "").replace(/\s+/gu, " ").trim().toLowerCase() === String(b ?? "").replace(/\s+/gu, " ").trim().toLowerCase();

export function saveTarget(chosen = target) {
  if (!chosen || !chosen.text) return false;
  const { bookId, page, text } = chosen;
  const record = bookNotes.load(bookId);
  if (!record) return false;
  const book = library.books.find((b) => b.id === bookId);
  const section = smallestSection(studySession.sections, page);
  const place = section ? label(section) : "Other pages";
  const destination = `${book?.title || "this book"} · ${place} · page ${page}`;
  if (record.notes.some((n) => n.own && !n.deleted && n.page === page && same(noteText(n), text))) {
    fire("toast", `Already in Notes: ${destination}`);
    return false;
  }
  const title = section && !String(section.kind ?? "").toLowerCase().includes("chapter") ? label(section) : "";
  const note = ownNote({ id: newNoteId(), page, si: null, title, text, mode: studySession.mode ?? "", at: Date.now(), source: { page, text } });
  record.notes.push(note);
  if (!notesSave(bookId)) {
    record.notes.splice(record.notes.indexOf(note), 1);
    return false;
  }
  fire("renderNotes");
  fire("toast", `Saved on this device · Notes: ${destination}`);
  return true;
}

export function installParagraphSave(lifetime) {
  const source = $("visualSource");
  if (source) lifetime.listen(source, "contextmenu", onContextMenu);
  lifetime.listen(document, "pointerdown", (event) => {
    const node = $("passageMenu");
    if (node && !node.classList.contains("hidden") && event.target instanceof Node && !node.contains(event.target)) hide(node);
  });
  lifetime.listen(document, "keydown", (event) => {
    const node = $("passageMenu");
    if (event.key === "Escape" && node && !node.classList.contains("hidden")) {
      event.preventDefault();
      hide(node);
    }
  });
}
