// The open-book stage's layer: gives the stage's hooks their bases (with
// the library's title dialog, which asks for a new book's shelf and kind)
// and wires the stage once the page has its markup.
import { bs, installBookStage, openBookDetail, presentBook } from "./book-stage.js";
import { findSpine } from "./stage-pose.js";
import { restoreOpenBook, studyFromToc } from "./stage-choice.js";
import { installStageContents } from "./stage-contents.js";
import { fillBook, installStageFill } from "./stage-fill.js";
import { askBookTitle } from "../library/library.js";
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
}
