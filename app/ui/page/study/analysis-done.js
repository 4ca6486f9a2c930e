// A book's analysis done (the session asks for a study style): the reader
// opens on the style sheet, or straight on the style the learner chose
// before the analysis, and the header and overview follow the analysed book.
import { $, setText, show, hide, pageState, fire, provided } from "../base/base.js";
import { library, narrationReports } from "../models/models.js";
import { chooseMode, showModeSheet } from "./mode-sheet.js";

export function followAnalyses(lifetime) {
  lifetime.add(narrationReports.on("analysed", ({ bookId, title }) => analysed(bookId, title)));
}

function analysed(bookId, text) {
  const pending = pageState.selectedStoryAfterAnalysis;
  if (pending && pending.bookId === bookId) {
    pageState.selectedStoryAfterAnalysis = null;
    openReader();
    chooseMode(pending.mode);
    return;
  }
  pageState.modeAnimationBook = bookId;
  const button = $("visualButton");
  if (button) {
    show(button);
    button.disabled = false;
    button.classList.add("has-active-study");
  }
  hide("activityProgress");
  setText("visualHeading", text);
  setText("visualOverview", "Loading the full-document summary and key ideas…");
  setText("bookMeta", "Analysis complete · choose a study style to begin");
  openReader();
  if (!showModeSheet({ afterAnalysis: true })) show("modeOverlay");
  fire("setStatus", "Analysis complete", true);
  Promise.resolve(library.reload())
    .then(() => {
      const book = library.books.find((b) => b.id === bookId);
      if (book && book.overview) setText("visualOverview", book.overview);
    })
    .catch((error) => console.error("Could not reload the library:", error));
}

function openReader() {
  if (provided("openVisualStudy")) return fire("openVisualStudy");
  show("visualOverlay");
  pageState.visualOpen = true;
  return undefined;
}
