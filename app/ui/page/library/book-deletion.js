// Deleting a book: the confirming dialog, and removing the book with
// everything kept for it on this device.
import { removeKey } from "../../lib/storage.js";
import { $, hide, setText, show, hideDialog, showDialog, pageState, fire, callGuarded, commands } from "../base/base.js";
import { scoped, signedIn } from "./library-view.js";
import { loadHistory } from "./library-tabs.js";
import { forgetBook as forgetBookFromDiagrams } from "../diagrams/diagrams.js";
import { forgetBook } from "../nav/nav.js";
import { notesForget } from "../notes/notes.js";
import { closeInterview } from "../tools/tools.js";
import { library, openBookStage, studySession } from "../models/models.js";

const kBookKeys = [
  "trail",
  "book-type",
  "book-type.user",
  "book-look",
  "ui-mode",
  "visual-charts",
  "quiz-history",
  "interview-history",
  "interview-active",
  "interview-profile",
  "plan",
];

export let deleting = false;

// --- deleting a book ----------------------------------------------------------------------

let deleteTarget = null;

export function deleteStudy(book) {
  const target = book ?? studySession.picked;
  const dialog = $("deleteBookDialog");
  if (!target || !dialog || dialog.open) return;
  deleteTarget = target;
  setText("deleteBookTitle", target.title);
  setText("deleteBookError", "");
  hide("deleteBookError");
  showDialog(dialog);
  $("cancelDeleteBook")?.focus();
}

export function cancelDeleteBook() {
  if (deleting) return;
  hideDialog("deleteBookDialog");
  deleteTarget = null;
}

export async function confirmDeleteBook() {
  const book = deleteTarget;
  if (!book || deleting) return;
  deleting = true;
  const buttons = [$("cancelDeleteBook"), $("confirmDeleteBook")];
  for (const button of buttons) if (button) button.disabled = true;
  try {
    await fire("removeLibraryBook", book);
    deleting = false;
    hideDialog("deleteBookDialog");
    deleteTarget = null;
    await library.reload();
    await loadHistory();
    fire("toast", signedIn() ? "Book deleted here. Cloud removal will sync when online." : "Book deleted from your library.");
  } catch (error) {
    setText("deleteBookError", String(error));
    show("deleteBookError");
  } finally {
    deleting = false;
    for (const button of buttons) if (button) button.disabled = false;
  }
}

export async function removeLibraryBook(book) {
  const id = Number(book.id);
  const wasActive = await commands.deleteBook({ bookId: id });
  if (pageState.interviewSession && pageState.interviewSession.bookId === id) callGuarded(closeInterview);
  callGuarded(notesForget, id);
  for (const name of kBookKeys) removeKey(localStorage, scoped(`tessaline.${name}.${id}`));
  library.deleting(id);
  callGuarded(forgetBook, id);
  forgetBookFromDiagrams(id);
  if (studySession.pickedId === id) openBookStage.dismiss();
  studySession.forgetBook(id);
  library.drop(id);
  if (wasActive === true) resetReaderAfterDeletion();
  return wasActive;
}

function resetReaderAfterDeletion() {
  setText("bookTitle", "Ready when you are");
  setText("bookMeta", "Import a document to begin.");
  setText("sentenceLabel", "Your narration will appear here.");
  setText("pageNumber", "—");
  const study = $("visualButton");
  if (study) {
    hide(study);
    study.disabled = true;
    study.classList.remove("has-active-study");
  }
  $("answerLog")?.replaceChildren();
  hide("sessionMap");
  hide("visualOverlay");
  $("workspace")?.classList.remove("reading");
  pageState.visualOpen = false;
  pageState.pagePreparing = false;
  hide("activityProgress");
  fire("setStatus", "Ready", true);
}
