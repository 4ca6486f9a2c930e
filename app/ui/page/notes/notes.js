// Notes: the page notes of a book, their export and printing, the tutor's
// notes on the right page and saving a paragraph of the book.
export { installNotesExport, learnedExport, notesExport, rememberStageBook } from "./notes-export.js";
export {
  installNotes,
  notesCapture,
  notesForget,
  notesForgetAll,
  notesReread,
  notesSave,
  notesUi,
  noteText,
  renderNotes,
  renderTranscript,
  setNoteQuote,
  smallestSection,
} from "./page-notes.js";
export { installParagraphSave } from "./paragraph-save.js";
export { installTutorNotes, pfNote, pfNotesPage } from "./tutor-notes.js";
