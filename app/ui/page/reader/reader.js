// The reader: the two-page book or the full-width page following
// narration, its layout, page turns with the page strip and pins, and the
// captions with the transcript and page edges.
export { ccOn, donePct, donePctSync, installCaptions, pfApplyCc, pfPlaceEdges, setCc } from "./captions.js";
export { closeTray } from "./page-strip.js";
export { paperTurnBegin, turnBegin, turnMode } from "./page-turn-animations.js";
export {
  bookPageCount,
  cachePages,
  endPageBrowsing,
  installPageTurns,
  pagesBackToLive,
  pagesGoTo,
  pagesUi,
  pageTexts,
  placeOverlays,
  readerLocation,
  releaseLeftPage,
  showJumpPill,
} from "./page-turns.js";
export { installPins, pinsFor, pinsForget, pinsForgetAll, pinsReread, renderPinnedList } from "./pins.js";
export {
  bookGeo,
  bookMode,
  bookShownPage,
  keepBookLayout,
  measureBookBottom,
  measureBookBottomNow,
  readerLayout,
  setFocus,
  setPageZoom,
  setPanelHidden,
  setReaderLayout,
  toggleLayout,
} from "./reader-layout.js";
export { bookPrune, renderBrief, renderVisualPages, updateVisualStudy } from "./reader-narration.js";
export {
  closeVisual,
  followLive,
  followVisual,
  installReader,
  openVisualStudy,
  renderHighlightedText,
  setVisualFollowing,
  showPaneTab,
  togglePlayback,
  viewOriginalPdf,
  visualWords,
} from "./reader-view.js";
export { closeZoom, openPdfPage, openZoom, zoomShown } from "./zoom-dialog.js";
