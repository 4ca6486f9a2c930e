// The open-book stage's layer: publishes its functions under their page
// names (later layers wrap them by reassigning the same names) and wires
// its parts once the page has its markup.
import { installBookStage, stageApi } from "./book-stage.js";
import { installStageContents, tocGo, tocPaginate, tocRender, tocUi } from "./stage-contents.js";
import { fillBook, installStageFill, renderLearned, showLeftTab } from "./stage-fill.js";

export function installStageLayer(pageLifetime) {
  const { bs, prefersReduced, ...functions } = stageApi;
  Object.assign(window, functions, { fillBook, renderLearned, showLeftTab, tocGo, tocPaginate, tocRender });
  Object.assign(window, { bs, tocUi });
  installBookStage(pageLifetime);
  installStageContents(pageLifetime);
  installStageFill(pageLifetime);
}
