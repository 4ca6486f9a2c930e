// The main page script: binds the command bridge, publishes the shared page
// state and functions on `window`, installs the page's layers, routes the
// page's controls to them, and runs the start-up gates.
//
// What loads, in order (index.html): vendor/supabase.js, config.js, this
// script, then nav.js (study navigation and spoken navigation, the outermost
// layer). This script, top to bottom:
//   1. the shared state and the base functions on `window`; a function that
//      layers extend is published once, as the firing function of its hook
//      (page/hooks.js), with its base;
//   2. the brand layer over toast and setStatus, the quiz and its start;
//   3. toast, session events, boot (with model setup and updates taking over
//      its pass-through gate and checks), library, import, study start, the
//      study-style sheet, the reader, page notes and their export;
//   4. hold-to-ask, page turns, pins, tutor notes, diagrams, concept maps,
//      captions and page edges;
//   5. the open-book stage, shelves (pops, shelves, dialogs, grid),
//      connected books, book kinds, the study plan, the story layer;
//   6. the account card, cloud sync, the window error log;
//   7. the study tools' event layers (quiz voice, exercises, interview),
//      book looks, reading settings; the control router; the account layer;
//      then the gates.
//
// Hooks and their layers, innermost first (the order is kLayerOrder in
// page/hooks.js; "takes over" means the layer replaces what is below it):
//   showEvent: session events < diagrams < quiz voice < exercises <
//     interview < book looks < nav
//   afterPageChange (page turns): captions < story < exercises < book looks < nav
//   loadRecent: shelves < connected books < book types < nav
//   renderLibraryBooks: shelves < connected books < book looks
//   makeSpine: shelves < book looks < nav; makeCover: story < book looks < nav
//   renderContinue: story < nav; openVisualStudy: book looks < nav
//   renderVisualPages: page turns < exercises; showReader: nav
//   openBookDetail (stage): shelves < book types; presentBook (stage):
//     connected books; studyFromToc, fillBook (stage): story;
//     askBookTitle (stage): shelves; findSpine (stage): shelves takes over
//   toast, setStatus: brand; startStudy: quiz start; studyFailed: stage
//   renderNotes, setNoteQuote: tutor notes; notesCapture, notesInScope:
//     tutor notes takes over; pfRenderPageNotes (tutor notes): diagrams
//   renderTranscript, setReaderLayout, setPageZoom: captions
//   bookColors, bookPrune, renderBookRibbons (pins), openSpineMenu
//     (shelves): book looks
//   setFocus, applyScopedPreferences: reading settings; buildVoiceGrid,
//     ccOn: reading settings takes over
//   removeLibraryBook: cloud sync; applySpeed, applyVolume: account card
//     takes over; authGate: account takes over; modelSetupGate: model setup
//     takes over; distStartBackgroundChecks: updates takes over
//   progressPct (no base): nav
import { accountDataKey as scopedKey } from "./lib/storage.js";
import { Lifetime } from "./lib/lifetime.js";
import { $, delegate, el, icon, isMacDesktop, isWindowsDesktop } from "./page/dom.js";
import { bindInvoke, dbg } from "./page/bridge.js";
import { provide, replace } from "./page/hooks.js";
import { publishState } from "./page/shared-state.js";
import { installBrandLayer, installToast, setStatus, toast } from "./page/status.js";
import * as session from "./page/session-events.js";
import * as boot from "./page/boot.js";
import * as library from "./page/library.js";
import * as importing from "./page/import.js";
import * as studyStart from "./page/study-start.js";
import * as modeSheet from "./page/mode-sheet.js";
import * as reader from "./page/reader.js";
import * as notes from "./page/notes.js";
import * as notesExport from "./page/notes-export.js";
import * as captions from "./page/captions.js";
import * as holdToAsk from "./page/hold-to-ask.js";
import { installPageTurns } from "./page/page-turns.js";
import { installPins } from "./page/pins.js";
import { installTutorNotes } from "./page/tutor-notes.js";
import { installConceptMaps } from "./page/concept-maps.js";
import { installDiagrams } from "./page/diagrams.js";
import { installModelSetup } from "./page/model-setup.js";
import { installUpdates } from "./page/updates.js";
import { formatSectionTitle, hashStr, sectionLabel } from "./lib/library.js";
import { modeData } from "./lib/modes.js";
import { quizAnswerCorrect } from "./lib/quiz-logic.js";
import { quizComparisonKey, quizHistoryKey } from "./lib/quiz-results.js";
import { interviewHistoryKey } from "./lib/interview-logic.js";
import * as quiz from "./page/quiz.js";
import * as quizHistory from "./page/quiz-history.js";
import * as quizVoice from "./page/quiz-voice.js";
import * as exercises from "./page/exercises.js";
import * as interview from "./page/interview.js";
import { installShelfPops } from "./page/shelf-pops.js";
import { installShelves } from "./page/shelves.js";
import { installShelfDialogs } from "./page/shelf-dialogs.js";
import { installShelfGrid } from "./page/shelf-grid.js";
import { installConnectedBooks } from "./page/connected.js";
import { installStageLayer } from "./page/stage-layer.js";
import { installReadingSettings } from "./page/reading-settings.js";
import { installBookLooks } from "./page/book-looks.js";
import { installBookTypes } from "./page/book-types.js";
import { installStory } from "./page/story.js";
import { installStudyPlan } from "./page/study-plan.js";
import * as accountCard from "./page/account-card.js";
import { installCloudSync } from "./page/cloud-sync.js";
import { installAccount } from "./page/account.js";

const page = new Lifetime();
window.addEventListener("pagehide", () => page.dispose(), { once: true });

publishState(window);
window.automation = window;
Object.assign(window, {
  invoke: bindInvoke(),
  $,
  el,
  icon,
  isMacDesktop,
  isWindowsDesktop,
  dbg,
  accountDataKey: (key) => scopedKey(window.activeLibraryScope, key),
  toast: provide("toast", toast),
  setStatus: provide("setStatus", setStatus),
  showEvent: provide("showEvent", session.showEvent),
  poll: session.poll,
  canAskQuestion: session.canAskQuestionNow,
  updateActivityBadge: session.updateActivityBadge,
  refreshCurrentBookLabel: session.refreshCurrentBookLabel,
  authGate: provide("authGate", boot.authGate),
  modelSetupGate: provide("modelSetupGate", boot.modelSetupGate),
  distStartBackgroundChecks: provide("distStartBackgroundChecks", boot.distStartBackgroundChecks),
  checkStartup: boot.checkStartup,
  startRuntime: boot.startRuntime,
  updateProfileState: boot.updateProfileState,
  buildVoiceGrid: provide("buildVoiceGrid", boot.buildVoiceGrid),
  applyScopedPreferences: provide("applyScopedPreferences", boot.applyScopedPreferences),
  applySpeed: provide("applySpeed", boot.applySpeed),
  applyVolume: provide("applyVolume", boot.applyVolume),
  stopAndReloadAfterSignOut: boot.stopAndReloadAfterSignOut,
  // library and import
  loadRecent: provide("loadRecent", library.loadRecent),
  renderLibraryBooks: provide("renderLibraryBooks", library.renderLibraryBooks),
  loadHistory: library.loadHistory,
  showLibraryTab: library.showLibraryTab,
  showContinuingTab: library.showContinuingTab,
  renderContinuingBooks: library.renderContinuingBooks,
  resumeLibraryBook: library.resumeLibraryBook,
  renderContinue: provide("renderContinue", library.renderContinue),
  updateNowStudying: library.updateNowStudying,
  studiedBooksInOrder: library.studiedBooksInOrder,
  formatDate: library.formatDate,
  hashStr,
  bookColors: provide("bookColors", library.bookColors),
  makeCover: provide("makeCover", library.makeCover),
  makeSpine: provide("makeSpine", library.makeSpine),
  rangeBar: library.rangeBar,
  formatSectionTitle,
  sectionLabel,
  renderBrief: library.renderBrief,
  removeLibraryBook: provide("removeLibraryBook", library.removeLibraryBook),
  deleteStudy: library.deleteStudy,
  importDocument: importing.importDocument,
  showImportBanner: importing.showImportBanner,
  updateImportBanner: importing.updateImportBanner,
  finishImportBanner: importing.finishImportBanner,
  hideImportBanner: importing.hideImportBanner,
  // section chooser and study start
  showSectionChooser: studyStart.showSectionChooser,
  redrawSectionChooser: studyStart.redrawSectionChooser,
  startStudy: provide("startStudy", studyStart.startStudy),
  studyStart: studyStart.studyStart,
  studyDone: studyStart.studyDone,
  studyFailed: provide("studyFailed", studyStart.studyFailed),
  hideStudyRetry: studyStart.hideStudyRetry,
  retryStudy: studyStart.retryStudy,
  loadSessionMap: studyStart.loadSessionMap,
  renderProgressTicks: studyStart.renderProgressTicks,
  showReader: provide("showReader", studyStart.showReader),
  closeLayers: studyStart.closeLayers,
  animateBookIntoReader: studyStart.animateBookIntoReader,
  // study-style sheet
  modeData,
  modeLabel: modeSheet.modeLabel,
  modeIconFor: modeSheet.modeIconFor,
  modeChoiceId: modeSheet.modeChoiceId,
  chooseMode: modeSheet.chooseMode,
  applyPendingMode: modeSheet.applyPendingMode,
  buildModes: modeSheet.buildModes,
  updateModeNote: modeSheet.updateModeNote,
  hideSheet: modeSheet.hideSheet,
  showModeSheet: modeSheet.showModeSheet,
  renderModeBook: modeSheet.renderModeBook,
  // the reader
  updateVisualStudy: reader.updateVisualStudy,
  renderVisualPages: provide("renderVisualPages", reader.renderVisualPages),
  openVisualStudy: provide("openVisualStudy", reader.openVisualStudy),
  setVisualFollowing: reader.setVisualFollowing,
  followVisual: reader.followVisual,
  visualWords: reader.visualWords,
  sourceSentences: reader.sourceSentences,
  renderHighlightedText: reader.renderHighlightedText,
  readerLayout: reader.readerLayout,
  bookMode: reader.bookMode,
  bookShownPage: reader.bookShownPage,
  setReaderLayout: provide("setReaderLayout", reader.setReaderLayout),
  setPageZoom: provide("setPageZoom", reader.setPageZoom),
  bookPrune: provide("bookPrune", reader.bookPrune),
  bookGeo: reader.bookGeo,
  applyBookGeo: reader.applyBookGeo,
  measureBookBottom: reader.measureBookBottom,
  measureBookBottomNow: reader.measureBookBottomNow,
  setFocus: provide("setFocus", reader.setFocus),
  scheduleCalm: reader.scheduleCalm,
  setPanelHidden: reader.setPanelHidden,
  // page notes, their export, captions and page edges
  notesLoad: notes.notesLoad,
  notesSave: notes.notesSave,
  notesForget: notes.notesForget,
  notesForgetAll: notes.notesForgetAll,
  notesFingerprint: notes.notesFingerprint,
  notesOnEvent: notes.notesOnEvent,
  notesCapture: provide("notesCapture", notes.notesCapture),
  notesInScope: provide("notesInScope", notes.notesInScope),
  notesScopeSection: notes.notesScopeSection,
  notesFollowCurrent: notes.notesFollowCurrent,
  noteText: notes.noteText,
  noteOrder: notes.noteOrder,
  noteAdd: notes.noteAdd,
  smallestSection: notes.smallestSection,
  saveSpokenNote: notes.saveSpokenNote,
  setNoteQuote: provide("setNoteQuote", notes.setNoteQuote),
  notesUnpin: notes.notesUnpin,
  renderNotes: provide("renderNotes", notes.renderNotes),
  renderTranscript: provide("renderTranscript", notes.renderTranscript),
  groupNotes: notes.groupNotes,
  notesExport: notesExport.notesExport,
  extractNotesHeader: notesExport.extractNotesHeader,
  learnedExport: notesExport.learnedExport,
  notesDownloadMd: notesExport.notesDownloadMd,
  notesPrintPdf: notesExport.notesPrintPdf,
  studyPdf: notesExport.studyPdf,
  rememberStageBook: notesExport.rememberStageBook,
  ccOn: provide("ccOn", captions.ccOn),
  setCc: captions.setCc,
  pfApplyCc: captions.pfApplyCc,
  pfTurnBy: captions.pfTurnBy,
  pfPlaceEdges: captions.pfPlaceEdges,
  donePct: captions.donePct,
  donePctSync: captions.donePctSync,
});
Object.assign(window, { notesUi: notes.notesUi, notesStore: notes.notesStore });
installBrandLayer();
// Study tools: the quiz, its results and its spoken answers.
Object.assign(window, {
  openQuestionQuiz: quiz.openQuestionQuiz,
  openQuiz: quiz.openQuiz,
  closeQuestionQuiz: quiz.closeQuestionQuiz,
  prepareQuestionQuiz: quiz.prepareQuestionQuiz,
  chooseQuizBooks: quiz.chooseQuizBooks,
  quizSelectedSources: quiz.quizSelectedSources,
  advanceQuestionQuiz: quiz.advanceQuestionQuiz,
  renderQuestionQuizItem: quiz.renderQuestionQuizItem,
  finishQuestionQuiz: quiz.finishQuestionQuiz,
  quizAnswerCorrect,
  quizScoreBar: quiz.quizScoreBar,
  quizReviewEntry: quiz.quizReviewEntry,
  quizHistoryKey,
  quizComparisonKey,
  readQuizHistory: quizHistory.readQuizHistory,
  readQuizHistoryRaw: quizHistory.readQuizHistoryRaw,
  saveQuestionQuizResult: quizHistory.saveQuestionQuizResult,
  quizHistorySection: quizHistory.quizHistorySection,
  renderQuizResults: quizHistory.renderQuizResults,
  showQuizHistoryReview: quizHistory.showQuizHistoryReview,
  sendQuizSpeech: quizVoice.sendQuizSpeech,
  // chapter exercises
  renderPageExercises: exercises.renderPageExercises,
  hostExerciseRefresh: exercises.hostExerciseRefresh,
  stopGuidedExercise: exercises.stopGuidedExercise,
  onGuidedExerciseSpeechFinished: exercises.onGuidedExerciseSpeechFinished,
  submitGuidedExerciseAnswer: exercises.submitGuidedExerciseAnswer,
  armGuidedExerciseAnswer: exercises.armGuidedExerciseAnswer,
  normalizeExerciseNumbers: exercises.normalizeExerciseNumbers,
  updateExerciseSpread: exercises.updateExerciseSpread,
  // interview practice
  openInterview: interview.openInterview,
  openInterviewForBook: interview.openInterviewForBook,
  closeInterview: interview.closeInterview,
  showInterviewQuestion: interview.showInterviewQuestion,
  nextInterviewQuestion: interview.nextInterviewQuestion,
  skipInterviewQuestion: interview.skipInterviewQuestion,
  finishInterview: interview.finishInterview,
  isInterviewCoachingQuery: interview.isInterviewCoachingQuery,
  interviewSpeechAction: interview.interviewSpeechAction,
  showBookAssessmentHistory: interview.showBookAssessmentHistory,
  interviewHistorySection: interview.interviewHistorySection,
  renderInterviewResults: interview.renderInterviewResults,
  readInterviewHistory: interview.readInterviewHistory,
  readInterviewHistoryRaw: interview.readInterviewHistoryRaw,
  interviewHistoryKey,
});
quiz.installQuiz(window);
quiz.installQuizStart();

installToast(page);
session.installSessionEvents(page);
boot.installBoot(page);
// The model setup gate and the update checks replace boot's pass-through ones.
installModelSetup(page);
installUpdates(page);
library.installLibrary(page);
importing.installImport(page);
studyStart.installStudyStart(page);
modeSheet.installModeSheet(page);
reader.installReader(page);
notes.installNotes(page);
notesExport.installNotesExport(page);
// Hold-to-ask, page turns and pins, then the right page's layers (after the page notes).
Object.assign(window, {
  setTalkButtonState: holdToAsk.setTalkButtonState,
  showListeningHud: holdToAsk.showListeningHud,
  hideListeningHud: holdToAsk.hideListeningHud,
  holdStart: holdToAsk.holdStart,
  endQuestionHold: holdToAsk.endQuestionHold,
});
holdToAsk.installHoldToAsk(page);
installPageTurns(page);
installPins(page);
installTutorNotes(page);
installDiagrams(page);
installConceptMaps();
// Captions and page edges go with the right page's layers.
captions.installCaptions(page);
// The open-book stage.
installStageLayer(page);
// Shelves over the library's list, then the grid and connected books over them.
installShelfPops(page);
installShelves(page);
installShelfDialogs(page);
installShelfGrid(page);
installConnectedBooks(page);
// Book kinds, the study plan and the story layer wrap the library, the stage and the reader.
installBookTypes(page);
installStudyPlan(page);
installStory(page);
// The account card, speed, volume and story music; then cloud sync, which
// wraps the library's book removal.
Object.assign(window, {
  renderAccount: accountCard.renderAccount,
  renderAccountCard: accountCard.renderAccount,
  updateStoryMusic: accountCard.updateStoryMusic,
  maybeAutoStartMusic: accountCard.maybeAutoStartMusic,
  toggleStoryMusic: accountCard.toggleStoryMusic,
  startStoryMusic: accountCard.startStoryMusic,
  storyMusicState: accountCard.storyMusicState,
});
replace("applySpeed", "account card", accountCard.applySpeed);
replace("applyVolume", "account card", accountCard.applyVolume);
accountCard.installAccountCard(page);
installCloudSync(page);

page.listen(window, "error", (event) => {
  dbg("WINDOW_ERROR: " + (event.error && event.error.stack ? event.error.stack : event.message));
});
page.listen(window, "unhandledrejection", (event) => {
  const reason = event.reason;
  dbg("UNHANDLED_REJECTION: " + (reason && reason.stack ? reason.stack : String(reason)));
});

// The study tools' event layers: quiz answers innermost, then exercises,
// then interview practice (outermost, so it sees events first; the order is
// kLayerOrder's).
quizVoice.installQuizVoice();
exercises.installExercises();
interview.installInterviewEvents();

// Reading settings and book looks extend hooks the layers above provide
// (spines, ribbons, page shows, state events), so they install after them.
installBookLooks(page);
installReadingSettings(page);

// Controls name their action; one listener routes every press.
const actions = {
  "launch-retry": () => boot.retryLaunch(),
  "profile-toggle": () => boot.toggleProfileMenu(),
  "open-settings": () => boot.openSettings(),
  "sync-now": () => boot.syncNow(),
  "log-out": () => boot.logOut(),
  "account-action": () => {
    if (window.accountAction) window.accountAction();
    else if (window.auth && window.auth.session) boot.logOut();
  },
  "delete-local-open": () => boot.openDeleteLocalData(),
  "delete-local-close": () => boot.closeDeleteLocalData(),
  "delete-local-confirm": () => boot.deleteLocalData(),
  "tab-library": () => window.showLibraryTab(false),
  "tab-history": () => window.showLibraryTab(true),
  "tab-continuing": () => window.showContinuingTab(),
  "tab-notes": () => library.showNotesTab(),
  "library-more": () => library.showMoreBooks(),
  "continuing-more": () => library.showMoreContinuing(),
  "clear-search": () => library.clearSearch(),
  "import-document": () => window.importDocument(),
  "open-interview": () => window.openInterview(null),
  "open-book": (event, control) => library.openLibraryBook(Number(control.dataset.bookId)),
  "open-history-book": (event, control) => library.openHistoryBook(Number(control.dataset.bookId)),
  "open-book-notes": (event, control) => window.openBookDetail?.(bookById(control.dataset.bookId), "learned"),
  "resume-book": (event, control) => {
    const book = bookById(control.dataset.bookId);
    if (book) window.resumeLibraryBook(book);
  },
  "delete-book-cancel": () => library.cancelDeleteBook(),
  "delete-book-confirm": () => library.confirmDeleteBook(),
  "section-cancel": () => studyStart.cancelSectionChooser(),
  "study-whole-book": () => window.startStudy(null, null),
  "study-section": (event, control) => window.startStudy(Number(control.dataset.startPage), Number(control.dataset.endPage)),
  "retry-study": () => window.retryStudy(),
  "dismiss-retry": () => window.hideStudyRetry(),
  "toggle-map": () => studyStart.toggleSessionMap(),
  "mode-not-now": () => modeSheet.notNow(),
  "mode-apply": () => window.applyPendingMode(),
  "mode-pick": (event, control) => modeSheet.pickDraftStyle(control.dataset.mode),
  "mode-about": (event, control) => modeSheet.aboutMode(control.dataset.mode),
  "mode-switch-kind": () => modeSheet.switchDraftKind(),
  "open-mode-sheet": () => {
    if (window.currentBook ?? window.activeStudyBook ?? window.currentBookInfo) window.showModeSheet();
  },
  "open-reader": () => window.openVisualStudy(),
  "close-reader": () => reader.closeVisual(),
  "follow-live": () => reader.followLive(),
  "toggle-focus": () => window.setFocus(!document.getElementById("visualOverlay").classList.contains("focus-on")),
  "toggle-layout": () => reader.toggleLayout(),
  "toggle-panel": () => window.setPanelHidden(!document.getElementById("visualOverlay").classList.contains("panel-off"), true),
  "toggle-zoom": () => window.setPageZoom(!window.bookUi.zoom),
  "view-pdf": () => reader.viewOriginalPdf(),
  "hint-flat": () => window.setReaderLayout("flat", true),
  "hint-keep": () => reader.keepBookLayout(),
  "pane-tab": (event, control) => reader.showPaneTab(control.dataset.tab),
  "toggle-playback": () => reader.togglePlayback(),
};

function bookById(id) {
  return window.recentBooksCache.find((book) => book.id === Number(id)) ?? null;
}
delegate(page, document, "click", "[data-action]", (event, control) => {
  if (!control.disabled) actions[control.dataset.action]?.(event, control);
});
// A press on a modal's backdrop (not inside the dialog) closes it.
delegate(page, document, "click", "[data-backdrop]", (event, backdrop) => {
  if (event.target === backdrop) actions[backdrop.dataset.backdrop]?.(event, backdrop);
});
// A press outside the profile area closes its menu.
page.listen(document, "pointerdown", (event) => {
  const area = $("profileArea");
  if (area && event.target instanceof Node && !area.contains(event.target)) boot.toggleProfileMenu(false);
});

dbg("main page script loaded");
installAccount(page);
boot.runGateSequence();

