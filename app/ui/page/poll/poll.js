// The session poll: one runtime_tick every 50 ms, whose events go to the
// showEvent hook, and the base handler of those events; the talk button's
// look follows the session's state.
export {
  canAskQuestionNow,
  currentPoll,
  installSessionEvents,
  refreshCurrentBookLabel,
  setPoll,
  showEvent,
  startPolling,
  stopPolling,
} from "./session-events.js";
export { applyTalkLook } from "./talk-look.js";
