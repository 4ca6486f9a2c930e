// The one object the web-view checks reach the page through, published as
// `window.automation` only when the shell runs under automation. It names
// what the checks read, call and stub; nothing else of the page is on
// `window`. The page state's fields read and write the state itself.
import { compileExpr, figureHtml, parseSmiles, tex } from "../../lib/diagrams.js";
import {
  accountDataKey,
  currentInvoke,
  setInvoke,
  flushCloudSync,
  firing,
  standIn,
  standingIn,
  pageState,
  typedKeyWaitsRunOut,
} from "../base/base.js";
import { auth, authClient, storyMusicState, updateStoryMusic } from "../account/account.js";
import { bookLook, dropBookLook } from "../looks/looks.js";
import { BOOK_SWATCHES } from "../../lib/book-look.js";
import { dismissStage } from "../stage/stage.js";
import {
  ccOn,
  donePct,
  pfPlaceEdges,
  setCc,
  cachePages,
  endPageBrowsing,
  pagesBackToLive,
  pagesGoTo,
  pagesUi,
  showJumpPill,
  turnMode,
  closeTray,
  turnBegin,
  pinsFor,
  bookShownPage,
  measureBookBottom,
  openPdfPage,
} from "../reader/reader.js";
import {
  pullLastActiveNow,
  cloudSyncState,
  failTransfer,
  hideSyncProgress,
  showPending,
  transferStatus,
  updatePendingRow,
  updateSyncProgress,
} from "../cloud/cloud.js";
import {
  refreshConnectedBooks,
  deleteShelfDialog,
  closeShelfGrid,
  openShelfGrid,
  paintGrid,
  createShelf,
  moveBookToShelf,
  replaceShelfData,
  roomForTitles,
  shelfUi,
  shelvesLoad,
} from "../shelves/shelves.js";
import * as diagrams from "../diagrams/diagrams.js";
import { renderPageExercises, readInterviewHistory, activeQuiz, openQuestionQuiz, setActiveQuiz } from "../tools/tools.js";
import { importDocument, deleteStudy, showLibraryTab } from "../library/library.js";
import { chooseMode, hideSheet, showModeSheet, showSectionChooser, studyStart } from "../study/study.js";
import { MS, msProblem, DIST, distInstall, distOpenSheet, distPills } from "../start/start.js";
import * as nav from "../nav/nav.js";
import { notesExport, notesSave, pfNote } from "../notes/notes.js";
import { setTheme } from "../settings/settings.js";
import { currentPoll, setPoll } from "../poll/poll.js";
import { bookNotes, library, setBookType, studySession } from "../models/models.js";

// Hooks the checks fire as the page does (their layers included).
const kFiredHooks = [
  "askBookTitle",
  "bookColors",
  "makeCover",
  "makeSpine",
  "modelSetupGate",
  "openBookDetail",
  "openVisualStudy",
  "removeLibraryBook",
  "renderLibraryBooks",
  "renderNotes",
  "renderVisualPages",
  "setReaderLayout",
  "setStatus",
];

// Hooks the checks may stand a recorder or a stub in for; reading one gives
// what runs now, so a recorder can call through.
const kStubbedHooks = ["toast", "showEvent"];

// Page functions and objects the checks call or read.
function pageFunctions() {
  return {
    DIST,
    MS,
    accountDataKey,
    bookLook,
    bookSwatches: BOOK_SWATCHES,
    bookShownPage,
    cachePages,
    ccOn,
    chooseMode,
    closeShelfGrid,
    closeTray,
    createShelf,
    deleteShelfDialog,
    deleteStudy,
    dismissStage,
    distInstall,
    distOpenSheet,
    distPills,
    donePct,
    dropBookLook,
    endPageBrowsing,
    failTransfer,
    flushCloudSync,
    hideSheet,
    hideSyncProgress,
    importDocument,
    measureBookBottom,
    moveBookToShelf,
    msProblem,
    navBookPct: nav.navBookPct,
    navVoice: nav.navVoice,
    notesExport,
    notesLoad: (bookId) => bookNotes.load(bookId),
    notesSave,
    openQuestionQuiz,
    openShelfGrid,
    pagesBackToLive,
    paintGrid,
    pagesGoTo,
    pfPlaceEdges,
    pinsFor,
    pullLastActiveNow,
    readInterviewHistory,
    refreshConnectedBooks,
    renderPageExercises,
    replaceShelfData,
    roomForTitles,
    setBookType,
    setCc,
    setTheme,
    shelvesLoad,
    showLibraryTab,
    showModeSheet,
    showJumpPill,
    showPending,
    showSectionChooser,
    storyMusicState,
    studyStart,
    transferStatus,
    turnBegin,
    turnMode,
    typedKeyWaitsRunOut,
    updatePendingRow,
    updateStoryMusic,
    updateSyncProgress,
    StudyNav: {
      NAV: nav.NAV,
      navJump: nav.navJump,
      trailAdd: nav.trailAdd,
      trailOf: nav.trailOf,
      openBack: nav.openBack,
      openContents: nav.openContents,
      closePopovers: nav.closePopovers,
      refreshProgress: nav.refreshProgress,
      forgetBook: nav.forgetBook,
      holdOpenFor: nav.holdOpenFor,
      holdSelect: nav.holdSelect,
      endPagePreview: nav.endPagePreview,
      navTexts: nav.navTexts,
      navScripts: nav.navScripts,
      topicOf: nav.topicOf,
      lessonTopics: nav.lessonTopics,
      narratedSet: nav.narratedSet,
      normCmd: nav.normCmd,
      isNavCommand: nav.isNavCommand,
      navVoice: nav.navVoice,
      navSearch: nav.navSearch,
      sentenceQuery: nav.sentenceQuery,
      sentenceSearch: nav.sentenceSearch,
      navSentenceVoice: nav.navSentenceVoice,
      startAtText: nav.startAtText,
      startAtSentence: nav.startAtSentence,
      keySentences: nav.keySentences,
      matchScriptIndex: nav.matchScriptIndex,
      checkPending: nav.checkPending,
      goFrom: nav.goFrom,
    },
  };
}

// Module objects that are set when their module installs, read when asked.
const session = (field) => [() => studySession[field], (value) => studySession.setForChecks({ [field]: value })];
const kModelFields = {
  activeStudyBook: [
    () => studySession.bookId,
    (id) => studySession.setForChecks({ book: id === null || id === undefined ? null : (library.find(id) ?? { id: Number(id) }) }),
  ],
  currentBook: [() => studySession.pickedId, (id) => studySession.setForChecks({ picked: id === null ? null : (library.find(id) ?? { id: Number(id) }) })],
  currentBookInfo: session("picked"),
  activeStudyMode: session("mode"),
  activePage: session("page"),
  activeSentence: session("sentence"),
  activeSentenceIndex: session("sentenceIndex"),
  activeBookPageCount: session("pageCount"),
  currentState: session("state"),
  currentSections: session("sections"),
  recentBooksCache: [() => library.books, (list) => library.setForChecks(list)],
};

const kLiveObjects = {
  auth: () => auth,
  authClient: () => authClient,
  cloudSyncState: () => cloudSyncState,
  pagesUi: () => pagesUi,
  pfNote: () => pfNote,
  shelfUi: () => shelfUi,
  StudyDiagrams: () => ({
    drawSpec: diagrams.drawSpec,
    asText: diagrams.asText,
    card: diagrams.card,
    tex,
    parseSmiles,
    compileExpr,
    figureHtml,
    openPdfPage,
    openPageViewer: openPdfPage,
    ready: diagrams.manifestP,
    forgetBook: diagrams.forgetBook,
  }),
};

export function buildAutomation() {
  const automation = {};
  const define = (name, descriptor) => Object.defineProperty(automation, name, { enumerable: true, ...descriptor });
  for (const [name, value] of Object.entries(pageFunctions())) define(name, { value });
  for (const [name, read] of Object.entries(kLiveObjects)) define(name, { get: read });
  for (const name of kFiredHooks) define(name, { value: firing(name) });
  for (const name of kStubbedHooks) define(name, { get: () => standingIn(name), set: (fn) => standIn(name, fn) });
  // Every core call goes through `invoke`; a check wraps it to record calls.
  define("invoke", { get: currentInvoke, set: setInvoke });
  // The runtime poll's timer runs this; a check holds the poll by swapping it.
  define("poll", { get: currentPoll, set: setPoll });
  define("questionQuiz", { get: () => activeQuiz, set: setActiveQuiz });
  // The shared state under the names the checks know, read from its models;
  // a check that sets one puts its model in that place.
  for (const [name, [read, write]] of Object.entries(kModelFields)) define(name, { get: read, set: write });
  define("loadRecent", { value: () => library.reload() });
  define("studySession", { value: studySession });
  define("library", { value: library });
  for (const name of Object.keys(pageState)) {
    define(name, {
      get: () => pageState[name],
      set: (value) => {
        pageState[name] = value;
      },
    });
  }
  return automation;
}

// The shell says whether this run is driven by the checks.
export function publishAutomation() {
  if (window.__SHELL__?.automation !== true) return;
  Object.defineProperty(window, "automation", { value: buildAutomation(), enumerable: false, configurable: false, writable: false });
}
