// The open-book stage's layer and its neighbours (the title dialog, the
// library search, the mini player and saving a paragraph): publishes their
// functions under their page names (the ones later layers extend as hooks)
// and wires them once the page has its markup.
import { cleanFileTitle, fileStem, headingFromPages, inferBookCategory, looksLikeFileName, smartCase } from "../lib/book-titles.js";
import {
  bs,
  closeOpenBook,
  dismissStage,
  flyBookToShelf,
  installBookStage,
  openBookDetail,
  presentBook,
  resetStage,
  returnToShelf,
  settleStage,
  stageOpen,
} from "./book-stage.js";
import { fadeStage, findSpine, go, measureStage, setPose } from "./stage-pose.js";
import { animateStageIntoReader, morphOutOfSpread, restoreOpenBook, studyFromToc, zoomIntoBook } from "./stage-choice.js";
import { installStageContents, tocGo, tocPaginate, tocRender, tocUi } from "./stage-contents.js";
import { fillBook, installStageFill, renderLearned, showLeftTab } from "./stage-fill.js";
import { askBookTitle, installBookTitles, startRename } from "./book-titles.js";
import { clearLibrarySearch, installLibrarySearch, openLibrarySearch } from "./library-search.js";
import { installMiniPlayer, openActiveStudyReader, playerOnEvent, updatePlayerUi } from "./mini-player.js";
import { installParagraphSave } from "./paragraph-save.js";
import { extend, provide, provided } from "./hooks.js";

export function installStageLayer(pageLifetime) {
  Object.assign(window, {
    closeOpenBook,
    dismissStage,
    resetStage,
    stageOpen,
    zoomIntoBook,
    restoreOpenBook,
    settleStage,
    returnToShelf,
    measureStage,
    go,
    setPose,
    fadeStage,
    animateStageIntoReader,
    morphOutOfSpread,
    // names the earlier layers call
    dismissBookDetail: dismissStage,
    settleBookDetail: settleStage,
    flyBookToShelf,
    findSpine: provide("findSpine", findSpine),
    presentBook: provide("presentBook", presentBook),
    openBookDetail: provide("openBookDetail", openBookDetail),
    studyFromToc: provide("studyFromToc", studyFromToc),
    fillBook: provide("fillBook", fillBook),
    renderLearned,
    showLeftTab,
    tocGo,
    tocPaginate,
    tocRender,
  });
  Object.assign(window, { bs, tocUi });
  Object.assign(window, {
    askBookTitle: provide("askBookTitle", askBookTitle),
    startRename,
    cleanFileTitle,
    fileStem,
    looksLikeFileName,
    headingFromPages,
    smartCase,
    inferBookCategory,
    openLibrarySearch,
    clearLibrarySearch,
    updatePlayerUi,
    playerOnEvent,
    openActiveStudyReader,
  });
  // A start that fails while the book zooms in brings the open book back.
  if (provided("studyFailed")) {
    extend("studyFailed", "stage", (inner, ...args) => {
      const result = inner(...args);
      if (bs.phase === "zooming" || bs.phase === "zoom") window.restoreOpenBook();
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
