// Starting a study: the section chooser, the study-style sheet and the
// study plan with its time estimate.
export {
  aboutMode,
  applyPendingMode,
  chooseMode,
  hideSheet,
  installModeSheet,
  modeChoiceId,
  notNow,
  pickDraftStyle,
  showModeSheet,
  switchDraftKind,
  updateModeNote,
} from "./mode-sheet.js";
export { installStudyPlan, refreshLibraryEstimate, refreshStudyPlanEstimate, refreshStudyPlanUi } from "./study-plan.js";
export {
  cancelSectionChooser,
  chooseAnotherChapter,
  closeLayers,
  hideStudyRetry,
  installStudyStart,
  redrawSectionChooser,
  renderProgressTicks,
  retryStudy,
  showReader,
  showSectionChooser,
  openForStudy,
  startStudy,
  studyDone,
  studyFailed,
  studyStart,
  toggleSessionMap,
} from "./study-start.js";
