// The learner's account sign-in as the page hears it end: "signedOut" when
// the account signs out while the study space runs, which the start answers
// by ending the session and starting the page over. The account gives how
// its sign-in is renewed (`renewsWith`), for the poll to ask when the tutor
// refuses an expired sign-in.
import { announcer } from "./announcer.js";

const events = announcer();
let renewal = null;

export const accountSignIn = {
  on: events.on,
  signedOutWhileRunning() {
    return events.announce("signedOut");
  },
  renewsWith(fn) {
    renewal = typeof fn === "function" ? fn : null;
  },
  get renewable() {
    return renewal !== null;
  },
  // Renews the sign-in (`force`: even if it was renewed a moment ago);
  // resolves whether it was, false when nothing renews it.
  async renew(force = true) {
    return renewal ? renewal(force) : false;
  },
};
