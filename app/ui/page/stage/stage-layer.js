// The open-book stage's layer and its neighbours (the title dialog, the
// library search, the mini player and saving a paragraph): publishes their
// functions under their page names (the ones later layers extend as hooks)
// and wires them once the page has its markup.
import { bs, installBookStage, openBookDetail, presentBook } from "./book-stage.js";
import { findSpine } from "./stage-pose.js";
import { restoreOpenBook, studyFromToc } from "./stage-choice.js";
import { installStageContents } from "./stage-contents.js";
import { fillBook, installStageFill } from "./stage-fill.js";
import { askBookTitle, installBookTitles, installLibrarySearch } from "../library/library.js";
import { installMiniPlayer } from "../talk/talk.js";
import { installParagraphSave } from "../notes/notes.js";
import { extend, provide, provided } from "../base/base.js";

export function installStageLayer(pageLifetime) {
  provide("findSpine", findSpine);
  provide("presentBook", presentBook);
  provide("openBookDetail", openBookDetail);
  provide("studyFromToc", studyFromToc);
  provide("fillBook", fillBook);
  provide("askBookTitle", askBookTitle);
  // A start that fails while the book zooms in brings the open book back.
  if (provided("studyFailed")) {
    extend("studyFailed", "stage", (inner, ...args) => {
      const result = inner(...args);
      if (bs.phase === "zooming" || bs.phase === "zoom") restoreOpenBook();
      return result;
    });
  }
  installBookStage(pageLifetime);
  installStageContents(pageLifetime);
  installStageFill(pageLifetime);
  installBookTitles(pageLifetime);
  installLibrarySearch(pageLifetime);
  installMiniPlayer(pageLifetime);
  installParagraphSave(pageLifetime);
}
