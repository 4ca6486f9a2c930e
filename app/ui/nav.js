// The navigation script, loaded after the main page script: study
// navigation and spoken navigation, published as `window.StudyNav` and the
// `nav…` globals that other layers call.
import { Lifetime } from "./lib/lifetime.js";
import * as nav from "./page/nav.js";
import * as voice from "./page/nav-voice.js";
import { firing } from "./page/hooks.js";

const page = new Lifetime();
window.addEventListener("pagehide", () => page.dispose(), { once: true });

nav.installNav(page, voice);
voice.installNavVoice(page);

window.StudyNav = {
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
  normCmd: voice.normCmd,
  isNavCommand: voice.isNavCommand,
  navVoice: voice.navVoice,
  navSearch: voice.navSearch,
  sentenceQuery: voice.sentenceQuery,
  sentenceSearch: voice.sentenceSearch,
  navSentenceVoice: voice.navSentenceVoice,
  startAtText: voice.startAtText,
  startAtSentence: voice.startAtSentence,
  keySentences: voice.keySentences,
  matchScriptIndex: voice.matchScriptIndex,
  checkPending: voice.checkPending,
  goFrom: voice.goFrom,
};
Object.assign(window, {
  navJump: nav.navJump,
  navVoice: voice.navVoice,
  navSearch: voice.navSearch,
  navIsCommand: voice.isNavCommand,
  navOpenContents: nav.openContents,
  navForgetBook: nav.forgetBook,
  navBookPct: nav.navBookPct,
  navDonePct: nav.navDonePct,
  progressPct: firing("progressPct"),
});
