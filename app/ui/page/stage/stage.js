// The open-book stage: the book off its shelf, its cover, saved place and
// contents, and the way into the reader and back.
export { bs, dismissStage, settleStage } from "./book-stage.js";
export { animateStageIntoReader, studyFromToc } from "./stage-choice.js";
export { installStageLayer } from "./stage-layer.js";
