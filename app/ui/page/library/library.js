// The library: the books listed on the shelf with their covers, the tabs
// (continue studying, history, notes), the search, importing a book with its
// title dialog, book kinds and deleting a book.
export { cancelDeleteBook, confirmDeleteBook, deleteStudy, removeLibraryBook } from "./book-deletion.js";
export { askBookTitle, installBookTitles } from "./book-titles.js";
export { guessTypeForBook, installBookTypes } from "./book-types.js";
export { cancelImport, importDocument, installImport } from "./import.js";
export { makeSpine } from "./library-covers.js";
export { installLibrarySearch } from "./library-search.js";
export {
  loadHistory,
  openHistoryBook,
  renderContinue,
  resumeLibraryBook,
  showContinuingTab,
  showLibraryTab,
  showMoreContinuing,
  showNotesTab,
  studiedBooksInOrder,
} from "./library-tabs.js";
export {
  bookKind,
  clearSearch,
  installLibrary,
  kLastLibraryKey,
  drawListedLibrary,
  loadRecent,
  openLibraryBook,
  renderLibraryBooks,
  showMoreBooks,
  updateNowStudying,
} from "./library-view.js";
