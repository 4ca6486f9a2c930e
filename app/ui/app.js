// The main page script: gives the page's hooks their bases, installs the
// page's layers, routes the page's controls to them, and runs the start-up
// gates.
//
// What loads, in order (index.html): vendor/supabase.js, config.js (its
// settings are `window.TESSALINE_CONFIG`), this script, then nav.js (study
// navigation and spoken navigation, the outermost layer). A page module split
// along its sections imports its parts itself (the reader its layout, the
// shelves their spines and themes, …); this script imports only the module
// that installs them. Page modules reach
// each other by import; the page's mutable state is `pageState` in
// page/shared-state.js; a function that layers extend is a hook of
// page/hooks.js, fired by name (`fire("showEvent", event)`), never a global.
// This script, top to bottom:
//   1. the automation object (below), then the bases of the hooks;
//   2. the brand layer over toast and setStatus, the quiz's start;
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
// page/hooks.js, whatever order the layers install in; "takes over" means
// the layer replaces what is below it):
//   showEvent: session events < diagrams < quiz voice < exercises <
//     interview < book looks < nav
//   afterPageChange (page turns): captions < story < exercises < book looks < nav
//   loadRecent: shelves < connected books < book types < nav
//   renderLibraryBooks: shelves < connected books < book types < book looks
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
//
// The automation object: when the shell runs with --automation, its page
// API says so (`window.__SHELL__.automation === true`) and page/automation.js
// publishes `window.automation`, the one page object on `window`. The
// web-view checks read, call and stub the page through it: its state fields
// read and write `pageState`; setting `invoke`, `poll`, `toast` or
// `showEvent` swaps what every page caller reaches (the bridge's binding,
// the poll timer's step, a stand-in over the hook), and reading one gives
// what runs now, so a recorder can call through.
import { Lifetime } from "./lib/lifetime.js";
import { $, delegate } from "./page/dom.js";
import { dbg } from "./page/bridge.js";
import { provide, replace, fire } from "./page/hooks.js";
import { pageState } from "./page/shared-state.js";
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
import * as quiz from "./page/quiz.js";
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
import { publishAutomation } from "./page/automation.js";
import { accountAction, auth } from "./page/auth.js";

const page = new Lifetime();
window.addEventListener("pagehide", () => page.dispose(), { once: true });
publishAutomation();

// The bases of the hooks the layers below extend.
provide("toast", toast);
provide("setStatus", setStatus);
provide("showEvent", session.showEvent);
provide("authGate", boot.authGate);
provide("modelSetupGate", boot.modelSetupGate);
provide("distStartBackgroundChecks", boot.distStartBackgroundChecks);
provide("buildVoiceGrid", boot.buildVoiceGrid);
provide("applyScopedPreferences", boot.applyScopedPreferences);
provide("applySpeed", boot.applySpeed);
provide("applyVolume", boot.applyVolume);
provide("loadRecent", library.loadRecent);
provide("renderLibraryBooks", library.renderLibraryBooks);
provide("renderContinue", library.renderContinue);
provide("bookColors", library.bookColors);
provide("makeCover", library.makeCover);
provide("makeSpine", library.makeSpine);
provide("removeLibraryBook", library.removeLibraryBook);
provide("startStudy", studyStart.startStudy);
provide("studyFailed", studyStart.studyFailed);
provide("showReader", studyStart.showReader);
provide("renderVisualPages", reader.renderVisualPages);
provide("openVisualStudy", reader.openVisualStudy);
provide("setReaderLayout", reader.setReaderLayout);
provide("setPageZoom", reader.setPageZoom);
provide("bookPrune", reader.bookPrune);
provide("setFocus", reader.setFocus);
provide("notesCapture", notes.notesCapture);
provide("notesInScope", notes.notesInScope);
provide("setNoteQuote", notes.setNoteQuote);
provide("renderNotes", notes.renderNotes);
provide("renderTranscript", notes.renderTranscript);
provide("ccOn", captions.ccOn);
installBrandLayer();
// The quiz goes over the study start.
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
// The account card takes over speed and volume; then cloud sync, which
// wraps the library's book removal.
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
    if (accountAction) accountAction();
    else if (auth && auth.session) boot.logOut();
  },
  "delete-local-open": () => boot.openDeleteLocalData(),
  "delete-local-close": () => boot.closeDeleteLocalData(),
  "delete-local-confirm": () => boot.deleteLocalData(),
  "tab-library": () => library.showLibraryTab(false),
  "tab-history": () => library.showLibraryTab(true),
  "tab-continuing": () => library.showContinuingTab(),
  "tab-notes": () => library.showNotesTab(),
  "library-more": () => library.showMoreBooks(),
  "continuing-more": () => library.showMoreContinuing(),
  "clear-search": () => library.clearSearch(),
  "import-document": () => importing.importDocument(),
  "open-interview": () => interview.openInterview(null),
  "open-book": (event, control) => library.openLibraryBook(Number(control.dataset.bookId)),
  "open-history-book": (event, control) => library.openHistoryBook(Number(control.dataset.bookId)),
  "open-book-notes": (event, control) => fire("openBookDetail", bookById(control.dataset.bookId), "learned"),
  "resume-book": (event, control) => {
    const book = bookById(control.dataset.bookId);
    if (book) library.resumeLibraryBook(book);
  },
  "delete-book-cancel": () => library.cancelDeleteBook(),
  "delete-book-confirm": () => library.confirmDeleteBook(),
  "section-cancel": () => studyStart.cancelSectionChooser(),
  "study-whole-book": () => fire("startStudy", null, null),
  "study-section": (event, control) => fire("startStudy", Number(control.dataset.startPage), Number(control.dataset.endPage)),
  "retry-study": () => studyStart.retryStudy(),
  "dismiss-retry": () => studyStart.hideStudyRetry(),
  "choose-chapter": () => studyStart.chooseAnotherChapter(),
  "toggle-map": () => studyStart.toggleSessionMap(),
  "mode-not-now": () => modeSheet.notNow(),
  "mode-apply": () => modeSheet.applyPendingMode(),
  "mode-pick": (event, control) => modeSheet.pickDraftStyle(control.dataset.mode),
  "mode-about": (event, control) => modeSheet.aboutMode(control.dataset.mode),
  "mode-switch-kind": () => modeSheet.switchDraftKind(),
  "open-mode-sheet": () => {
    if (pageState.currentBook ?? pageState.activeStudyBook ?? pageState.currentBookInfo) modeSheet.showModeSheet();
  },
  "open-reader": () => fire("openVisualStudy"),
  "close-reader": () => reader.closeVisual(),
  "follow-live": () => reader.followLive(),
  "toggle-focus": () => fire("setFocus", !document.getElementById("visualOverlay").classList.contains("focus-on")),
  "toggle-layout": () => reader.toggleLayout(),
  "toggle-panel": () => reader.setPanelHidden(!document.getElementById("visualOverlay").classList.contains("panel-off"), true),
  "toggle-zoom": () => fire("setPageZoom", !pageState.bookUi.zoom),
  "view-pdf": () => reader.viewOriginalPdf(),
  "hint-flat": () => fire("setReaderLayout", "flat", true),
  "hint-keep": () => reader.keepBookLayout(),
  "pane-tab": (event, control) => reader.showPaneTab(control.dataset.tab),
  "toggle-playback": () => reader.togglePlayback(),
};

function bookById(id) {
  return pageState.recentBooksCache.find((book) => book.id === Number(id)) ?? null;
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

