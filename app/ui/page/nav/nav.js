// Study navigation and spoken navigation: jumps, the trail, progress
// badges, the dock, the contents panel, the hold-to-preview strip and the
// spoken commands. The outermost layer of the page's hooks.
import * as voice from "./nav-voice.js";
import { installNav as installStudyNav } from "./study-nav.js";
export { lessonTopics, openContents } from "./nav-contents.js";
export { endPagePreview, holdOpenFor, holdSelect } from "./nav-preview.js";
export {
  checkPending,
  goFrom,
  isNavCommand,
  keySentences,
  matchScriptIndex,
  navSearch,
  navSentenceVoice,
  navVoice,
  normCmd,
  sentenceQuery,
  sentenceSearch,
  startAtSentence,
  startAtText,
} from "./nav-voice.js";
export {
  closePopovers,
  forgetBook,
  narratedSet,
  NAV,
  navBookPct,
  navJump,
  navScripts,
  navTexts,
  openBack,
  refreshProgress,
  topicOf,
  trailAdd,
  trailOf,
} from "./study-nav.js";

export function installNav(lifetime) {
  installStudyNav(lifetime, voice);
  voice.installNavVoice(lifetime);
}
