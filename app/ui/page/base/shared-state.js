// What each view keeps of its own between events. The state the views share
// (the open book, its position, the library's books) is the models' (page/models).
export const pageState = {
  runtimeReady: false, // a study session exists in the core and the poll may run
  savedKeyPresent: false,
  chosenMode: null,
  hotkeyKeys: ["Alt"],
  rebinding: false,
  captureFirstVk: null,
  visualOpen: false,
  visualRevision: 0,
  visualFollowing: true, // the panes scroll with the narration
  visualTeachingRange: null, // {bookId, start, end}: source pages of a brief-style explanation
  visualLastAnchor: null, // {book, page, idx, sentence}: the last matched PDF sentence
  visualMatchedWords: new Set(),
  bookUi: { turn: null, zoom: false },
  visualQuestionText: "",
  visualAnswerText: "",
  visualQuestionFocus: false,
  pagePreparing: false,
  backgroundPrefetch: false,
  analysisStartedAt: 0,
  lastActivityPhase: "",
  studyPending: null, // the watched narration start: {page, startedAt, title, saved}
  lastStudyArgs: null,
  requestedLibraryMode: null, // {bookId, mode, pausedPrevious}: a style chosen for the next start
  pendingStoryStart: null, // {bookId, startPage, endPage, pausedPrevious}: a start waiting for a style
  selectedStoryAfterAnalysis: null, // {bookId, mode}: a style to apply once analysis ends
  modeAnimationBook: null, // the book that flies into the reader with the next style choice
  pollingTimer: null,
  pollInFlight: false,
  toastTimer: null,
  interviewSession: null,
  guidedExercise: null, // the spoken exercise walk-through under way
  exerciseVoiceCapture: null, // the push-to-talk capture an exercise answer is waiting for
  activeLibraryScope: undefined, // whose library the page shows: the signed-in account or this computer
  lastAuthRetryAt: undefined, // when a refused call last refreshed the sign-in
  metadataRefreshedBooks: new Set(),
};
