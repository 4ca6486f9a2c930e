// The open-book stage's layer: gives the stage's hooks their bases,
// answers what the folders below ask of it, and wires the stage once the
// page has its markup.
import { bs, dismissStage, installBookStage, openBookDetail, presentBook, returnToShelf, settleStage } from "./book-stage.js";
import { findSpine } from "./stage-pose.js";
import { animateStageIntoReader, restoreOpenBook, studyFromToc } from "./stage-choice.js";
import { installStageContents } from "./stage-contents.js";
import { fillBook, installStageFill } from "./stage-fill.js";
import { extend, fire, provide, provided } from "../base/base.js";
import { openBookStage } from "../models/models.js";

export function installStageLayer(pageLifetime) {
  provide("findSpine", findSpine);
  provide("presentBook", presentBook);
  provide("openBookDetail", openBookDetail);
  provide("studyFromToc", studyFromToc);
  provide("fillBook", fillBook);
  // A start that fails while the book zooms in brings the open book back.
  if (provided("studyFailed")) {
    extend("studyFailed", "stage", (inner, ...args) => {
      const result = inner(...args);
      if (bs.phase === "zooming" || bs.phase === "zoom") restoreOpenBook();
      return result;
    });
  }
  // What the folders below ask of the stage.
  pageLifetime.add(openBookStage.on("dismiss", () => dismissStage()));
  pageLifetime.add(openBookStage.on("settle", () => settleStage()));
  pageLifetime.add(openBookStage.on("intoReader", ({ bookId, startPage, endPage }) => animateStageIntoReader(bookId, startPage, endPage)));
  pageLifetime.add(openBookStage.on("toShelf", () => returnToShelf()));
  pageLifetime.add(openBookStage.on("openDetail", ({ book, tab }) => fire("openBookDetail", book, tab)));
  pageLifetime.add(openBookStage.on("fill", ({ book }) => fire("fillBook", book)));
  installBookStage(pageLifetime);
  installStageContents(pageLifetime);
  installStageFill(pageLifetime);
}
