// The learner's account sign-in as the page hears it end: "signedOut" when
// the account signs out while the study space runs, which the start answers
// by ending the session and starting the page over.
import { announcer } from "./announcer.js";

const events = announcer();

export const accountSignIn = {
  on: events.on,
  signedOutWhileRunning() {
    return events.announce("signedOut");
  },
};
