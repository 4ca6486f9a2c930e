// The main page script: gives the page's hooks their bases, installs the
// page's layers, routes the page's controls to them, and runs the start-up
// gates.
//
// What loads, in order (index.html): vendor/supabase.js, config.js (its
// settings are `window.TESSALINE_CONFIG`), this script, then nav.js (study
// navigation and spoken navigation, the outermost layer).
//
// The page's folders, lowest first:
//   base < models < poll < account < reader < study < notes < diagrams < nav <
//     tools < looks < library < stage < shelves < story < settings < talk <
//     cloud < start < automation
// Each folder has an entry, the file named after it, which is all the other
// folders see of it. A module imports its own folder's files (never its
// entry), the entry of a lower folder and lib/; the page scripts on top
// import entries only (tests/page-layers.test.js holds this). base holds
// what every folder shares: the bridge and the core's commands, DOM helpers,
// the hooks, each view's own state `pageState`, dialogs, popovers, the toast
// and status line, the account's storage key, and the requests to cloud
// sync, which the cloud folder answers. models holds the state the views
// share, each piece owned by one model that announces its changes: the study
// session (the open book and its position), the library's books, each
// book's notes, the pages narrated, the book kinds and style labels, and how
// a start of narration fares.
//
// A function that layers extend is a hook of page/base/hooks.js, fired by
// name (`fire("showEvent", event)`), never a global or an upward import. A
// lower folder never calls a higher one: it asks a model, which announces
// the request to the folder that answers it, or reads what that folder gave
// the model at start-up (the tutor's note on the spoken line, how the
// sign-in is renewed).
//
// This script, top to bottom:
//   1. the automation object (below), then the bases of the hooks;
//   2. the brand layer over toast and setStatus, the quiz's start;
//   3. toast, the session poll, boot (with model setup and updates taking
//      over its pass-through gate and checks), library, import, study start,
//      the study-style sheet, the reader, page notes and their export;
//   4. hold-to-ask, page turns, pins, tutor notes, diagrams, concept maps,
//      captions and page edges;
//   5. the open-book stage, the title dialog, the library search, the mini
//      player, saving a paragraph; shelves (pops, shelves, dialogs, grid),
//      connected books, book kinds, the study plan, the story layer;
//   6. the account card, cloud sync, the window error log;
//   7. the study tools' layers (quiz voice, exercises, interview), book
//      looks, reading settings; the control router; the account layer; then
//      the gates.
//
// Hooks with layers: the folder that gives the base, then the layers
// innermost first (the order is kLayerOrder in page/base/hooks.js, whatever
// order they install in; "takes over" means the layer replaces what is
// below it):
//   showEvent (poll): mini player < notes < diagrams < quiz voice <
//     exercises < interview < book looks < nav
//   toast (base): brand
//   setStatus (base): brand
//   authGate (start): account takes over
//   modelSetupGate (start): model setup takes over
//   distStartBackgroundChecks (start): updates takes over
//   applyScopedPreferences (start): reading settings
//   libraryListed (library): shelves < connected books < book types < nav
//   renderLibraryBooks (library): shelves < connected books < book types <
//     book looks
//   renderContinue (library): story < nav
//   makeCover (base): story < book looks < nav
//   makeSpine (library): shelves < book looks < nav
//   bookColors (base): book looks
//   removeLibraryBook (library): cloud sync
//   startStudy (study): quiz start
//   studyFailed (study): stage
//   showReader (study): nav
//   openVisualStudy (reader): book looks < nav
//   renderVisualPages (reader): page turns < exercises
//   afterPageChange (reader): captions < story < exercises < book looks <
//     nav
//   setReaderLayout (reader): captions
//   setPageZoom (reader): captions
//   setFocus (reader): reading settings
//   bookPrune (reader): book looks
//   renderBookRibbons (reader): book looks
//   renderNotes (notes): tutor notes
//   setNoteQuote (notes): tutor notes
//   notesCapture (notes): tutor notes takes over
//   renderTranscript (notes): captions
//   pfRenderPageNotes (notes): diagrams
//   openBookDetail (stage): shelves < book types
//   presentBook (stage): connected books
//   findSpine (stage): shelves takes over
//   studyFromToc (stage): story
//   fillBook (stage): story
//   askBookTitle (library): shelves
//   openSpineMenu (shelves): book looks
//   holdAnswerMode (talk): quiz voice < exercises < interview
//
// The automation object: when the shell runs with --automation, its page
// API says so (`window.__SHELL__.automation === true`) and
// page/automation/automation.js publishes `window.automation`, the one page
// object on `window`. The
// web-view checks read, call and stub the page through it: its state fields
// read and write `pageState`; setting `invoke`, `poll`, `toast` or
// `showEvent` swaps what every page caller reaches (the bridge's binding,
// the poll timer's step, a stand-in over the hook), and reading one gives
// what runs now, so a recorder can call through.
import { Lifetime } from "./lib/lifetime.js";
import {
  $,
  bookColors,
  dbg,
  delegate,
  fire,
  installBrandLayer,
  installCovers,
  installShelfPops,
  installToast,
  installTypedKeys,
  makeCover,
  pageState,
  provide,
  setStatus,
  toast,
} from "./page/base/base.js";
import { studySession, library as books } from "./page/models/models.js";
import * as poll from "./page/poll/poll.js";
import * as account from "./page/account/account.js";
import * as reader from "./page/reader/reader.js";
import * as study from "./page/study/study.js";
import * as notes from "./page/notes/notes.js";
import * as diagrams from "./page/diagrams/diagrams.js";
import * as tools from "./page/tools/tools.js";
import * as looks from "./page/looks/looks.js";
import * as library from "./page/library/library.js";
import * as stage from "./page/stage/stage.js";
import * as shelves from "./page/shelves/shelves.js";
import * as story from "./page/story/story.js";
import * as settings from "./page/settings/settings.js";
import * as talk from "./page/talk/talk.js";
import * as cloud from "./page/cloud/cloud.js";
import * as start from "./page/start/start.js";
import { publishAutomation } from "./page/automation/automation.js";

const page = new Lifetime();
window.addEventListener("pagehide", () => page.dispose(), { once: true });
publishAutomation();
// Before every other listener: keys that a click overtook still land where they were typed.
installTypedKeys(page);
// What lies under the topmost shown surface takes no focus, press or hover.
installCovers(page);

// The bases of the hooks the layers below extend.
provide("toast", toast);
provide("setStatus", setStatus);
provide("showEvent", poll.showEvent);
provide("authGate", start.authGate);
provide("modelSetupGate", start.modelSetupGate);
provide("distStartBackgroundChecks", start.distStartBackgroundChecks);
provide("applyScopedPreferences", start.applyScopedPreferences);
provide("libraryListed", library.drawListedLibrary);
provide("renderLibraryBooks", library.renderLibraryBooks);
provide("renderContinue", library.renderContinue);
provide("bookColors", bookColors);
provide("makeCover", makeCover);
provide("makeSpine", library.makeSpine);
provide("removeLibraryBook", library.removeLibraryBook);
provide("startStudy", study.startStudy);
provide("studyFailed", study.studyFailed);
provide("showReader", study.showReader);
provide("renderVisualPages", reader.renderVisualPages);
provide("openVisualStudy", reader.openVisualStudy);
provide("setReaderLayout", reader.setReaderLayout);
provide("setPageZoom", reader.setPageZoom);
provide("bookPrune", reader.bookPrune);
provide("setFocus", reader.setFocus);
provide("notesCapture", notes.notesCapture);
provide("setNoteQuote", notes.setNoteQuote);
provide("renderNotes", notes.renderNotes);
provide("renderTranscript", notes.renderTranscript);

installBrandLayer();
// The quiz goes over the study start.
tools.installQuizStart();

installToast(page);
poll.installSessionEvents(page);
start.installBoot(page);
// The model setup gate and the update checks replace boot's pass-through ones.
start.installModelSetup(page);
start.installUpdates(page);
library.installLibrary(page);
library.installImport(page);
study.installStudyStart(page);
study.installModeSheet(page);
reader.installReader(page);
notes.installNotes(page);
notes.installNotesExport(page);
// Hold-to-ask, page turns and pins, then the right page's layers (after the page notes).
talk.installHoldToAsk(page);
reader.installPageTurns(page);
reader.installPins(page);
notes.installTutorNotes(page);
diagrams.installDiagrams(page);
diagrams.installConceptMaps(page);
// Captions and page edges go with the right page's layers.
reader.installCaptions(page);
// The open-book stage, the title dialog, the library search, the mini
// player and saving a paragraph.
stage.installStageLayer(page);
library.installBookTitles(page);
library.installLibrarySearch(page);
talk.installMiniPlayer(page);
notes.installParagraphSave(page);
// Shelves over the library's list, then the grid and connected books over them.
installShelfPops(page);
shelves.installShelves(page);
shelves.installShelfDialogs(page);
shelves.installShelfGrid(page);
shelves.installConnectedBooks(page);
// Book kinds, the study plan and the story layer wrap the library, the stage and the reader.
library.installBookTypes(page);
study.installStudyPlan(page);
story.installStory(page);
// The account card, then cloud sync, which wraps the library's book removal.
account.installAccountCard(page);
cloud.installCloudSync(page);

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
tools.installQuizVoice();
tools.installExercises();
tools.installInterviewEvents();

// Reading settings and book looks extend hooks the layers above provide
// (spines, ribbons, page shows, state events), so they install after them.
looks.installBookLooks(page);
settings.installReadingSettings(page);
settings.installTutorModel(page);

// Controls name their action; one listener routes every press.
const actions = {
  "launch-retry": () => start.retryLaunch(),
  "profile-toggle": () => account.toggleProfileMenu(),
  "open-settings": () => start.openSettings(),
  "sync-now": () => start.syncNow(),
  "log-out": () => start.logOut(),
  "account-action": () => start.accountAction(),
  "delete-local-open": () => start.openDeleteLocalData(),
  "delete-local-close": () => start.closeDeleteLocalData(),
  "delete-local-confirm": () => start.deleteLocalData(),
  "tab-library": () => library.showLibraryTab(false),
  "tab-history": () => library.showLibraryTab(true),
  "tab-continuing": () => library.showContinuingTab(),
  "tab-notes": () => library.showNotesTab(),
  "library-more": () => library.showMoreBooks(),
  "continuing-more": () => library.showMoreContinuing(),
  "clear-search": () => library.clearSearch(),
  "import-document": () => library.importDocument(),
  "import-cancel": () => library.cancelImport(),
  "open-interview": () => tools.openInterview(null),
  "open-book": (event, control) => library.openLibraryBook(Number(control.dataset.bookId)),
  "open-history-book": (event, control) => library.openHistoryBook(Number(control.dataset.bookId)),
  "open-book-notes": (event, control) => fire("openBookDetail", bookById(control.dataset.bookId), "learned"),
  "resume-book": (event, control) => {
    const book = bookById(control.dataset.bookId);
    if (book) library.resumeLibraryBook(book);
  },
  "delete-book-cancel": () => library.cancelDeleteBook(),
  "delete-book-confirm": () => library.confirmDeleteBook(),
  "section-cancel": () => study.cancelSectionChooser(),
  "study-whole-book": () => fire("startStudy", null, null),
  "study-section": (event, control) => fire("startStudy", Number(control.dataset.startPage), Number(control.dataset.endPage)),
  "retry-study": () => study.retryStudy(),
  "dismiss-retry": () => study.hideStudyRetry(),
  "choose-chapter": () => study.chooseAnotherChapter(),
  "toggle-map": () => study.toggleSessionMap(),
  "mode-not-now": () => study.notNow(),
  "mode-apply": () => study.applyPendingMode(),
  "mode-pick": (event, control) => study.pickDraftStyle(control.dataset.mode),
  "mode-about": (event, control) => study.aboutMode(control.dataset.mode),
  "mode-switch-kind": () => study.switchDraftKind(),
  "open-mode-sheet": () => {
    if (studySession.pickedId ?? studySession.bookId ?? studySession.picked) study.showModeSheet();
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
  return books.find(id);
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
  if (area && event.target instanceof Node && !area.contains(event.target)) account.toggleProfileMenu(false);
});

dbg("main page script loaded");
account.installAccount(page);
start.runGateSequence();

